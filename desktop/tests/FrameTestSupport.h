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
