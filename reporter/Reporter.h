// The Reporter object: report lists over the scan that a scanning object (the
// scanner adaptor) holds. It keeps the column layout of every report type in
// Reports.ini, applies each type's default, required and hidden fields, and
// passes the current report, the chosen fields, sorting and filtering to the
// scanning object, whose rows it hands back unchanged.
#pragma once

#include "adaptor/AdaptorInterfaces.h"
#include "common/reports/ColumnInfo.h"
#include "platform/com/ComObject.h"
#include "reporter/CustomReports.h"
#include "reporter/EventLog.h"
#include "reporter/HtmlReportSettings.h"
#include "reporter/ReportDialogs.h"
#include "reporter/ReporterInterfaces.h"
#include "reporter/StartupParms.h"
#include "xmltransform/XMLEmitterInterfaces.h"

#include <atomic>
#include <functional>
#include <memory>

class CXTree;

class CReporter final : public kirva::com::ComObject<kirva::com::NoLateBinding<IReporter>>
{
public:
    CReporter();

    HRESULT Fields(VARIANT* titles, VARIANT* alignments, VARIANT* required) override;
    HRESULT SelectReport(INT reportType) override;
    HRESULT EnumReset() override;
    HRESULT EnumNext(VARIANT* row, INT* imageIndex, LONG* itemData) override;
    HRESULT SetScanningObject(IUnknown* scanningObject) override;
    HRESULT CustomizeReport() override;
    HRESULT ReleaseScanningObject() override;
    HRESULT get_Title(BSTR* title) override;
    HRESULT MoveColumn(INT source, INT target) override;
    HRESULT DeleteColumn(INT fieldId) override;
    HRESULT AddColumn(INT fieldId) override;
    HRESULT GetColumnIDFromPos(INT position, INT* fieldId) override;
    HRESULT ResetFields() override;
    HRESULT IsFieldRequired(INT fieldId, INT* flag) override;
    HRESULT IsFieldSelected(INT fieldId, INT* flag) override;
    HRESULT IsFieldHidden(INT fieldId, INT* flag) override;
    HRESULT get_ReportType(INT* reportType) override;
    HRESULT ManageCustomReports() override;
    HRESULT GenerateHTMLReports(INT method, BSTR* templatePath, BSTR* rootFile) override;
    HRESULT NumberOfItemsInReport(INT* count) override;
    HRESULT DoSiteComparison(IUnknown* siteOne, IUnknown* siteTwo, IUnknown** inOut) override;
    HRESULT CanReport(INT dynamic, INT* canReport) override;
    HRESULT DoWarvelReport(const BSTR& templatePath, const BSTR& target, const BSTR& imagesUrl,
                           LONG* pagesWithErrors) override;
    HRESULT SortAndFilter(INT sortPosition, INT filterPosition, const BSTR& filterValue, LONG flag) override;
    HRESULT SelectReport2(INT reportType, INT sortField, INT filterField, const BSTR& filterValue, LONG flag) override;
    HRESULT DumpReportDataToXML(const BSTR& fileName, INT reportType, const wchar_t* headers) override;
    HRESULT SetColumnsForDBTables() override;
    HRESULT GetListFromNextNode(INT listId, VARIANT* list) override;
    HRESULT EnumResetList() override;
    HRESULT GetAnchoredListFromNextNode(INT listId, VARIANT* tags, VARIANT* labels, VARIANT* states,
                                        VARIANT* pages) override;
    HRESULT GetMetaDataListFromNextNode(VARIANT* names, VARIANT* contents) override;
    HRESULT EnumResetTo(LONG index) override;
    HRESULT DumpSitePropertiesToXML(const BSTR& fileName, const wchar_t* headers) override;
    HRESULT SearchReport(const BSTR& uriKey, LONG* index) override;
    HRESULT GetColumns(BSTR* columnInfoXml) override;
    HRESULT DumpReportDataToXMLBuffer(BSTR* xml, INT reportType) override;
    HRESULT DumpSitePropertiesToXMLBuffer(BSTR* xml) override;
    HRESULT SelectReport3(INT reportType, const BSTR& url) override;
    HRESULT DumpReportDataToXMLBuffer2(BSTR* xml, INT reportType, const BSTR& url) override;
    HRESULT WriteEventLog() override;

    // Reports.ini in the per-user settings folder.
    static CStdStr GetIniFileName();

    // The dialogs (HTML Reports, Report Editor, Custom Reports) reach the user
    // through this port: the one set here, else the one the factory makes
    // (the library's own over the host's QApplication). Without either the
    // interactive methods answer E_NOTIMPL.
    using DialogUiFactory = std::shared_ptr<IReportDialogUi> (*)();
    static void SetDialogUiFactory(DialogUiFactory factory);
    void SetDialogUi(std::shared_ptr<IReportDialogUi> ui) { m_ui = std::move(ui); }
    // The system journal unless a test puts its own sink in.
    void SetEventLog(std::shared_ptr<IEventLogSink> sink) { m_eventLog = std::move(sink); }

    // Creates the folders of a one-page report (the target's, the template
    // folder and a local images folder) and gives the template and images
    // texts a final separator; false at the first folder that cannot be made.
    static bool PrepareReportFolders(HTMLReportSettings& settings);

private:
    void SetReport(int type);
    void SetColumnsForCurrentReport();
    void StoreSessionInfo();
    void InitFromStoredSessionInfo();
    // The type whose rows and rules a report uses: its own, or a custom
    // report's base type.
    int RuleType(int type) const;
    // The fields of the selected columns in display order, for the row walk.
    VARIANT SelectedFieldIds() const;
    // The three steps after a column change: log, store, apply the rules again.
    void ColumnsChanged();
    // The dialogs' port, or null with an ERROR record naming the method.
    IReportDialogUi* DialogUi(const wchar_t* method);
    // The rows of the selected report as a report data document; false when
    // its rows cannot be started.
    bool ReportDataTree(CXTree& data, const CStdStr& reportName);
    // Selects the report type and makes its report data document.
    bool ReportData(int reportType, CXTree& data);
    static bool SaveText(const BSTR& fileName, const std::string& bytes);

public:
    // The HTML report run and its pages.
    struct StandardReportCounts
    {
        LONG orphans = 0;
        LONG permMoved = 0;
        LONG slowPages = 0;
        LONG pagesWithFailedSentrels = 0;
    };
    struct PagedList;

private:
    class ReportDataPages;
    // The transformer of the run, created when none is held.
    HRESULT CreateEmitter();
    // S_OK, or the first failed write of a page (its system error), which
    // ends the set.
    HRESULT GenerateStandardReports(const HTMLReportSettings& settings, const CStdStr& rootFile);
    void GeneratePagedList(const PagedList& list, const HTMLReportSettings& settings, const CStdStr& rootFile,
                           const ReportDataPages& data);
    // brokenLinks: the report data file of the broken links the summary
    // names, or empty.
    void GenerateSummaryReport(const HTMLReportSettings& settings, const CStdStr& rootFile,
                               const StandardReportCounts& counts, const CStdStr& brokenLinks);
    void GenerateProblemsReport(const HTMLReportSettings& settings, const CStdStr& rootFile,
                                const StandardReportCounts& counts);
    void GenerateSiteStatsReport(const HTMLReportSettings& settings, const CStdStr& rootFile);
    void AddCountParameters(const StandardReportCounts& counts);
    static void AddFlagParameters(IXMLEmitter& emitter, const HTMLReportSettings& settings);
    bool TransformPage(IXMLEmitter& emitter, const CStdStr& path, const wchar_t* failure);
    void CopyReportImages(const HTMLReportSettings& settings);
    // The first write of the report set under way that failed (its errno):
    // no page is written after it.
    void WriteFailed(int error);
    bool WritesFailed() const { return m_writeError.load() != 0; }
    static void DeleteOldReportPages(const HTMLReportSettings& settings);
    bool GenerateWarvelReports(const HTMLReportSettings& settings, LONG* pagesWithErrors);

    const CStdStr m_iniFile;
    kirva::com::ComPtr<ISite1Manager2> m_pSiteManager;
    kirva::com::ComPtr<IFields2> m_pFields;
    int m_nReportType = 0;
    ColumnInfoArray m_Columns;
    CustomReportArray m_CustomReports;
    CStartupParms m_StartupParms;
    // The transformer of a report run, held only while the run lasts.
    kirva::com::ComPtr<IXMLEmitter> m_pEmitter;
    std::shared_ptr<IReportDialogUi> m_ui;
    std::atomic<int> m_writeError{0};
    std::shared_ptr<IEventLogSink> m_eventLog = MakeSyslogEventLog();
};
