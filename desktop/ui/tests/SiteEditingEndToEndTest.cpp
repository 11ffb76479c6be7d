// The example site scanned by the real program, opened on the real engine in
// the main window: about.html in the Source View tab with its link to the
// missing team.html red, a rename from the tree answered on the real Lenvix
// window, and an edit of the renamed page saved to disk.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/SourceView.h"
#include "desktop/ui/Views.h"
#include "ExampleSiteMap.h"
#include "RealEngineSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SiteEditingEndToEndTest : public testing::ExampleSiteTest
{
};

TEST_F(SiteEditingEndToEndTest, TheExampleSitesAboutPageIsColouredEditedAndRenamed)
{
    const std::string& site = example.site;
    const std::string& map = example.map;
    // The Lenvix window is answered with OK.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* ok = modal->findChild<QPushButton*>(QString::number(CLenvixDlg::kIdOk)))
                ok->click();
    });
    answer.start(20);
    {
        KVTLDoc doc(ports);
        ASSERT_NO_FATAL_FAILURE(OpenMap(doc, map));
        // As the program does once the map is open: the site's settings from the engine.
        doc.RefreshParametersFromEngine();
        ASSERT_EQ(doc.SiteKind(), 2);
        ui::CMainFrameWindow window;
        window.SetDocument(doc);
        window.resize(1000, 700);
        window.show();
        window.UpdateAllViews(kHintAll);
        KVTTreeView& tree = window.tree();
        TreeItem* about = tree.FindItem(site + "/about.html");
        ASSERT_NE(about, nullptr);
        ui::SiteTreeWidget& widget = *window.fileViewBar()->GetTreeView();
        widget.scrollToItem(widget.WidgetItem(*about));
        QTest::mouseClick(widget.viewport(), Qt::LeftButton, Qt::NoModifier,
                          widget.visualItemRect(widget.WidgetItem(*about)).center());
        window.ShowTab(kViewSource);
        QCoreApplication::processEvents();

        ui::CHTMLEditCtl& edit = window.sourceView()->edit();
        const std::string text = edit.StreamOutText();
        ASSERT_NE(text.find("team.html"), std::string::npos) << text;
        EXPECT_FALSE(edit.IsReadOnly());
        QTextCursor cursor(edit.document());
        cursor.setPosition(edit.toPlainText().indexOf("team.html") + 1);
        EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(255, 0, 0));
        EXPECT_TRUE(cursor.charFormat().fontUnderline());
        cursor.setPosition(edit.toPlainText().indexOf("index.html") + 1);
        EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 128, 0));

        // F2 in the tree: the real run renames the page and repairs the links to it.
        widget.setFocus();
        QTest::keyClick(&widget, Qt::Key_F2);
        QLineEdit* editor = widget.labelEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText("about-us.html");
        QTest::keyClick(editor, Qt::Key_Return);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(std::filesystem::exists(site + "/about-us.html"))
            << (box.texts.empty() ? std::string() : box.texts.back());
        EXPECT_FALSE(std::filesystem::exists(site + "/about.html"));
        EXPECT_NE(Read(site + "/index.html").find("href=\"about-us.html\""), std::string::npos);
        TreeItem* renamed = tree.FindItem(site + "/about-us.html");
        ASSERT_NE(renamed, nullptr);
        EXPECT_EQ(renamed->label, "about-us.html");
        // The renamed page in the Source View tab, edited and saved.
        EXPECT_EQ(doc.GetSelectedNode(), renamed->data->url);
        window.UpdateAllViews(6);
        ASSERT_NE(edit.StreamOutText().find("team.html"), std::string::npos);
        edit.moveCursor(QTextCursor::End);
        edit.setFocus();
        QTest::keyClicks(&edit, "<!-- edited -->");
        window.sourceView()->saveAction()->trigger();
        EXPECT_NE(Read(site + "/about-us.html").find("<!-- edited -->"), std::string::npos);
        EXPECT_FALSE(edit.IsModified());

        window.DetachDocument();
        EXPECT_TRUE(doc.CloseScanner());
    }
    answer.stop();
}

}  // namespace
}  // namespace kirva::desktop
#endif
