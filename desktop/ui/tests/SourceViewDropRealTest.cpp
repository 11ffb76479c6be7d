// A file dragged from the site tree and dropped on a link of the Source View,
// on the example site scanned by the real program: the real Replace Links
// window asks, and each of its answers rewrites the pages it names.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/files/LinkFixDialogs.h"
#include "desktop/ui/FileOpsDialogs.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/SourceView.h"
#include "ExampleSiteMap.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SourceViewDropRealTest : public testing::ExampleSiteTest
{
protected:
    void SetUp() override
    {
        ExampleSiteTest::SetUp();
        fileOps.replaceLinks = &replaceLinks;
        fileOps.unableToRead = &unableToRead;
    }
    // The page open in the Source View tab of the real window.
    void Open(ui::CMainFrameWindow& window, KVTLDoc& doc, const std::string& page)
    {
        ASSERT_NO_FATAL_FAILURE(OpenMap(doc, example.map));
        doc.RefreshParametersFromEngine();
        ASSERT_EQ(doc.SiteKind(), 2);
        window.SetDocument(doc);
        window.resize(1000, 700);
        window.show();
        window.UpdateAllViews(kHintAll);
        doc.SetSelectedNode(WideToAnsi(doc.NodeKeyOf(AnsiToWide("file://" + example.site + "/" + page))));
        window.ShowTab(kViewSource);
        window.UpdateAllViews(kHintAll);
        QCoreApplication::processEvents();
        ASSERT_FALSE(window.sourceView()->edit().IsReadOnly());
    }
    // The Replace Links window, answered with an option once it shows; what it said is kept.
    void AnswerWith(int option)
    {
        QObject::connect(&answer, &QTimer::timeout, [this, option] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->findChild<QRadioButton*>(QString::number(CReplaceLinksDlg::kIdCurrent)))
                return;
            answer.stop();
            caption = modal->findChild<QLabel*>(QString::number(CReplaceLinksDlg::kIdCaption))->text();
            modal->findChild<QRadioButton*>(QString::number(option))->click();
            count = modal->findChild<QLabel*>(QString::number(CReplaceLinksDlg::kIdCount))->text();
            siteEnabled = modal->findChild<QRadioButton*>(QString::number(CReplaceLinksDlg::kIdSite))->isEnabled();
            modal->findChild<QPushButton*>(QString::number(CReplaceLinksDlg::kIdOk))->click();
        });
        answer.start(20);
    }
    // A drag from the tree released on the first character of `link` in the editor.
    void DropOn(ui::CHTMLEditCtl& edit, const QString& link, const std::string& file)
    {
        const int at = edit.toPlainText().indexOf(link);
        ASSERT_GE(at, 0);
        QTextCursor cursor(edit.document());
        cursor.setPosition(at + 1);
        const QPoint point = edit.cursorRect(cursor).center();
        QMimeData data;
        data.setData("application/x-kirva-tree-items", QString::fromStdString(file).toUtf8());
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &drop);
        QCoreApplication::processEvents();
    }
    void Close(ui::CMainFrameWindow& window, KVTLDoc& doc)
    {
        answer.stop();
        window.DetachDocument();
        EXPECT_TRUE(doc.CloseScanner());
    }

    ui::QtReplaceLinks replaceLinks{nullptr};
    ui::QtUnableToRead unableToRead{nullptr};
    QTimer answer;
    QString caption, count;
    bool siteEnabled = false;
};

TEST_F(SourceViewDropRealTest, TheCurrentLinkIsReplacedInTheEditorAndSaved)
{
    KVTLDoc doc(ports);
    ui::CMainFrameWindow window;
    ASSERT_NO_FATAL_FAILURE(Open(window, doc, "about.html"));
    ui::CHTMLEditCtl& edit = window.sourceView()->edit();
    AnswerWith(CReplaceLinksDlg::kIdCurrent);
    ASSERT_NO_FATAL_FAILURE(DropOn(edit, "team.html", example.site + "/news.html"));
    EXPECT_EQ(caption, "You are about to replace links to team.html with links to news.html.");
    EXPECT_EQ(count, "1 link in 1 file will be affected by this operation.");
    const std::string about = Read(example.site + "/about.html");
    EXPECT_EQ(about.find("team.html"), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"news.html\""), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"index.html\""), std::string::npos) << "the other links stay";
    EXPECT_FALSE(edit.IsModified());
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    Close(window, doc);
}

TEST_F(SourceViewDropRealTest, TheLinksOfThePageFileAreReplaced)
{
    KVTLDoc doc(ports);
    ui::CMainFrameWindow window;
    ASSERT_NO_FATAL_FAILURE(Open(window, doc, "about.html"));
    AnswerWith(CReplaceLinksDlg::kIdPage);
    ASSERT_NO_FATAL_FAILURE(DropOn(window.sourceView()->edit(), "team.html", example.site + "/docs/faq.html"));
    const std::string about = Read(example.site + "/about.html");
    EXPECT_EQ(about.find("team.html"), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"docs/faq.html\""), std::string::npos) << about;
    EXPECT_TRUE(Logged(L"CHTMLEditCtl::OnDropFiles() File Replacer replaces links in file: " +
                       AnsiToWide(example.site) + L"/about.html"));
    Close(window, doc);
}

TEST_F(SourceViewDropRealTest, TheLinkIsRepairedAcrossTheSite)
{
    KVTLDoc doc(ports);
    ui::CMainFrameWindow window;
    ASSERT_NO_FATAL_FAILURE(Open(window, doc, "about.html"));
    AnswerWith(CReplaceLinksDlg::kIdSite);
    // Three pages link to index.html: about, news and docs/guide.
    ASSERT_NO_FATAL_FAILURE(DropOn(window.sourceView()->edit(), "index.html", example.site + "/news.html"));
    EXPECT_TRUE(siteEnabled);
    EXPECT_EQ(count, "3 links in 3 files will be affected by this operation.");
    EXPECT_NE(Read(example.site + "/about.html").find("href=\"news.html\""), std::string::npos);
    EXPECT_NE(Read(example.site + "/docs/guide.html").find("href=\"../news.html\""), std::string::npos)
        << Read(example.site + "/docs/guide.html");
    EXPECT_EQ(Read(example.site + "/docs/guide.html").find("index.html"), std::string::npos);
    Close(window, doc);
}

}  // namespace
}  // namespace kirva::desktop
#endif
