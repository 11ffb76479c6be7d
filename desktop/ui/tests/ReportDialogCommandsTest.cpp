// The List View menu's report generator commands in the main window offscreen:
// each reaches the reporter of the document's engine.
#include "desktop/ui/MainFrameWindow.h"
#include "MainWindowFixture.h"

#include <QAction>

namespace kirva::desktop {
namespace {

class ReportDialogCommands : public testing::MainWindowFixture
{
protected:
    testing::RecordingReporter& Scripted()
    {
        using testing::TestEngine;
        engines.last->AddFolder(L"", {TestEngine::Entry(L"site", L"/site", true)});
        engines.last->AddFolder(L"/site", {TestEngine::Entry(L"index.html", L"/site/index.html", false)});
        app->document().SetScanStatus(kSiteMapLoaded);
        auto scripted = std::make_unique<testing::RecordingReporter>();
        testing::RecordingReporter& reporter = *scripted;
        engines.last->reporter = std::move(scripted);
        window->UpdateCommands();
        return reporter;
    }
};

TEST_F(ReportDialogCommands, ReportEditorAndCustomReportsCallTheReporterForTheShownList)
{
    testing::RecordingReporter& reporter = Scripted();
    reporter.dialogResult = S_OK;
    reporter.chosenReport = 45;
    ASSERT_TRUE(window->Action(kCmdReportEditor)->isEnabled());
    ASSERT_TRUE(window->Action(kCmdCustomReports)->isEnabled());
    EXPECT_EQ(window->Action(kCmdCustomReports)->text(), "&Custom Reports...");
    window->Action(kCmdReportEditor)->trigger();
    window->Action(kCmdCustomReports)->trigger();
    std::vector<std::string> dialogs;
    for (const std::string& call : reporter.calls)
        if (call == "CustomizeReport" || call == "ManageCustomReports")
            dialogs.push_back(call);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"CustomizeReport", "ManageCustomReports"}));
}

TEST_F(ReportDialogCommands, HtmlReportsAsksTheReporterInteractively)
{
    testing::RecordingReporter& reporter = Scripted();
    reporter.htmlResult = S_FALSE;  // the dialog was cancelled
    ASSERT_TRUE(window->Action(kCmdHtmlReports)->isEnabled());
    window->Action(kCmdHtmlReports)->trigger();
    EXPECT_EQ(reporter.methods, (std::vector<int>{0}));
}

}  // namespace
}  // namespace kirva::desktop
