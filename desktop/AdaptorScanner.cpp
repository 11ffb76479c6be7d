#include "desktop/AdaptorScanner.h"

#include "adaptor/AdaptorInterfaces.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/LocalServer.h"
#include "reporter/ReporterInterfaces.h"

#include <algorithm>

namespace kirva::desktop {

namespace {

using kirva::com::ComObject;
using kirva::com::ComPtr;
using kirva::com::NoLateBinding;

// Turns the adaptor's notifications into calls on the document's sink.
class SubscriberBridge final : public ComObject<NoLateBinding<ISubscriber2>>
{
public:
    explicit SubscriberBridge(IScannerEvents& events) : m_events(events) {}
    HRESULT SentSubscriberEvent(LONG window, INT message, const BSTR& description, LONG lParam2) override
    {
        return m_events.SentSubscriberEvent(window, static_cast<UINT>(message), description.c_str(), lParam2);
    }
    HRESULT SentProgressDetails(const BSTR& detailsXml) override
    {
        return m_events.SentProgressDetails(detailsXml.c_str());
    }

private:
    IScannerEvents& m_events;
};

// The report generator bound to the adaptor.
class AdaptorReporter final : public IReportGenerator
{
public:
    explicit AdaptorReporter(ComPtr<IReporter> reporter) : m_reporter(std::move(reporter)) {}
    int ReleaseScanningObject() override { return m_reporter ? m_reporter->ReleaseScanningObject() : 0; }
    int Release() override
    {
        IReporter* raw = m_reporter.detach();
        return raw ? static_cast<int>(raw->Release()) : 0;
    }
    HRESULT GenerateHTMLReports(int method, const std::wstring& templateFolder, std::wstring& root) override
    {
        BSTR folder(templateFolder);
        BSTR file(root);
        const HRESULT hr = m_reporter->GenerateHTMLReports(method, &folder, &file);
        root = file;
        return hr;
    }
    HRESULT DoWarvelReport(const std::wstring& templateFolder, const std::wstring& target,
                           const std::wstring& imagesUrl) override
    {
        LONG pages = 0;
        return m_reporter->DoWarvelReport(templateFolder, target, imagesUrl, &pages);
    }
    HRESULT DumpSitePropertiesToXML(const std::wstring& file, const std::wstring& header) override
    {
        return m_reporter->DumpSitePropertiesToXML(file, header.c_str());
    }
    HRESULT WriteEventLog() override { return m_reporter->WriteEventLog(); }
    HRESULT DumpReportDataToXML(const std::wstring& file, int listType, const std::wstring& header) override
    {
        return m_reporter->DumpReportDataToXML(file, listType, header.c_str());
    }
    HRESULT DumpReportDataToXMLBuffer(int listType, std::wstring& xml) override
    {
        BSTR text;
        const HRESULT hr = m_reporter->DumpReportDataToXMLBuffer(&text, listType);
        if (SUCCEEDED(hr))
            xml = text;
        return hr;
    }
    HRESULT DumpReportDataToXMLBuffer2(int listType, const std::wstring& url, std::wstring& xml) override
    {
        BSTR text;
        const HRESULT hr = m_reporter->DumpReportDataToXMLBuffer2(&text, listType, url);
        if (SUCCEEDED(hr))
            xml = text;
        return hr;
    }

    HRESULT SelectReport(int type) override { return m_reporter->SelectReport(type); }
    HRESULT SelectReport2(int type, int sortField, int filterField, const std::wstring& value, long flag) override
    {
        return m_reporter->SelectReport2(type, sortField, filterField, value, flag);
    }
    HRESULT SelectReport3(int type, const std::wstring& key) override { return m_reporter->SelectReport3(type, key); }
    HRESULT get_ReportType(int& type) override
    {
        INT value = 0;
        const HRESULT hr = m_reporter->get_ReportType(&value);
        if (SUCCEEDED(hr))
            type = value;
        return hr;
    }
    HRESULT Fields(std::vector<std::wstring>& names, std::vector<long>& alignments,
                   std::vector<long>& required) override
    {
        VARIANT titles, aligns, flags;
        const HRESULT hr = m_reporter->Fields(&titles, &aligns, &flags);
        if (FAILED(hr))
            return hr;
        const auto* t = titles.get<SafeArray<BSTR>>();
        const auto* a = aligns.get<SafeArray<LONG>>();
        const auto* r = flags.get<SafeArray<LONG>>();
        if (!t || !a || !r || a->size() != t->size() || r->size() != t->size())
            return E_UNEXPECTED;
        names.assign(t->begin(), t->end());
        alignments.assign(a->begin(), a->end());
        required.assign(r->begin(), r->end());
        return hr;
    }
    HRESULT NumberOfItemsInReport(int& count) override
    {
        INT value = 0;
        const HRESULT hr = m_reporter->NumberOfItemsInReport(&value);
        count = SUCCEEDED(hr) ? value : 0;
        return hr;
    }
    HRESULT EnumReset() override { return m_reporter->EnumReset(); }
    HRESULT EnumResetTo(long index) override { return m_reporter->EnumResetTo(index); }
    HRESULT EnumNext(std::vector<std::wstring>& cells, bool& hasCells, int& image, long& itemData) override
    {
        VARIANT row;
        INT imageIndex = 0;
        LONG data = 0;
        const HRESULT hr = m_reporter->EnumNext(&row, &imageIndex, &data);
        hasCells = false;
        if (hr != S_OK)
            return hr;
        if (auto* texts = std::get_if<SafeArray<BSTR>>(&row.value)) {
            cells = std::move(*texts);
            hasCells = true;
        }
        image = imageIndex;
        itemData = data;
        return hr;
    }
    HRESULT get_Title(std::wstring& title) override { return m_reporter->get_Title(&title); }
    HRESULT SearchReport(const std::wstring& key, long& index) override
    {
        LONG row = -1;
        const HRESULT hr = m_reporter->SearchReport(key, &row);
        index = row;
        return hr;
    }
    HRESULT SortAndFilter(int sortPosition, int filterPosition, const std::wstring& value, long flag) override
    {
        return m_reporter->SortAndFilter(sortPosition, filterPosition, value, flag);
    }
    HRESULT MoveColumn(int from, int to) override { return m_reporter->MoveColumn(from, to); }
    HRESULT DeleteColumn(int id) override { return m_reporter->DeleteColumn(id); }
    HRESULT AddColumn(int id) override { return m_reporter->AddColumn(id); }
    HRESULT GetColumnIDFromPos(int position, int& id) override
    {
        INT value = -1;
        const HRESULT hr = m_reporter->GetColumnIDFromPos(position, &value);
        id = value;
        return hr;
    }
    HRESULT GetColumns(std::wstring& xml) override { return m_reporter->GetColumns(&xml); }
    HRESULT CustomizeReport() override { return m_reporter->CustomizeReport(); }
    HRESULT ManageCustomReports() override { return m_reporter->ManageCustomReports(); }

private:
    ComPtr<IReporter> m_reporter;
};

// Drops one reference and answers the count that is left.
template <class I>
ULONG ReleaseOne(ComPtr<I>& pointer)
{
    I* raw = pointer.detach();
    return raw ? raw->Release() : 0;
}

class AdaptorConnection final : public IScannerConnection
{
public:
    ComPtr<IRivOdarozu2> scanner;
    ComPtr<ISite1Manager2> siteManager;
    ComPtr<IWebSiteModified2> siteModified;

    HRESULT Advise(IScannerEvents* sink, DWORD& cookie) override
    {
        ComPtr<IConnectionPointContainer> container;
        HRESULT hr = scanner.as(container);
        if (FAILED(hr))
            return hr;
        hr = container->FindConnectionPoint(ISubscriber2::iid, m_point.put());
        if (FAILED(hr))
            return hr;
        ComPtr<ISubscriber2> bridge(new SubscriberBridge(*sink));
        return m_point->Advise(bridge.get(), &cookie);
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        if (!m_point)
            return E_POINTER;
        const HRESULT hr = m_point->Unadvise(cookie);
        m_point.reset();
        return hr;
    }
    HRESULT SetSubscribeList(long window, const std::vector<long>& events) override
    {
        const std::vector<INT> ids(events.begin(), events.end());
        return scanner->SetSubscribeList(window, static_cast<LONG>(ids.size()), ids);
    }
    HRESULT CancelSubscription(long window, long event) override { return scanner->CancelSubscription(window, event); }
    HRESULT GetScanStatus(int& status) override
    {
        INT value = 0;
        const HRESULT hr = scanner->GetScanStatus(&value);
        if (SUCCEEDED(hr))
            status = value;
        return hr;
    }
    HRESULT OpenSiteMap(const std::wstring& path) override { return scanner->OpenSiteMap(path); }
    ULONG ReleaseScanner() override
    {
        m_point.reset();
        m_rows.reset();  // a report client holds the adaptor
        return ReleaseOne(scanner);
    }
    ULONG ReleaseSiteManager() override { return ReleaseOne(siteManager); }
    ULONG ReleaseSiteModified() override { return ReleaseOne(siteModified); }
    HRESULT StartScan(const std::wstring& settingsXml) override { return scanner->StartScan(settingsXml); }
    HRESULT StopScan() override { return scanner->StopScan(); }
    HRESULT PauseScan() override { return scanner->PauseScan(); }
    HRESULT ResumeScan() override { return scanner->ResumeScan(); }
    HRESULT VerifyExternals() override { return scanner->VerifyExternals(); }
    HRESULT DoContinueScan() override { return scanner->DoContinueScan(); }
    HRESULT CanContinueScan(int& linksLeft) override
    {
        INT left = 0;
        const HRESULT hr = scanner->CanContinueScan(&left);
        linksLeft = left;
        return hr;
    }
    HRESULT GetScanInfo(int& stage, unsigned& filesDone, unsigned& filesLeft) override
    {
        INT s = 0;
        UINT done = filesDone, left = filesLeft;
        const HRESULT hr = siteManager ? siteManager->GetScanInfo(&s, &done, &left) : E_POINTER;
        stage = s;
        filesDone = done;
        filesLeft = left;
        return hr;
    }
    HRESULT GetXParams(std::wstring& settingsXml) override
    {
        BSTR text;
        const HRESULT hr = scanner->GetXParams(&text);
        if (SUCCEEDED(hr))
            settingsXml = text;
        return hr;
    }
    HRESULT GetURIs(tagUriInfo& siteRoot, tagUriInfo& root, tagUriInfo& startPage) override
    {
        return scanner->GetURIs(&siteRoot, &root, &startPage);
    }
    HRESULT GetSiteRootFailure(std::wstring& siteRoot, unsigned long& failure) override
    {
        tagUriInfo root;
        HRESULT hr = Root(root, siteRoot);
        if (FAILED(hr))
            return hr;
        tagFileProperties properties;
        hr = scanner->GetPropertiesForPath(root.m_URLOriginal, &properties);
        failure = SUCCEEDED(hr) ? properties.m_lReasonUnableToConnect : 0;
        return S_OK;
    }
    HRESULT StoreSiteMapAsXml(const std::wstring& path) override { return scanner->StoreSiteMapAsXml(path); }
    HRESULT GetNumTreeBranchChildren(const std::wstring& folder, int& count) override
    {
        INT children = 0;
        const HRESULT hr = scanner->GetNumTreeBranchChildren(folder, &children);
        count = SUCCEEDED(hr) ? children : 0;
        return hr;
    }
    HRESULT GetTreeBranchChildren(const std::wstring& folder, int count,
                                  std::vector<tagFileViewInfo>& children) override
    {
        return scanner->GetTreeBranchChildren(folder, count, &children);
    }
    HRESULT ExportToDB() override { return scanner->ExportToDB(); }
    HRESULT ExportAfterScans(bool follows) override { return scanner->ExportAfterScans(follows ? 1 : 0); }
    HRESULT GetNodesForURI(int type, const std::wstring& key, std::vector<tagPageViewInfo>& nodes) override
    {
        // Every URL status and every location: the view filters itself.
        INT count = 0;
        return scanner->GetNodesForURI(type, key, 2, 2, &count, &nodes);
    }
    HRESULT GetIndividualNodeInfo(const std::wstring& key, tagPageViewInfo& node) override
    {
        return scanner->GetIndividualNodeInfo(key, &node);
    }
    HRESULT CountReportItems(int reportType, int& count) override
    {
        ComPtr<IFields2> fields;
        HRESULT hr = siteManager ? siteManager.as(fields) : E_POINTER;
        if (SUCCEEDED(hr))
            hr = fields->SelectReport(reportType);
        INT items = 0;
        if (SUCCEEDED(hr))
            hr = fields->NumberOfItemsReported(&items);
        count = items;
        return hr;
    }
    HRESULT GetPropertiesForPath(const std::wstring& key, tagFileProperties& properties) override
    {
        return scanner->GetPropertiesForPath(key, &properties);
    }
    HRESULT GenerateTessaroDefectInfo(const std::wstring& url, std::wstring& shortText, std::wstring& longText) override
    {
        return scanner->GenerateTessaroDefectInfo(url, &shortText, &longText);
    }
    HRESULT DoSiteComparison(const std::wstring& baseline, const std::wstring& compared,
                             const std::wstring& templateFolder, const std::wstring& output,
                             const std::wstring& homePage) override
    {
        return siteManager ? siteManager->DoSiteComparison(baseline, compared, templateFolder, output, homePage)
                           : E_POINTER;
    }
    HRESULT GenerateTarnocScanReport(const std::wstring& file, int& state) override
    {
        INT value = state;
        const HRESULT hr = scanner ? scanner->GenerateTarnocScanReport(file, &value) : E_POINTER;
        state = value;
        return hr;
    }
    HRESULT GetSitePropInt(int property, int& value) override
    {
        INT got = value;
        const HRESULT hr = siteManager ? siteManager->GetSitePropInt(property, &got) : E_POINTER;
        value = got;
        return hr;
    }
    std::unique_ptr<IReportGenerator> CreateReporter() override
    {
        ComPtr<IReporter> reporter;
        HRESULT hr = kirva::com::CreateInstance(reporter_identity::kClassId, CLSCTX_INPROC_SERVER, reporter);
        if (FAILED(hr)) {
            CKirvaRunTime::Fatal(L"Failed to load reporter:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
            return nullptr;
        }
        if (hr = reporter->SetScanningObject(scanner.get()); FAILED(hr)) {
            CKirvaRunTime::Fatal(L"Failed to set scanning object:\n%s",
                                 CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
            return nullptr;
        }
        if (hr = reporter->SelectReport(3); FAILED(hr))
            CKirvaRunTime::Error(L"Failed to set default report:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
        return std::make_unique<AdaptorReporter>(std::move(reporter));
    }
    int EventDescriptor() override
    {
        ComPtr<IAdaptorEvents> events;
        INT fd = -1;
        if (SUCCEEDED(scanner.as(events)))
            events->GetEventDescriptor(&fd);
        return fd;
    }
    void DeliverEvents() override
    {
        ComPtr<IAdaptorEvents> events;
        ULONG delivered = 0;
        if (scanner && SUCCEEDED(scanner.as(events)))
            events->DeliverEvents(0, &delivered);
    }
    pid_t EnginePid() override { return enginePid; }

    HRESULT AddFile1(const std::wstring& path) override
    {
        return siteModified ? siteModified->AddFile1(path) : E_POINTER;
    }
    HRESULT DeleteFile1(const std::wstring& path, int& linksRechecked) override
    {
        INT count = 0;
        const HRESULT hr = siteModified ? siteModified->DeleteFile1(path, &count) : E_POINTER;
        linksRechecked = count;
        return hr;
    }
    HRESULT NewFolder1(const std::wstring& path) override
    {
        return siteModified ? siteModified->NewFolder1(path) : E_POINTER;
    }
    HRESULT setMoveRenameDelete(const std::wstring& fileOrDirXml, const std::wstring& newNameXml, int& linksAffected,
                                std::wstring& affectedFilesXml, std::wstring& details) override
    {
        if (!siteModified)
            return E_POINTER;
        INT links = 0;
        BSTR affected, text;
        const HRESULT hr = siteModified->setMoveRenameDelete(fileOrDirXml, newNameXml, &links, &affected, &text);
        linksAffected = links;
        if (SUCCEEDED(hr)) {
            affectedFilesXml = affected;
            details = text;
        }
        return hr;
    }
    HRESULT commitAbortMoveRenameDelete(int operation, int leavePlaceHolder, int deleteSource,
                                        int& linksRechecked) override
    {
        INT count = 0;
        const HRESULT hr = siteModified ? siteModified->commitAbortMoveRenameDelete(operation, leavePlaceHolder,
                                                                                     deleteSource, &count)
                                        : E_POINTER;
        linksRechecked = count;
        return hr;
    }
    HRESULT GetInBoundURLs(const std::wstring& key, bool textFilesOnly, std::wstring& xml) override
    {
        BSTR urls;
        const HRESULT hr = scanner->GetInBoundURLs(key, textFilesOnly ? 1 : 0, &urls);
        if (SUCCEEDED(hr))
            xml = urls;
        return hr;
    }
    HRESULT GetOrphansList(std::wstring& xml) override
    {
        BSTR orphans;
        const HRESULT hr = scanner->GetOrphansList(&orphans);
        if (SUCCEEDED(hr))
            xml = orphans;
        return hr;
    }
    HRESULT UpdateOrphansToIgnore(const std::wstring& pathListXml, int& count) override
    {
        INT n = 0;
        const HRESULT hr = scanner->UpdateOrphansToIgnore(pathListXml, &n);
        count = n;
        return hr;
    }
    HRESULT refresh2(const std::wstring& pathListXml) override { return scanner->refresh2(pathListXml); }

    HRESULT GetSourceForFile(const std::wstring& url, std::wstring& source) override
    {
        BSTR text;
        const HRESULT hr = scanner->GetSourceForFile(url, &text);
        if (SUCCEEDED(hr))
            source = text;
        return hr;
    }
    HRESULT SelectReportRows(int reportType, const std::vector<long>& fields, int& failedStep) override
    {
        m_rows.reset();
        failedStep = 0;
        HRESULT hr = siteManager ? siteManager.as(m_rows) : E_POINTER;
        if (FAILED(hr))
            return hr;
        failedStep = 1;
        if (hr = m_rows->SelectReport(reportType); FAILED(hr))
            return hr;
        failedStep = 2;
        VARIANT ids = SafeArray<LONG>(fields.begin(), fields.end());
        return m_rows->EnumReset(ids);
    }
    HRESULT NextReportRows(int count, std::vector<std::wstring>& firstCells) override
    {
        firstCells.clear();
        if (!m_rows)
            return E_POINTER;
        // Many rows a call from an engine that can; one by one otherwise.
        ComPtr<IFieldRows> batches;
        if (SUCCEEDED(m_rows.as(batches))) {
            VARIANT cells, widths;
            const HRESULT hr = batches->EnumNextRows(count, &cells, &widths);
            if (hr != S_OK) {
                m_rows.reset();  // the rows are read: the client goes
                return hr;
            }
            const auto* texts = cells.get<SafeArray<BSTR>>();
            const auto* counts = widths.get<SafeArray<LONG>>();
            if (!texts || !counts)
                return E_UNEXPECTED;
            std::size_t at = 0;
            for (const LONG width : *counts) {
                firstCells.push_back(width > 0 && at < texts->size() ? std::wstring((*texts)[at]) : std::wstring());
                at += width > 0 ? static_cast<std::size_t>(width) : 0;
            }
            return S_OK;
        }
        for (int n = 0; n < count; ++n) {
            VARIANT row;
            INT image = 0;
            LONG item = 0;
            const HRESULT hr = m_rows->EnumNext(&row, &image, &item);
            if (hr != S_OK) {
                m_rows.reset();
                return firstCells.empty() ? hr : S_OK;
            }
            const auto* cells = row.get<SafeArray<BSTR>>();
            firstCells.push_back(cells && !cells->empty() ? std::wstring((*cells)[0]) : std::wstring());
        }
        return S_OK;
    }

    pid_t enginePid = 0;

private:
    ComPtr<IFields2> m_rows;  // the report client of SelectReportRows
    // The site root's record, and its address as the document shows it.
    HRESULT Root(tagUriInfo& root, std::wstring& siteRoot)
    {
        tagUriInfo folder, start;
        const HRESULT hr = scanner->GetURIs(&root, &folder, &start);
        if (SUCCEEDED(hr))
            siteRoot = root.m_URLFullOriginal.empty() ? root.m_URLOriginal : root.m_URLFullOriginal;
        return hr;
    }

    ComPtr<IConnectionPoint> m_point;
};

}  // namespace

std::unique_ptr<IReportGenerator> BindReportGenerator(kirva::com::ComPtr<IReporter> reporter)
{
    return reporter ? std::make_unique<AdaptorReporter>(std::move(reporter)) : nullptr;
}

ScannerCreation AdaptorScannerFactory::Create()
{
    ScannerCreation result;
    auto connection = std::make_unique<AdaptorConnection>();
    result.created = kirva::com::CreateInstance(adaptor_identity::kClassId, CLSCTX_ALL, connection->scanner);
    if (FAILED(result.created))
        return result;
    result.scanner = S_OK;
    result.siteManager = connection->scanner.as(connection->siteManager);
    result.siteModified = connection->scanner.as(connection->siteModified);
    connection->enginePid = std::max<pid_t>(kirva::com::LocalServerPid(engine_identity::kClassId), 0);
    result.connection = std::move(connection);
    return result;
}

}  // namespace kirva::desktop
