// The program started on a test engine, with its frame controller and
// recording fakes of the frame's window and the launcher.
#pragma once

#include "desktop/MainFrame.h"
#include "desktop/VantrelApp.h"
#include "DesktopTestSupport.h"

namespace kirva::desktop::testing {

struct RecordingShell : IFrameShell
{
    void PostClose() override { ++closesPosted; }
    void DestroyFrame() override { destroyed = true; }
    void UpdateAllViews(int hint) override { hints.push_back(hint); }
    void EmptySiteTree() override { ++treesEmptied; }
    void ShowTab(int index) override { tabs.push_back(index); }
    void Sleep(DWORD ms) override { sleeps.push_back(ms); }
    int closesPosted = 0;
    bool destroyed = false;
    std::vector<int> hints;
    int treesEmptied = 0;
    std::vector<int> tabs;
    std::vector<DWORD> sleeps;
};

struct RecordingLauncher : ILauncher
{
    bool Open(const std::string& target, const std::string& verb, const std::string&) override
    {
        opened.push_back(verb + " " + target);
        return true;
    }
    std::vector<std::string> opened;
};

struct RecordingReporter : IReportGenerator
{
    int ReleaseScanningObject() override { return 0; }
    int Release() override { return 0; }
    HRESULT GenerateHTMLReports(int method, const std::wstring&, std::wstring& root) override
    {
        methods.push_back(method);
        root = writtenRoot;
        return htmlResult;
    }
    HRESULT DoWarvelReport(const std::wstring&, const std::wstring&, const std::wstring&) override { return S_OK; }
    HRESULT DumpSitePropertiesToXML(const std::wstring&, const std::wstring&) override { return S_OK; }
    HRESULT WriteEventLog() override { return S_OK; }
    std::vector<int> methods;
    std::wstring writtenRoot = L"/reports/summary.html";
    HRESULT htmlResult = S_OK;

    // The report lists, scripted: the columns, the rows from the position
    // of the last reset, and every call in `calls`.
    struct Row
    {
        std::vector<std::wstring> cells;
        int image = 0;
        bool hasCells = true;
    };
    HRESULT SelectReport(int type) override
    {
        calls.push_back("SelectReport " + std::to_string(type));
        reportType = type;
        return selectResult;
    }
    HRESULT SelectReport3(int type, const std::wstring& key) override
    {
        calls.push_back("SelectReport3 " + std::to_string(type) + " " + WideToUtf8(key));
        reportType = type;
        return selectResult;
    }
    HRESULT get_ReportType(int& type) override
    {
        type = reportType;
        return S_OK;
    }
    HRESULT Fields(std::vector<std::wstring>& names, std::vector<long>& alignments,
                   std::vector<long>& required) override
    {
        calls.push_back("Fields");
        names = titles;
        alignments = aligns;
        required = requiredFlags;
        return fieldsResult;
    }
    HRESULT NumberOfItemsInReport(int& count) override
    {
        count = static_cast<int>(rows.size());
        return S_OK;
    }
    HRESULT EnumReset() override { return EnumResetTo(0); }
    HRESULT EnumResetTo(long index) override
    {
        calls.push_back("EnumResetTo " + std::to_string(index));
        next = static_cast<std::size_t>(index);
        return S_OK;
    }
    HRESULT EnumNext(std::vector<std::wstring>& cells, bool& hasCells, int& image, long& itemData) override
    {
        if (next >= rows.size())
            return S_FALSE;
        const Row& row = rows[next++];
        cells = row.cells;
        hasCells = row.hasCells;
        image = row.image;
        itemData = 0;
        if (duringEnum)
            duringEnum();
        return S_OK;
    }
    HRESULT get_Title(std::wstring& text) override
    {
        text = title;
        return S_OK;
    }
    HRESULT SearchReport(const std::wstring& key, long& index) override
    {
        calls.push_back("SearchReport " + WideToUtf8(key));
        index = searchIndex;
        return S_OK;
    }
    HRESULT SortAndFilter(int sortPosition, int filterPosition, const std::wstring&, long flag) override
    {
        calls.push_back("SortAndFilter " + std::to_string(sortPosition) + " " + std::to_string(filterPosition) + " " +
                        std::to_string(flag));
        return sortResult;
    }
    HRESULT MoveColumn(int from, int to) override
    {
        calls.push_back("MoveColumn " + std::to_string(from) + " " + std::to_string(to));
        return S_OK;
    }
    HRESULT DeleteColumn(int id) override
    {
        calls.push_back("DeleteColumn " + std::to_string(id));
        return S_OK;
    }
    HRESULT AddColumn(int id) override
    {
        calls.push_back("AddColumn " + std::to_string(id));
        return S_OK;
    }
    // The column description as the generator gives it (a failure while empty).
    HRESULT GetColumns(std::wstring& xml) override
    {
        xml = columnsXml;
        return columnsXml.empty() ? E_FAIL : S_OK;
    }
    std::wstring columnsXml;
    HRESULT CustomizeReport() override
    {
        calls.push_back("CustomizeReport");
        return dialogResult;
    }
    HRESULT ManageCustomReports() override
    {
        calls.push_back("ManageCustomReports");
        if (dialogResult == S_OK && chosenReport > 0)
            reportType = chosenReport;
        return dialogResult;
    }
    std::vector<std::string> calls;
    std::vector<std::wstring> titles{L"Path", L"Size", L"Status"};
    std::vector<long> aligns{0, 1, 2};
    std::vector<long> requiredFlags{1, 0, 0};
    std::vector<Row> rows;
    std::size_t next = 0;
    std::wstring title = L"HTML Pages";
    int reportType = 3;
    long searchIndex = -1;
    HRESULT selectResult = S_OK;
    HRESULT fieldsResult = S_OK;
    HRESULT sortResult = S_OK;
    HRESULT dialogResult = E_NOTIMPL;
    // The custom report the user picks in ManageCustomReports.
    int chosenReport = 0;
    std::function<void()> duringEnum;
};

// A started program (a new, empty site) on a test engine.
class FrameTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        Restart();
    }
    // A fresh program on a fresh test engine (the end of a hidden run happens once a program).
    void Restart()
    {
        app.reset();
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, nullptr},
                                        FramePorts{&box, &launcher, &shell, &exit});
        Start({"/nodialog"});
    }
    void TearDown() override
    {
        app.reset();
        DesktopTest::TearDown();
    }
    void Start(const std::vector<std::string>& arguments)
    {
        ASSERT_EQ(app->InitInstance(arguments), StartupResult::Run);
        ASSERT_NE(app->frame(), nullptr);
        ASSERT_NE(engines.last, nullptr);
    }
    CMainFrame& frame() { return *app->frame(); }
    KVTLDoc& doc() { return app->document(); }
    TestEngine& engine() { return *engines.last; }
    long Send(UINT message, const wchar_t* text = nullptr)
    {
        return frame().OnMessage(message, text ? std::make_unique<std::wstring>(text) : nullptr);
    }

    struct Files : IFileDialog
    {
        std::string OpenFile(const std::string&) override { return {}; }
        std::string SaveFile(const std::string& extension, const std::string& initial, const std::string& filter) override
        {
            asked.push_back(extension + "|" + initial + "|" + filter);
            return chosen;
        }
        std::vector<std::string> asked;
        std::string chosen;
    };

    RecordingMessageBox box;
    RecordingExit exit;
    QueuePoster poster;
    TestEngineFactory engines;
    Files files;
    RecordingShell shell;
    RecordingLauncher launcher;
    std::unique_ptr<KVTLApp> app;
};

}  // namespace kirva::desktop::testing
