// The tool bar on the offscreen platform: a tool window on top of the
// others, the seven buttons of the recorder in their order, and the session's
// enabling of them.
#include "RecorderTestSupport.h"

#include "dralcet/recorder/RecorderDlg.h"
#include "dralcet/recorder/steps/StepDialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace dralcet::recorder::testing {
namespace {

class RecorderToolBar : public RecorderSessionTest
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    std::unique_ptr<CKirvaRecorderDlg> Open(LONG options)
    {
        m_done = kirva::kernel::NamedEvent::CreateAutoReset(m_doneName);
        RecordingParameters parameters;
        parameters.outputFile = kirva::AnsiToWide(m_output);
        parameters.options = options;
        parameters.startUrl = L"NONE";
        RecorderPorts ports = TestPorts();
        return std::make_unique<CKirvaRecorderDlg>(parameters, ports);
    }
};

TEST_F(RecorderToolBar, AToolWindowOnTopWithTheSevenButtons)
{
    auto dialog = Open(0);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Recorder"));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog->windowType(), Qt::Tool);
    const std::pair<int, const char*> buttons[] = {{210, "&Stop"}, {212, "&Text"},      {213, "&Image"}, {214, "&Date"},
                                                   {215, "S&leep"}, {211, "&Sentrels"}, {216, "&Help"}};
    int left = -1;
    dialog->show();
    for (const auto& [id, caption] : buttons) {
        QPushButton* push = dialog->button(id);
        ASSERT_NE(push, nullptr) << id;
        EXPECT_EQ(push->text(), QString::fromUtf8(caption));
        EXPECT_GT(push->geometry().left(), left) << "left to right in this order";
        EXPECT_GE(push->width(), push->sizeHint().width()) << caption << ": the caption fits";
        left = push->geometry().left();
    }
}

TEST_F(RecorderToolBar, RestrictedModeDisablesTheStepButtonsAndStopEndsTheToolBar)
{
    auto dialog = Open(0x40);
    dialog->show();
    dialog->session().OnInitDialog();
    kirva::kernel::ThreadMessage enable{WM_RECORDER_ENABLE_BUTTONS, 1, 0, {}, {}};
    dialog->session().HandleMessage(enable);
    for (int id : {212, 213, 214, 215, 211})
        EXPECT_FALSE(dialog->button(id)->isEnabled()) << id;
    EXPECT_TRUE(dialog->button(210)->isEnabled());
    dialog->button(210)->click();
    EXPECT_EQ(dialog->session().endResult(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(DoneSet());
    EXPECT_TRUE(OutputExists());
}

// Which step dialog a modal window is.
std::string DialogName(QWidget* modal)
{
    if (dynamic_cast<CTextTest*>(modal))
        return "text";
    if (dynamic_cast<CDateTestDlg*>(modal))
        return "date";
    if (dynamic_cast<CSleepDlg*>(modal))
        return "sleep";
    if (dynamic_cast<CSentrels2*>(modal))
        return "sentrels";
    return modal ? modal->metaObject()->className() : "";
}

TEST_F(RecorderToolBar, TheStepButtonsOpenTheirDialogsOverTheToolBar)
{
    auto dialog = Open(0);
    dialog->show();
    dialog->session().OnInitDialog();
    const std::pair<int, const char*> buttons[] = {{212, "text"}, {214, "date"}, {215, "sleep"}, {211, "sentrels"}};
    for (const auto& [id, expected] : buttons) {
        std::string opened;
        QWidget* owner = nullptr;
        int top = -1;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            look.stop();
            opened = DialogName(modal);
            owner = modal->parentWidget();
            top = modal->frameGeometry().top();
            modal->close();
        });
        look.start();
        dialog->button(id)->click();
        EXPECT_EQ(opened, expected) << id;
        EXPECT_EQ(owner, dialog.get()) << id;
        EXPECT_GT(top, dialog->frameGeometry().bottom()) << id << ": below the tool bar, which stays in sight";
    }
    std::wstring package;
    ASSERT_TRUE(dialog->session().parser());
    dialog->session().parser()->SaveXMLFile(&package);
    EXPECT_EQ(package.find(L"<Sleep"), std::wstring::npos) << "closed dialogs write no step";
    EXPECT_EQ(package.find(L"<test"), std::wstring::npos) << kirva::WideToUtf8(package);
}

}  // namespace
}  // namespace dralcet::recorder::testing
