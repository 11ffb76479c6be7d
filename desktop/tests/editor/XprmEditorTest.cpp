// Edit Scan Parameters with the real editor: the components the program
// registers, the "Scan Parameters" sheet on offscreen widgets, and the
// document's settings file after OK.
#include "desktop/ProgramPaths.h"
#include "desktop/XprmEditors.h"
#include "desktop/tests/FrameTestSupport.h"
#include "xparam/tests/QtTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>


namespace kirva::desktop {
namespace {

class XprmEditorTest : public testing::FrameTest
{
protected:
    void SetUp() override
    {
        testing::DesktopTest::SetUp();
        xparam::testing::OffscreenApplication();
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, &editors},
                                        FramePorts{&box, &launcher, &shell, &exit});
        Start({"/nodialog"});
    }
    XprmEditorFactory editors;
};

TEST_F(XprmEditorTest, OkInTheRealSheetWritesTheEditedSettings)
{
    doc().params().start_URI = L"http://before.example/";
    doc().SetModified(false);
    std::vector<QString> titles;
    xparam::testing::WhenDialogShows([&](QWidget& dialog) {
        titles.push_back(dialog.windowTitle());
        QLineEdit& url = *dialog.findChild<QComboBox*>("control203")->lineEdit();
        url.selectAll();
        QTest::keyClicks(&url, "www.edited.example/");
        dialog.findChild<QPushButton*>("control1")->click();
    });
    doc().EditStartupParms(0);
    ASSERT_EQ(titles, std::vector<QString>{"Scan Parameters"});
    EXPECT_EQ(doc().params().start_URI, L"http://www.edited.example/");
    EXPECT_TRUE(doc().IsModified());
    CStartupParms2 saved;
    saved.setDefaults();
    ASSERT_TRUE(saved.readFile(CStdStr(kirva::AnsiToWide(UserDataFolder() + "/xprm.xml"))));
    EXPECT_EQ(saved.start_URI, L"http://www.edited.example/");

    // Cancel (Escape) leaves the settings.
    xparam::testing::WhenDialogShows([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    doc().SetModified(false);
    doc().EditStartupParms(0);
    EXPECT_FALSE(doc().IsModified());
    EXPECT_EQ(doc().params().start_URI, L"http://www.edited.example/");
}

}  // namespace
}  // namespace kirva::desktop
