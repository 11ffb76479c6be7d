// Recording fakes of the program's ports and a test engine connection.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "desktop/Ports.h"
#include "desktop/ProgramSettings.h"
#include "desktop/ScannerPort.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <optional>
#include <deque>
#include <fstream>
#include <map>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace kirva::desktop::testing {

struct RecordingMessageBox : IMessageBox
{
    int Show(const std::string& text, UINT) override
    {
        texts.push_back(text);
        if (answers.empty())
            return answer;
        const int next = answers.front();
        answers.pop_front();
        return next;
    }
    std::vector<std::string> texts;
    int answer = kIdOk;
    std::deque<int> answers;  // answered first, in order
};

struct RecordingExit : IProgramExit
{
    void Exit(int c) override { codes.push_back(c); }
    std::vector<int> codes;
};

struct QueuePoster : IMessagePoster
{
    struct Message
    {
        UINT id;
        std::unique_ptr<std::wstring> text;
        LPARAM lParam;
    };
    bool Post(UINT message, std::unique_ptr<std::wstring> text, LPARAM lParam) override
    {
        queue.push_back({message, std::move(text), lParam});
        return true;
    }
    std::deque<Message> queue;
};

// Speaks the document's side of the adaptor; counts what it was asked.
struct TestEngine : IScannerConnection
{
    HRESULT Advise(IScannerEvents* s, DWORD& cookie) override
    {
        sink = s;
        cookie = 7;
        return adviseResult;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        unadvised = cookie;
        sink = nullptr;
        return S_OK;
    }
    HRESULT SetSubscribeList(long, const std::vector<long>& events) override
    {
        subscribed = events;
        return subscribeResult;
    }
    HRESULT CancelSubscription(long, long event) override
    {
        cancelled.push_back(event);
        return S_OK;
    }
    HRESULT GetScanStatus(int& s) override
    {
        s = status;
        return S_OK;
    }
    HRESULT OpenSiteMap(const std::wstring& path) override
    {
        openedMaps.push_back(path);
        return openResult;
    }
    HRESULT StartScan(const std::wstring& xml) override
    {
        started.push_back(xml);
        return startResult;
    }
    HRESULT StopScan() override { return calls.push_back("stop"), controlResult; }
    HRESULT PauseScan() override { return calls.push_back("pause"), controlResult; }
    HRESULT ResumeScan() override { return calls.push_back("resume"), controlResult; }
    HRESULT VerifyExternals() override { return calls.push_back("externals"), externalsResult; }
    HRESULT DoContinueScan() override { return calls.push_back("continue"), controlResult; }
    HRESULT CanContinueScan(int& left) override
    {
        left = linksLeft;
        return S_OK;
    }
    HRESULT GetScanInfo(int& stage, unsigned& done, unsigned& left) override
    {
        stage = 1;
        done = filesDone;
        left = filesLeft;
        return S_OK;
    }
    HRESULT GetXParams(std::wstring& xml) override
    {
        xml = engineSettings;
        return engineSettings.empty() ? E_FAIL : S_OK;
    }
    HRESULT GetURIs(tagUriInfo& root, tagUriInfo& folder, tagUriInfo& start) override
    {
        root = tagUriInfo{siteRoot, siteRoot, L""};
        folder = start = tagUriInfo{};
        return S_OK;
    }
    HRESULT GetSiteRootFailure(std::wstring& root, unsigned long& failure) override
    {
        calls.push_back("root failure");
        root = siteRoot;
        failure = rootFailure;
        return S_OK;
    }
    HRESULT StoreSiteMapAsXml(const std::wstring&) override { return E_NOTIMPL; }
    // The site tree: each folder's entries as the engine would list them.
    HRESULT GetNumTreeBranchChildren(const std::wstring& folder, int& count) override
    {
        branchCounts.push_back(folder);
        const auto it = folders.find(folder);
        count = it == folders.end() ? 0 : static_cast<int>(it->second.size()) + extraCount;
        return it == folders.end() ? E_FAIL : S_OK;
    }
    HRESULT GetTreeBranchChildren(const std::wstring& folder, int count, std::vector<tagFileViewInfo>& children) override
    {
        branchFetches.push_back(folder);
        const auto it = folders.find(folder);
        if (it == folders.end())
            return E_FAIL;
        if (children.size() < static_cast<std::size_t>(count))
            children.resize(static_cast<std::size_t>(count));
        const std::size_t filled = std::min(it->second.size(), children.size());
        std::copy_n(it->second.begin(), filled, children.begin());
        return filled == static_cast<std::size_t>(count) ? S_OK : S_FALSE;
    }
    // A folder of the test site: its entries (folders carry m_nDirectory 1).
    void AddFolder(const std::wstring& folder, std::vector<tagFileViewInfo> entries)
    {
        folders[folder] = std::move(entries);
    }
    static tagFileViewInfo Entry(const std::wstring& label, const std::wstring& url, bool folder, int flags = 0)
    {
        tagFileViewInfo info;
        info.m_URI.m_URLOriginal = label;
        info.m_URI.m_URLFullOriginal = url;
        info.m_nDirectory = folder ? 1 : 0;
        info.m_nFileFlags = flags;
        return info;
    }
    std::map<std::wstring, std::vector<tagFileViewInfo>> folders;
    // Counted above what GetTreeBranchChildren fills (an engine that lists fewer).
    int extraCount = 0;
    std::vector<std::wstring> branchCounts, branchFetches;
    HRESULT ExportAfterScans(bool follows) override
    {
        exportAfterScans = follows;
        return S_OK;
    }
    std::optional<bool> exportAfterScans;  // as the program said it
    HRESULT ExportToDB() override
    {
        calls.push_back("export");
        if (onExport)
            std::exchange(onExport, nullptr)();
        return exportResult;
    }
    HRESULT CountReportItems(int type, int& count) override
    {
        countedReports.push_back(type);
        count = problems;
        return countResult;
    }
    HRESULT GetPropertiesForPath(const std::wstring& key, tagFileProperties& p) override
    {
        askedProperties.push_back(key);
        p = properties;
        return propertiesResult;
    }
    HRESULT DoSiteComparison(const std::wstring& baseline, const std::wstring& compared, const std::wstring& templates,
                             const std::wstring& output, const std::wstring& homePage) override
    {
        comparisons.push_back({baseline, compared, templates, output, homePage});
        if (SUCCEEDED(comparisonResult) && comparisonWrites)
            std::ofstream(WideToAnsi(homePage)) << "<html></html>";
        return comparisonResult;
    }
    std::unique_ptr<IReportGenerator> CreateReporter() override
    {
        return reporter ? std::move(reporter) : nullptr;
    }
    int EventDescriptor() override { return -1; }
    void DeliverEvents() override {}
    ULONG ReleaseScanner() override { return leftOver; }
    ULONG ReleaseSiteManager() override { return leftOver; }
    ULONG ReleaseSiteModified() override { return leftOver; }
    pid_t EnginePid() override { return pid; }

    // The file-change calls, scripted: each answer comes from the fields
    // below, and every call is recorded in `fileCalls` as text.
    HRESULT AddFile1(const std::wstring& path) override
    {
        fileCalls.push_back("add " + WideToAnsi(path));
        return addResult;
    }
    HRESULT DeleteFile1(const std::wstring& path, int& rechecked) override
    {
        fileCalls.push_back("delete " + WideToAnsi(path));
        rechecked = linksRechecked;
        return deleteResult;
    }
    HRESULT NewFolder1(const std::wstring& path) override
    {
        fileCalls.push_back("folder " + WideToAnsi(path));
        return newFolderResult;
    }
    HRESULT setMoveRenameDelete(const std::wstring& from, const std::wstring& to, int& links, std::wstring& affected,
                                std::wstring& details) override
    {
        fileCalls.push_back("plan");
        plans.push_back({from, to});
        links = linksAffected;
        if (FAILED(planResult))
            return planResult;
        affected = affectedXml;
        details = planDetails;
        return planResult;
    }
    HRESULT commitAbortMoveRenameDelete(int operation, int placeholder, int deleteSource, int& rechecked) override
    {
        fileCalls.push_back(kirva::fmt::Narrow("commit %d %d %d", operation, placeholder, deleteSource));
        rechecked = linksRechecked;
        return commitResult;
    }
    HRESULT GetInBoundURLs(const std::wstring& key, bool textOnly, std::wstring& xml) override
    {
        fileCalls.push_back(std::string("inbound ") + (textOnly ? "text " : "") + WideToAnsi(key));
        xml = inboundXml;
        return inboundResult;
    }
    HRESULT GetOrphansList(std::wstring& xml) override
    {
        xml = orphansXml;
        return S_OK;
    }
    HRESULT UpdateOrphansToIgnore(const std::wstring& xml, int& count) override
    {
        ignoredOrphans.push_back(xml);
        count = 0;
        return ignoreResult;
    }
    HRESULT refresh2(const std::wstring& xml) override
    {
        refreshed.push_back(xml);
        return refreshResult;
    }
    // The page-link view's queries, scripted by type and key; each asked as "<type> <key>".
    HRESULT GetNodesForURI(int type, const std::wstring& key, std::vector<tagPageViewInfo>& nodes) override
    {
        nodeQueries.push_back(std::to_string(type) + " " + WideToAnsi(key));
        const auto found = linkedNodes.find({type, key});
        nodes = found == linkedNodes.end() ? std::vector<tagPageViewInfo>() : found->second;
        return S_OK;
    }
    HRESULT GetIndividualNodeInfo(const std::wstring& key, tagPageViewInfo& node) override
    {
        nodeQueries.push_back("node " + WideToAnsi(key));
        const auto found = nodeRecords.find(key);
        if (found == nodeRecords.end())
            return E_FAIL;
        node = found->second;
        return S_OK;
    }
    std::map<std::pair<int, std::wstring>, std::vector<tagPageViewInfo>> linkedNodes;
    std::map<std::wstring, tagPageViewInfo> nodeRecords;
    std::vector<std::string> nodeQueries;
    // The engine's page texts and its report of HTML pages (first cells), a
    // few rows an engine call.
    HRESULT GetSourceForFile(const std::wstring& url, std::wstring& source) override
    {
        sourcesAsked.push_back(url);
        const auto it = sources.find(url);
        source = it == sources.end() ? std::wstring() : it->second;
        return S_OK;
    }
    HRESULT SelectReportRows(int type, const std::vector<long>& fields, int& step) override
    {
        selectedReports.push_back(type);
        step = 1;
        if (FAILED(selectRowsResult))
            return selectRowsResult;
        step = 2;
        rowFields = fields;
        nextRow = 0;
        return S_OK;
    }
    HRESULT NextReportRows(int count, std::vector<std::wstring>& cells) override
    {
        ++rowCalls;
        cells.clear();
        for (int n = 0; n < std::min(count, rowsPerCall) && nextRow < htmlPages.size(); ++n)
            cells.push_back(htmlPages[nextRow++]);
        return cells.empty() ? S_FALSE : S_OK;
    }
    std::map<std::wstring, std::wstring> sources;
    std::vector<std::wstring> sourcesAsked, htmlPages;
    std::vector<int> selectedReports;
    std::vector<long> rowFields;
    std::size_t nextRow = 0;
    int rowCalls = 0;
    int rowsPerCall = 3;
    HRESULT selectRowsResult = S_OK;

    HRESULT addResult = S_OK, deleteResult = S_OK, newFolderResult = S_OK, planResult = S_OK, commitResult = S_OK;
    HRESULT inboundResult = S_OK, ignoreResult = S_OK, refreshResult = S_OK;
    int linksAffected = 0;
    int linksRechecked = 0;
    std::wstring affectedXml, planDetails, inboundXml, orphansXml;
    std::vector<std::string> fileCalls;
    std::vector<std::pair<std::wstring, std::wstring>> plans;
    std::vector<std::wstring> ignoredOrphans, refreshed;

    // Everything but the live state (the reporter goes to the first engine).
    void CopySettings(TestEngine& other)
    {
        adviseResult = other.adviseResult;
        subscribeResult = other.subscribeResult;
        status = other.status;
        openResult = other.openResult;
        leftOver = other.leftOver;
        pid = other.pid;
        startResult = other.startResult;
        controlResult = other.controlResult;
        externalsResult = other.externalsResult;
        linksLeft = other.linksLeft;
        filesDone = other.filesDone;
        filesLeft = other.filesLeft;
        engineSettings = other.engineSettings;
        siteRoot = other.siteRoot;
        rootFailure = other.rootFailure;
        problems = other.problems;
        countResult = other.countResult;
        properties = other.properties;
        propertiesResult = other.propertiesResult;
        comparisonResult = other.comparisonResult;
        comparisonWrites = other.comparisonWrites;
        exportResult = other.exportResult;
        folders = other.folders;
        extraCount = other.extraCount;
        reporter = std::move(other.reporter);
    }

    IScannerEvents* sink = nullptr;
    HRESULT adviseResult = S_OK;
    HRESULT subscribeResult = S_OK;
    std::vector<long> subscribed;
    std::vector<long> cancelled;
    DWORD unadvised = 0;
    int status = 0;
    std::vector<std::wstring> openedMaps;
    HRESULT openResult = S_OK;
    ULONG leftOver = 0;
    pid_t pid = 0;
    std::vector<std::wstring> started;
    std::vector<std::string> calls;
    HRESULT startResult = S_OK;
    HRESULT controlResult = S_OK;
    HRESULT externalsResult = S_OK;
    int linksLeft = 0;
    unsigned filesDone = 0;
    unsigned filesLeft = 0;
    std::wstring engineSettings;
    std::wstring siteRoot = L"http://127.0.0.1:1/";
    unsigned long rootFailure = 0;
    int problems = 0;
    HRESULT countResult = S_OK;
    HRESULT exportResult = S_OK;
    std::vector<int> countedReports;
    tagFileProperties properties;
    HRESULT propertiesResult = S_OK;
    std::vector<std::wstring> askedProperties;
    // Each comparison's baseline, compared map, templates, output and home page.
    std::vector<std::vector<std::wstring>> comparisons;
    HRESULT comparisonResult = S_OK;
    // A comparison that succeeds writes its index page (as the engine does).
    bool comparisonWrites = true;
    std::unique_ptr<IReportGenerator> reporter;
    // Runs once while the export waits (events the engine sends meanwhile).
    std::function<void()> onExport;
};

// Hands out a test engine per creation; the test keeps a pointer to the last.
struct TestEngineFactory : IScannerFactory
{
    ScannerCreation Create() override
    {
        ScannerCreation c;
        c.created = result.created;
        c.scanner = result.scanner;
        c.siteManager = result.siteManager;
        c.siteModified = result.siteModified;
        if (SUCCEEDED(c.created)) {
            auto engine = std::make_unique<TestEngine>();
            engine->CopySettings(prototype);
            last = engine.get();
            c.connection = std::move(engine);
        }
        ++creations;
        return c;
    }
    ScannerCreation result = [] {
        ScannerCreation c;
        c.created = c.scanner = c.siteManager = c.siteModified = S_OK;
        return c;
    }();
    TestEngine prototype;
    TestEngine* last = nullptr;
    int creations = 0;
};

// Each test runs in a home of its own (the registry with the profile and the
// report options, the files the test writes), with the run-time log started
// and its records captured: what a test leaves there does not reach the next
// tests of the process.
class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { CKirvaRunTime::StartRuntime(kRuntimeKey, L"desktop"); }
    void TearDown() override { CKirvaRunTime::StopRuntime(); }
    bool Logged(const std::wstring& text) const
    {
        for (const auto& r : log.records())
            if (r.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
    kirva::testing::TempHome m_home;
    kirva::testing::LogCapture log;
};

#ifdef KIRVA_VANTREL_EXE
// A test of the real program, offscreen: the engine servers its runs start
// come back to this process, and the components of this build are registered.
class RealProgramTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        home = std::getenv("KIRVA_HOME");
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})),
                  0);
    }
    std::string home;
    kirva::testing::ScopedEnvironment m_offscreen{"QT_QPA_PLATFORM", "offscreen"};
};
#endif

// Creates the automation key that lets the command line's keyed options work.
inline void GrantAccessKey()
{
    reg::HKEY key = nullptr;
    reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, kAccessKey, reg::KEY_ALL_ACCESS, key);
    reg::RegCloseKey(key);
}

// A settings file (.xprm) that scans `start`, with the after-scan options.
inline bool WriteSettingsFile(const std::string& path, const std::wstring& start, bool report = false,
                              const std::wstring& siteMap = L"")
{
    CStartupParms2 params;
    params.setDefaults();
    params.start_URI = start;
    params.site_map = siteMap;
    CXTree tree;
    tree.addElement(L"XPRM", L"", L"", true);
    tree.addElement(L"site_map", siteMap, L"XPRM", true);
    tree.addElement(L"do_report", report ? L"1" : L"0", L"XPRM", true);
    tree.addElement(L"do_save_map", siteMap.empty() ? L"0" : L"1", L"XPRM", true);
    params.writeXml(tree, L"XPRM");
    return tree.SaveXTreeToFile(AnsiToWide(path).c_str(), false, false);
}

// A child process that has printed its "ready" line.
inline pid_t StartReady(std::vector<std::string> args)
{
    int out = -1;
    const pid_t pid = kirva::testing::Spawn(std::move(args), &out);
    char buffer[6];
    if (pid <= 0 || ::read(out, buffer, sizeof buffer) != 6) {
        ::close(out);
        return -1;
    }
    ::close(out);
    return pid;
}

}  // namespace kirva::desktop::testing
