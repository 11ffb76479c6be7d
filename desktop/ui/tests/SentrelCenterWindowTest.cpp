// The Sentrel centre's windows offscreen: the centre over an editor with a
// page, its small dialogs, and the centre reached from the main window's
// Tools menu.
#include "desktop/ui/SentrelCenterWindow.h"

#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/Views.h"
#include "MainWindowFixture.h"
#include "sentrels/Sentrels.h"
#include "widgets/ui/RuleWidgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace kirva::desktop {
namespace {

using ui::CSentrelCenterDialog;

template <class W>
W* Control(QWidget* parent, int id)
{
    W* widget = parent->findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

// Runs `act` on the next modal dialog once it shows.
void OnNextModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        act(modal);
    });
}

class SentrelCenterWindowTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        testing::OffscreenApplication();
        editor = std::make_unique<QTextEdit>();
        editor->setPlainText("<p>one</p>\n<p>two</p>\n<b>three</b>");
    }
    std::unique_ptr<CSentrelCenterDialog> Open()
    {
        auto centre = std::make_unique<CSentrelCenterDialog>(
            &params, std::make_unique<ui::QtSentrelEditor>(editor.get()), nullptr, &box);
        centre->show();
        return centre;
    }
    // The fields take typing in the New and Edit modes.
    void TypeExpression(CSentrelCenterDialog& centre, const QString& text)
    {
        if (centre.centre().testPage().mode() == sentrels::kModeView)
            QTest::mouseClick(Control<QPushButton>(centre.testPage(), 1002), Qt::LeftButton);
        QLineEdit* edit = Control<QComboBox>(centre.testPage(), 1283)->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    std::vector<std::pair<int, QColor>> Coloured() const
    {
        std::vector<std::pair<int, QColor>> out;
        for (const QTextEdit::ExtraSelection& s : editor->extraSelections())
            out.emplace_back(s.cursor.selectionStart(), s.format.background().color());
        return out;
    }

    CStartupParms2 params;
    testing::RecordingMessageBox box;
    std::unique_ptr<QTextEdit> editor;
};

TEST_F(SentrelCenterWindowTest, ATestTypedAndRunTwiceShowsTheSecondEdit)
{
    auto centre = Open();
    QPushButton* test = Control<QPushButton>(centre->testPage(), 1000);
    EXPECT_FALSE(test->isEnabled());
    TypeExpression(*centre, "<p>");
    ASSERT_TRUE(test->isEnabled());
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(centre->testPage(), 1005)->text(),
              "The Sentrel test FAILED. The test found 1 matche(s).");  // equal to 0, stopped at the first
    TypeExpression(*centre, "<b>");
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(centre->testPage(), 1005)->text(), "The Sentrel test FAILED. The test found 1 matche(s).");
    EXPECT_EQ(Coloured(), (std::vector<std::pair<int, QColor>>{{22, QColor(0, 255, 0)}}));
    // The rule base the engine holds now is the centre's.
    EXPECT_EQ(CSentrelEngine::ruleSource(), 1u);
}

TEST_F(SentrelCenterWindowTest, ChainedMatchesTakeTheirExpressionsColours)
{
    editor->setPlainText(QString::fromUtf8("\xF0\x9F\x98\x80 <div><b>one</b></div>"));  // one character, two units
    auto centre = Open();
    TypeExpression(*centre, "/<div>.*div>/<b>[^<]*/one/");
    Control<QCheckBox>(centre->testPage(), 1039)->click();
    EXPECT_TRUE(centre->centre().testPage().fields().chained);
    QLineEdit* count = Control<QLineEdit>(centre->testPage(), 223);
    count->clear();
    QTest::keyClicks(count, "1x");  // digits only
    EXPECT_EQ(count->text(), "1");
    QTest::mouseClick(Control<QPushButton>(centre->testPage(), 1000), Qt::LeftButton);
    EXPECT_EQ(Coloured(), (std::vector<std::pair<int, QColor>>{
                              {3, QColor(0, 255, 0)}, {8, QColor(255, 128, 128)}, {11, QColor(192, 192, 192)}}));
    EXPECT_EQ(editor->extraSelections()[2].cursor.selectedText(), "one");
}

TEST_F(SentrelCenterWindowTest, NewTestsAndRulesThroughTheButtons)
{
    auto centre = Open();
    QWidget* page = centre->testPage();
    QPushButton* done = centre->doneButton();
    QTest::mouseClick(Control<QPushButton>(page, 1002), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>(page, 310)->text(), "1");
    EXPECT_EQ(Control<QPushButton>(page, 1002)->text(), "Cancel New");
    EXPECT_FALSE(done->isEnabled());
    QTest::keyClicks(Control<QLineEdit>(page, 42), "Paragraphs");
    TypeExpression(*centre, "<p>");
    QTest::mouseClick(Control<QPushButton>(page, 1004), Qt::LeftButton);
    EXPECT_TRUE(done->isEnabled());
    ASSERT_EQ(centre->testTree()->topLevelItemCount(), 1);
    EXPECT_EQ(centre->testTree()->topLevelItem(0)->text(0), "1 - Paragraphs");

    // A rule made from the test by a double click.
    centre->sheet()->setCurrentIndex(1);
    QWidget* rules = centre->rulePage();
    QTest::mouseClick(Control<QPushButton>(rules, 313), Qt::LeftButton);
    QTest::keyClicks(Control<QLineEdit>(rules, 42), "Has paragraphs");
    Control<QComboBox>(rules, 1008)->setEditText("Markup");
    centre->testTree()->setCurrentItem(centre->testTree()->topLevelItem(0));
    emit centre->testTree()->itemDoubleClicked(centre->testTree()->topLevelItem(0), 0);
    EXPECT_EQ(Control<QLineEdit>(rules, 1012)->text(), "1");
    // A second test joins with the operator chosen in the Logical Association dialog.
    OnNextModal([](QWidget* dialog) {
        QTest::mouseClick(Control<QRadioButton>(dialog, 1022), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, kIdOk), Qt::LeftButton);
    });
    emit centre->testTree()->itemDoubleClicked(centre->testTree()->topLevelItem(0), 0);
    EXPECT_EQ(Control<QLineEdit>(rules, 1012)->text(), "1 | 1");
    QTest::mouseClick(Control<QPushButton>(rules, 302), Qt::LeftButton);
    ASSERT_EQ(centre->centre().rules().size(), 1u);
    EXPECT_EQ(std::wstring(centre->centre().rules().at(1).fields().category), L"Markup");
    EXPECT_EQ(centre->ruleTree()->topLevelItemCount(), 1);
    EXPECT_EQ(centre->ruleTree()->topLevelItem(0)->child(0)->text(0), "Has paragraphs (1)");

    // A set from the ticked rule.
    centre->sheet()->setCurrentIndex(2);
    centre->ruleTree()->model().CheckRules({1});
    QTest::keyClicks(centre->setsPage()->path(), "*/docs/*");
    QTest::mouseClick(Control<QPushButton>(centre->setsPage(), 1504), Qt::LeftButton);
    ASSERT_EQ(centre->setsPage()->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(centre->setsPage()->tree()->topLevelItem(0)->child(0)->text(0), "Has paragraphs (1)");

    // Done asks about the scan; No keeps the edits in the settings.
    box.answers = {kIdNo};
    int posted = 0;
    centre->postCommand = [&posted](int) { ++posted; };
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(box.texts.back(), sentrels::texts::kRescan);
    EXPECT_EQ(posted, 0);
    EXPECT_NE(params.extended_settings.findFirst(L"sentrels_prefs"), nullptr);
    EXPECT_FALSE(centre->isVisible());
}

TEST_F(SentrelCenterWindowTest, LogicalAssociationJoinsWithAndUnlessOrIsChosen)
{
    ui::CLogicalOpDlg dialog("3", 7);
    dialog.show();
    QLabel* result = Control<QLabel>(&dialog, 1012);
    EXPECT_EQ(result->text(), "3 & 7");
    QTest::mouseClick(Control<QRadioButton>(&dialog, 1022), Qt::LeftButton);
    EXPECT_EQ(result->text(), "3 | 7");
    QTest::mouseClick(Control<QRadioButton>(&dialog, 1021), Qt::LeftButton);
    EXPECT_EQ(dialog.model().result(), "3 & 7");
}

TEST_F(SentrelCenterWindowTest, CopyToClipboardTakesTheListAsGiven)
{
    ui::CSentrelWithTestToDelete dialog;
    dialog.SetList("No applets (1)\r\nClean page (4)\r\n");
    dialog.show();
    QTest::mouseClick(Control<QPushButton>(&dialog, 1000), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "No applets (1)\r\nClean page (4)\r\n");
    EXPECT_FALSE(dialog.list()->textCursor().hasSelection());
}

TEST_F(SentrelCenterWindowTest, ManyMatchesColourWithAProgressThatGoesWithTheRun)
{
    QString text;
    for (int n = 0; n < 200; ++n)
        text += "<b>x</b> ";
    editor->setPlainText(text);
    auto centre = Open();
    TypeExpression(*centre, "<b>");
    QLineEdit* count = Control<QLineEdit>(centre->testPage(), 223);
    count->clear();
    QTest::keyClicks(count, "500");
    QTest::mouseClick(Control<QPushButton>(centre->testPage(), 1000), Qt::LeftButton);
    EXPECT_EQ(editor->extraSelections().size(), 200);
    EXPECT_EQ(centre->findChildren<ui::CSentrelTestProgress*>().size(), 0) << "the progress goes with its run";

    ui::CSentrelTestProgress progress(0, 10);
    progress.show();
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
    QTest::mouseClick(Control<QPushButton>(&progress, kIdCancel), Qt::LeftButton);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(SentrelCenterWindowTest, MissingEditorIsRefused)
{
    EXPECT_EQ(ui::OpenSentrelCenter(params, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Logged(L"Invalid parameters passed to CSentrelCenter()"));
}

class SentrelCenterMenuTest : public testing::MainWindowFixture
{
protected:
    void SetUp() override
    {
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Installed") !=
            std::string::npos) {
            reg::HKEY key = nullptr;
            reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, sentrels::kSentrelCenterKey, reg::KEY_ALL_ACCESS, key);
            reg::RegCloseKey(key);
        }
        MainWindowFixture::SetUp();
    }
    QAction* Command() { return window->Action(kCmdAdvancedSentrels); }
};

TEST_F(SentrelCenterMenuTest, InstalledTheToolsCommandOpensTheCentreOnTheSourceView)
{
    app->document().SetScanStatus(kScanning);
    window->UpdateCommands();
    EXPECT_FALSE(Command()->isEnabled());
    app->document().SetScanStatus(kSiteMapLoaded);
    window->UpdateCommands();
    ASSERT_TRUE(Command()->isEnabled());
    Command()->trigger();
    QWidget* source = window->tabs()->GetPage(kViewSource);
    EXPECT_EQ(window->tabs()->GetActivePage(), source);
    auto* centre = source->findChild<CSentrelCenterDialog*>();
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->isVisible());
    EXPECT_FALSE(centre->isModal());
    EXPECT_EQ(centre->windowTitle(), "Sentrels Center");
    // A test tried on the page in the source view colours it there.
    auto* page = source->findChild<QPlainTextEdit*>("sourceEdit");
    ASSERT_NE(page, nullptr);
    page->setPlainText("<p>one</p><p>two</p>");
    QTest::mouseClick(Control<QPushButton>(centre->testPage(), 1002), Qt::LeftButton);
    QTest::keyClicks(Control<QComboBox>(centre->testPage(), 1283)->lineEdit(), "<p>");
    QTest::mouseClick(Control<QPushButton>(centre->testPage(), 1000), Qt::LeftButton);
    EXPECT_EQ(page->extraSelections().size(), 1) << "equal to 0 is decided at the first match";
    QTest::mouseClick(Control<QPushButton>(centre->testPage(), 1002), Qt::LeftButton);  // Cancel New
    // Each use opens another centre.
    Command()->trigger();
    EXPECT_EQ(source->findChildren<CSentrelCenterDialog*>().size(), 2);

    // Done with nothing changed writes the rules back into the document's settings and asks nothing.
    QTest::mouseClick(centre->doneButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(app->document().params().extended_settings.findFirst(L"sentrels_prefs"), nullptr);
    EXPECT_EQ(source->findChildren<CSentrelCenterDialog*>().size(), 1) << "closed and gone";
}

TEST_F(SentrelCenterMenuTest, WithoutTheMachineKeyTheCommandStaysOff)
{
    app->document().SetScanStatus(kSiteMapLoaded);
    window->UpdateCommands();
    EXPECT_FALSE(Command()->isEnabled());
    window->OnCommand(kCmdAdvancedSentrels);
    EXPECT_EQ(window->findChild<CSentrelCenterDialog*>(), nullptr);
}

}  // namespace
}  // namespace kirva::desktop
