// The Source View tab of the main window, offscreen, on a scripted engine and
// a temporary local site: the page's source coloured by the engine's status
// of its links, read-only pages, edit and save, the question when the page is
// left, a failed save, scrolling to a selection, the hover popup and drops.
#include "desktop/ui/SourceView.h"
#include "desktop/ui/Views.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

using testing::TestEngine;
namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kAbout = "<html><!-- the team -->\r\n<a href=\"team.html\">Team</a>\r\n"
                           "<a href=\"index.html\">Home</a> <a href=\"team.html\">again</a></html>\r\n";

class SourceViewWindowTest : public testing::MainWindowFixture
{
protected:
    void BeforeTheWindowShowsTheDocument() override
    {
        site = std::string(std::getenv("KIRVA_HOME")) + "/site";
        fs::create_directories(site + "/docs");
        Write("/about.html", kAbout);
        Write("/index.html", "<p>home</p>");
        const std::wstring root = AnsiToWide(site);
        engine().AddFolder(L"", {TestEngine::Entry(L"site", root, true)});
        engine().AddFolder(root, {TestEngine::Entry(L"about.html", root + L"/about.html", false),
                                  TestEngine::Entry(L"index.html", root + L"/index.html", false),
                                  TestEngine::Entry(L"docs", root + L"/docs", true)});
        engine().sources[root + L"/about.html"] = AnsiToWide(kAbout);
        Node("/team.html", 0, L"");
        Node("/index.html", 1, L"Home page");
        doc().params().case_sensitive = false;
        doc().params().home_page_type = 2;
        doc().SetScanStatus(kSiteMapLoaded);
    }
    void Write(const std::string& relative, const std::string& text)
    {
        std::ofstream(site + relative, std::ios::binary) << text;
    }
    // The engine's record of a page of the site, under the key the document asks for.
    void Node(const std::string& relative, int status, const std::wstring& title)
    {
        const auto uri = createURIObject(AnsiToWide(site + relative), L"", true, false, 0);
        tagPageViewInfo info;
        info.m_status = status;
        info.m_Title = title;
        info.m_URI.m_URLFullOriginal = AnsiToWide(site + relative);
        engine().nodeRecords[uri->key()] = info;
    }
    KVTLDoc& doc() { return app->document(); }
    TestEngine& engine() { return *engines.last; }
    ui::CSourceView& view() { return *window->sourceView(); }
    ui::CHTMLEditCtl& edit() { return view().edit(); }
    void ShowSource(const std::string& relative)
    {
        window->UpdateAllViews(kHintAll);
        window->ShowTab(kViewSource);
        doc().SelectNodeFromTree(site + relative);
        QCoreApplication::processEvents();
    }
    void ClickTab(int index)
    {
        QTabBar* bar = window->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        QCoreApplication::processEvents();
    }
    QTextCharFormat FormatAt(const std::string& part, int nth = 0)
    {
        int at = -1;
        for (int i = 0; i <= nth; ++i)
            at = edit().toPlainText().indexOf(QString::fromStdString(part), at + 1);
        EXPECT_GE(at, 0) << part;
        QTextCursor cursor(edit().document());
        cursor.setPosition(at + 1);
        return cursor.charFormat();
    }
    static QColor Colour(const QTextCharFormat& format) { return format.foreground().color(); }

    std::string site;
};

TEST_F(SourceViewWindowTest, ThePageIsShownColouredByTheStatusOfItsLinks)
{
    ShowSource("/about.html");
    EXPECT_EQ(view().Caption().toStdString(), "   Source View - " + site + "/about.html");
    EXPECT_EQ(edit().StreamOutText(), CollapseLineBreaks(kAbout));
    EXPECT_FALSE(edit().IsReadOnly());
    EXPECT_FALSE(edit().IsModified());
    // The missing page is red and underlined, the found one green.
    EXPECT_EQ(Colour(FormatAt("team.html")), QColor(255, 0, 0));
    EXPECT_TRUE(FormatAt("team.html").fontUnderline());
    EXPECT_EQ(Colour(FormatAt("index.html")), QColor(0, 128, 0));
    EXPECT_FALSE(FormatAt("index.html").fontUnderline());
    EXPECT_EQ(Colour(FormatAt("<!-- the")), QColor(128, 128, 128));
    EXPECT_EQ(Colour(FormatAt("<a href")), QColor(0, 0, 128));
    EXPECT_EQ(Colour(FormatAt("Team</a>")), QColor(Qt::black));
    // One engine call per distinct target.
    EXPECT_EQ(std::count_if(engine().nodeQueries.begin(), engine().nodeQueries.end(),
                            [](const std::string& q) { return q.rfind("node ", 0) == 0; }),
              2);
    // Colouring is not an edit.
    EXPECT_FALSE(edit().document()->isUndoAvailable());
}

TEST_F(SourceViewWindowTest, AReadOnlyFileStaysReadOnlyAndCannotBeSaved)
{
    engine().properties.m_nAttributes = 1;
    ShowSource("/about.html");
    EXPECT_TRUE(edit().IsReadOnly());
    edit().setFocus();
    QTest::keyClicks(&edit(), "typed");
    EXPECT_EQ(edit().StreamOutText(), CollapseLineBreaks(kAbout));
    view().UpdateActions();
    EXPECT_FALSE(view().saveAction()->isEnabled());
}

TEST_F(SourceViewWindowTest, APageNeitherOnDiskNorWithTheEngineIsNamedAndReadOnly)
{
    ShowSource("/gone.html");
    EXPECT_EQ(edit().StreamOutText(), "'" + site + "/gone.html' is not an editable file.");
    EXPECT_TRUE(edit().IsReadOnly());
}

TEST_F(SourceViewWindowTest, AWebSitesPageComesFromTheEngineReadOnly)
{
    doc().params().home_page_type = 1;
    engine().sources[AnsiToWide(site + "/about.html")] = L"<p>from the engine</p>";
    ShowSource("/about.html");
    EXPECT_EQ(edit().StreamOutText(), "<p>from the engine</p>");
    EXPECT_TRUE(edit().IsReadOnly());
    EXPECT_TRUE(view().ftpAction()->isEnabled());
}

TEST_F(SourceViewWindowTest, AnEditIsSavedWithLfAndLeavingAsksFirst)
{
    ShowSource("/about.html");
    edit().moveCursor(QTextCursor::End);
    edit().setFocus();
    QTest::keyClicks(&edit(), "<p>new</p>");
    EXPECT_TRUE(view().saveAction()->isEnabled());
    view().saveAction()->trigger();
    EXPECT_EQ(Read(site + "/about.html"), CollapseLineBreaks(kAbout) + "<p>new</p>");
    EXPECT_FALSE(edit().IsModified());

    // Leaving with edits: No drops them and the page is shown again.
    QTest::keyClicks(&edit(), "<p>dropped</p>");
    box.answers = {kIdNo};
    ClickTab(kViewScanParameters);
    ASSERT_FALSE(box.texts.empty());
    EXPECT_EQ(box.texts.back(), "Do you want to save the changes to " + site + "/about.html?\n");
    EXPECT_EQ(Read(site + "/about.html"), CollapseLineBreaks(kAbout) + "<p>new</p>");
    EXPECT_FALSE(edit().IsModified());
    EXPECT_EQ(window->tabs()->tabBar()->currentIndex(), kViewScanParameters);
}

TEST_F(SourceViewWindowTest, AFailedSaveKeepsTheEditsAndThePage)
{
    ShowSource("/about.html");
    edit().setFocus();
    QTest::keyClicks(&edit(), "kept");
    // The page's folder goes away under the program.
    fs::remove_all(site);
    box.answers = {kIdYes};
    ClickTab(kViewScanParameters);
    EXPECT_TRUE(edit().IsModified());
    EXPECT_NE(edit().StreamOutText().find("kept"), std::string::npos);
    EXPECT_EQ(window->tabs()->tabBar()->currentIndex(), kViewSource);
    ASSERT_GE(box.texts.size(), 2u);
    EXPECT_NE(box.texts.back().find("about.html"), std::string::npos) << box.texts.back();
}

TEST_F(SourceViewWindowTest, ShowSelectionBringsTheMatchsLineToTheTop)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    Write("/about.html", text);
    ShowSource("/about.html");
    const int start = edit().document()->findBlockByNumber(120).position() + 2;
    edit().ShowSelection(start, start + 3);
    EXPECT_EQ(edit().FirstVisibleLine(), 120);
    EXPECT_EQ(edit().textCursor().selectedText(), "ne ");
    edit().ReplaceSelection("NEW");
    EXPECT_EQ(edit().textCursor().selectedText(), "NEW");
    EXPECT_TRUE(edit().IsModified());
}

TEST_F(SourceViewWindowTest, TheHoverPopupNamesTheTitleAndTheTarget)
{
    ShowSource("/about.html");
    const int at = edit().toPlainText().indexOf("index.html") + 2;
    QTextCursor cursor(edit().document());
    cursor.setPosition(at);
    const QPoint point = edit().cursorRect(cursor).center();
    edit().ShowPopupAt(point);
    ASSERT_TRUE(edit().trackingWindow()->isVisible());
    EXPECT_EQ(edit().trackingWindow()->Text().toStdString(), "Home page\n" + site + "/index.html");
    EXPECT_GT(edit().trackingWindow()->width(), edit().trackingWindow()->fontMetrics().horizontalAdvance("Home"));
}

TEST_F(SourceViewWindowTest, AFileDroppedFromTheTreeBecomesMarkup)
{
    ShowSource("/about.html");
    engine().properties.m_nFileType = 3;
    ASSERT_TRUE(edit().DropFile(site + "/docs/logo.gif", 0));
    EXPECT_EQ(edit().StreamOutText().rfind("<IMG src = \"docs/logo.gif\" alt = \"docs/logo.gif\">\n", 0), 0u);
    // Onto a link: no markup; the link changes only as the Replace Links
    // question answers (on the real site in SourceViewDropRealTest), and
    // without an answer it stays.
    const int link = edit().toPlainText().indexOf("team.html") + 1;
    engine().properties.m_nFileType = 1;
    edit().DropFile(site + "/docs/people.html", link);
    EXPECT_NE(edit().StreamOutText().find("team.html"), std::string::npos);
    EXPECT_EQ(edit().StreamOutText().find("docs/people.html"), std::string::npos);
}

TEST_F(SourceViewWindowTest, ATooLargePageIsCutWithTheMessage)
{
    Write("/about.html", std::string(kSourceTextLimit + 10, 'x'));
    ShowSource("/about.html");
    EXPECT_EQ(edit().toPlainText().size(), static_cast<qsizetype>(kSourceTextLimit));
    ASSERT_FALSE(box.texts.empty());
    EXPECT_EQ(box.texts.front(), SourceTooLargeMessage(kSourceTextLimit));
}

}  // namespace
}  // namespace kirva::desktop
