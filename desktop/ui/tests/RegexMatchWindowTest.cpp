// The example site scanned by the real program, opened on the real engine in
// the main window: Tools, Regular Expressions... over about.html in the Source
// View tab (stepping through the links, a sub-expression, match mode, the
// history, another page), and the File View bar's own rules (Delete while a
// label is edited, pages it does not hold, a failed creation).
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ProgramSettings.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/RegexMatchWindow.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/SourceView.h"
#include "desktop/ui/Views.h"
#include "ExampleSiteMap.h"
#include "RealEngineSupport.h"
#include "UiTestSupport.h"
#include "testing/LogCapture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace kirva::desktop {
namespace {

using D = CRegexMatchDlg;

class ExampleSiteWindowTest : public testing::ExampleSiteTest
{
protected:
    void SetUp() override
    {
        testing::ExampleSiteTest::SetUp();
        if (HasFatalFailure())
            return;
        doc = std::make_unique<KVTLDoc>(ports);
        ASSERT_NO_FATAL_FAILURE(OpenMap(*doc, example.map));
        doc->RefreshParametersFromEngine();
        window = std::make_unique<ui::CMainFrameWindow>();
        window->SetDocument(*doc);
        window->regexWindows().created = [this](ui::RegexMatchWindow* made) { regex = made; };
        window->resize(1000, 700);
        window->show();
        window->UpdateAllViews(kHintAll);
    }
    void TearDown() override
    {
        if (window) {
            window->DetachDocument();
            EXPECT_TRUE(doc->CloseScanner());
        }
        window.reset();
        doc.reset();
        testing::ExampleSiteTest::TearDown();
    }
    ui::SiteTreeWidget& widget() { return *window->fileViewBar()->GetTreeView(); }
    void SelectInTree(const std::string& relative)
    {
        TreeItem* item = window->tree().FindItem(example.site + relative);
        ASSERT_NE(item, nullptr) << relative;
        widget().scrollToItem(widget().WidgetItem(*item));
        QTest::mouseClick(widget().viewport(), Qt::LeftButton, Qt::NoModifier,
                          widget().visualItemRect(widget().WidgetItem(*item)).center());
        QCoreApplication::processEvents();
    }
    template <class W>
    W* Control(int id)
    {
        return regex ? regex->findChild<W*>(QString::number(id)) : nullptr;
    }
    QString Status() { return Control<QLabel>(D::kIdStatus)->text(); }
    void Press(int id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }
    QString Selected() { return window->sourceView()->edit().textCursor().selectedText(); }
    void Type(const QString& expression)
    {
        QComboBox* combo = Control<QComboBox>(D::kIdExpression);
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), expression);
    }

    std::unique_ptr<KVTLDoc> doc;
    std::unique_ptr<ui::CMainFrameWindow> window;
    ui::RegexMatchWindow* regex = nullptr;
};

TEST_F(ExampleSiteWindowTest, RegularExpressionsStepThroughTheLinksOfTheSourceView)
{
    SelectInTree("/about.html");
    window->ShowTab(kViewSource);
    QCoreApplication::processEvents();
    QAction* command = window->Action(kCmdRegularExpressions);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "&Regular Expressions...");
    window->UpdateCommands();
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    ASSERT_NE(regex, nullptr);
    EXPECT_TRUE(regex->isVisible());
    EXPECT_EQ(regex->windowTitle(), "Regular Expression Match");
    EXPECT_EQ(Status(), "No matches.");
    EXPECT_TRUE(Control<QRadioButton>(D::kIdSearch)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(D::kIdCaseSensitive)->isChecked());

    // The three links of the page, then the first again.
    Type("HREF=\"[^\"]*\"");
    for (const char* link : {"href=\"index.html\"", "href=\"docs/guide.html#start\"", "href=\"team.html\"",
                             "href=\"index.html\""}) {
        Press(D::kIdNextMatch);
        EXPECT_EQ(Selected().toStdString(), link);
        EXPECT_TRUE(Status().startsWith("Found 3 matches. ")) << Status().toStdString();
    }
    // Case sensitive: the upper-case expression finds nothing.
    Control<QCheckBox>(D::kIdCaseSensitive)->click();
    Press(D::kIdNextMatch);
    EXPECT_EQ(Status(), "No matches.");
    Control<QCheckBox>(D::kIdCaseSensitive)->click();

    // Sub-expression 1 of each link: the target alone.
    Type("href=\"([^\"]*)\"");
    auto* sub = Control<ui::DropDownComboBox>(D::kIdSubExpression);
    sub->showPopup();
    ASSERT_EQ(sub->count(), 2);
    sub->hidePopup();
    sub->setCurrentIndex(1);
    Press(D::kIdNextMatch);
    EXPECT_EQ(Selected(), "index.html");
    Press(D::kIdNextMatch);
    EXPECT_EQ(Selected(), "docs/guide.html#start");

    // Match mode: the whole page.
    Control<QRadioButton>(D::kIdMatch)->click();
    Type(".*");
    sub->showPopup();
    sub->hidePopup();
    Press(D::kIdNextMatch);
    EXPECT_EQ(Status(), "Match succeeded!");
    Type("about");
    Press(D::kIdNextMatch);
    EXPECT_EQ(Status(), "No matches.");

    // The command again brings the one window forward.
    ui::RegexMatchWindow* first = regex;
    command->trigger();
    EXPECT_EQ(regex, first);
    EXPECT_EQ(doc->RegexWindow(), first);

    // Another page in the source view forgets the matches.
    Control<QRadioButton>(D::kIdSearch)->click();
    Type("html");
    Press(D::kIdNextMatch);
    EXPECT_TRUE(Status().startsWith("Found ")) << Status().toStdString();
    SelectInTree("/index.html");
    window->UpdateAllViews(2);  // the selection changed
    QCoreApplication::processEvents();
    EXPECT_EQ(Status(), "No matches.");
    EXPECT_EQ(regex->rules().Position(), -1);

    // Another tab in front: the source view is not there to search.
    window->ShowTab(kViewSiteProperties);
    QCoreApplication::processEvents();
    Press(D::kIdNextMatch);
    EXPECT_EQ(Status(), "SourceView is not available.");

    // Close stores the history, newest first; the document forgets the window.
    QPointer<ui::RegexMatchWindow> gone(regex);
    Press(D::kIdClose);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(doc->RegexWindow(), nullptr);
    EXPECT_EQ(GetProfileString("Settings", "RegEx"), "|html|about|.*|href=\"([^\"]*)\"|HREF=\"[^\"]*\"");
    regex = nullptr;
    window->ShowTab(kViewSource);
    command->trigger();
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(Control<QComboBox>(D::kIdExpression)->count(), 5);
}

TEST_F(ExampleSiteWindowTest, DeleteWhileALabelIsEditedEditsTheLabel)
{
    SelectInTree("/about.html");
    widget().setFocus();
    QTest::keyClick(&widget(), Qt::Key_F2);
    QLineEdit* editor = widget().labelEditor();
    ASSERT_NE(editor, nullptr);
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), "bout.html");
    QTest::keyClick(editor, Qt::Key_Escape);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(example.site + "/about.html"));
    EXPECT_NE(window->tree().FindItem(example.site + "/about.html"), nullptr);
}

TEST_F(ExampleSiteWindowTest, TheFileViewBarHoldsOnlyItsTreePage)
{
    ui::CFileViewBar& bar = *window->fileViewBar();
    EXPECT_EQ(bar.windowTitle(), "File View");
    EXPECT_EQ(bar.SetActivePage(2), 2);
    EXPECT_EQ(bar.SetActivePage(-1), -1);
    EXPECT_EQ(bar.container()->GetActivePage(), bar.GetTreeView());
    ASSERT_NE(window->tree().FindItem(example.site + "/about.html"), nullptr);
    bar.ClearTree();
    EXPECT_EQ(window->tree().FindItem(example.site + "/about.html"), nullptr);
}

TEST(FileViewBarCreation, AFailedCreationIsFatalAndMakesNoBar)
{
    testing::OffscreenApplication();
    kirva::testing::LogCapture log;
    KVTTreeView tree(nullptr);
    QWidget parent;
    EXPECT_EQ(ui::CFileViewBar::Create(tree, &parent, [] { throw std::runtime_error("no window"); }), nullptr);
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"A Critical Failure has occured trying to create the File View"));
    std::unique_ptr<ui::CFileViewBar> bar(ui::CFileViewBar::Create(tree, &parent));
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->GetTreeView(), nullptr);
}

}  // namespace
}  // namespace kirva::desktop
#endif
