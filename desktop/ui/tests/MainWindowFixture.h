// The main window offscreen around the program's controller and document on
// a scripted engine, shown at 1000 × 700.
#pragma once

#include "desktop/ui/MainFrameWindow.h"
#include "FrameTestSupport.h"
#include "UiTestSupport.h"

#include <memory>

namespace kirva::desktop::testing {

class MainWindowFixture : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        OffscreenApplication();
        window = std::make_unique<ui::CMainFrameWindow>(&launcher);
        DocumentPorts ports{&box, &exit, &poster, &engines, nullptr, nullptr};
        ports.fileOps = &fileOps;
        app = std::make_unique<KVTLApp>(ports, FramePorts{&box, &launcher, window.get(), &exit});
        ASSERT_EQ(app->InitInstance({"/nodialog"}), StartupResult::Run);
        BeforeTheWindowShowsTheDocument();
        if (HasFatalFailure())
            return;
        window->SetDocument(app->document());
        window->SetFrame(app->frame());
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override
    {
        window->DetachDocument();
        app.reset();
        window.reset();
        DesktopTest::TearDown();
    }
    // What a test's document holds before the window first reads it.
    virtual void BeforeTheWindowShowsTheDocument() {}

    RecordingMessageBox box;
    RecordingExit exit;
    QueuePoster poster;
    TestEngineFactory engines;
    RecordingLauncher launcher;
    // The file operations' dialogs (none: a run that asks is cancelled).
    FileOpsPorts fileOps;
    std::unique_ptr<ui::CMainFrameWindow> window;
    std::unique_ptr<KVTLApp> app;
};

}  // namespace kirva::desktop::testing
