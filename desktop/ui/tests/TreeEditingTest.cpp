// Editing a local site from the main window's tree, offscreen, on a scripted
// engine and a temporary site: the label editor, the keys, the context menu,
// cut, copy, paste, delete and drags, each through the document's runs.
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/Views.h"
#include "MainWindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kirva::desktop {
namespace {

using testing::TestEngine;
namespace fs = std::filesystem;

struct AnsweringLenvix : ILenvixDialog
{
    int Run(const LenvixRequest& r) override
    {
        requests.push_back(r);
        return kLenvixRepair;
    }
    std::vector<LenvixRequest> requests;
};

struct YesReplace : IConfirmReplaceDialog
{
    int Ask(const std::string&, const std::string&) override { return kReplaceYes; }
};

class TreeEditingTest : public testing::MainWindowFixture
{
protected:
    void BeforeTheWindowShowsTheDocument() override
    {
        fileOps.lenvix = &lenvix;
        fileOps.confirmReplace = &replace;
        site = std::string(std::getenv("KIRVA_HOME")) + "/site";
        fs::create_directories(site + "/docs/sub");
        std::ofstream(site + "/index.html") << "<a href=\"docs/faq.html\">faq</a>";
        std::ofstream(site + "/about.html") << "<p>about</p>";
        std::ofstream(site + "/docs/faq.html") << "<p>faq</p>";
        const std::wstring root = AnsiToWide(site);
        engine().AddFolder(L"", {TestEngine::Entry(L"site", root, true)});
        engine().AddFolder(root, {TestEngine::Entry(L"index.html", root + L"/index.html", false),
                                  TestEngine::Entry(L"about.html", root + L"/about.html", false),
                                  TestEngine::Entry(L"docs", root + L"/docs", true)});
        engine().AddFolder(root + L"/docs", {TestEngine::Entry(L"faq.html", root + L"/docs/faq.html", false),
                                             TestEngine::Entry(L"sub", root + L"/docs/sub", true)});
        doc().params().case_sensitive = false;
        doc().params().home_page_type = 2;
        doc().SetScanStatus(kSiteMapLoaded);
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->UpdateAllViews(kHintAll);
        QCoreApplication::processEvents();
    }
    KVTLDoc& doc() { return app->document(); }
    TestEngine& engine() { return *engines.last; }
    ui::SiteTreeWidget& widget() { return *window->fileViewBar()->GetTreeView(); }
    KVTTreeView& tree() { return window->tree(); }
    TreeItem& Item(const std::string& relative)
    {
        TreeItem* item = tree().FindItem(site + relative);
        EXPECT_NE(item, nullptr) << relative;
        return *item;
    }
    void Click(TreeItem& item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTreeWidgetItem* w = widget().WidgetItem(item);
        ASSERT_NE(w, nullptr);
        widget().scrollToItem(w);
        QTest::mouseClick(widget().viewport(), Qt::LeftButton, modifiers, widget().visualItemRect(w).center());
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&widget(), static_cast<Qt::Key>(key), modifiers);
        Settle();
    }
    // The label editor's end runs after the editor has gone.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Type(const QString& text)
    {
        QLineEdit* editor = widget().labelEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
    }
    std::vector<std::string> Labels(const TreeItem& folder)
    {
        std::vector<std::string> labels;
        for (const auto& child : folder.children)
            labels.push_back(child->label);
        return labels;
    }
    QStringList MenuTexts(TreeItem& item)
    {
        std::unique_ptr<QMenu> menu(widget().BuildContextMenu(item, 2));
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isEnabled() ? "" : " (off)");
        return texts;
    }

    AnsweringLenvix lenvix;
    YesReplace replace;
    std::string site;
};

TEST_F(TreeEditingTest, NewNamesSkipTheNamesTaken)
{
    struct Case
    {
        std::vector<std::string> existing;
        std::string folder, file;
    };
    const std::vector<Case> cases = {
        {{}, "New Folder", "newfile.html"},
        {{"New Folder", "newfile.html"}, "New Folder (1)", "newfile0.html"},
        {{"New Folder", "New Folder (1)", "newfile.html", "newfile0.html"}, "New Folder (2)", "newfile1.html"},
    };
    for (const Case& c : cases) {
        const std::string folder = site + "/names" + std::to_string(c.existing.size());
        fs::create_directories(folder);
        for (const std::string& name : c.existing)
            std::ofstream(folder + "/" + name) << "x";
        EXPECT_EQ(KVTTreeView::NewFolderName(folder), c.folder);
        EXPECT_EQ(KVTTreeView::NewFileName(folder), c.file);
    }
}

TEST_F(TreeEditingTest, F2RenamesTheFileOnDiskAndTheItem)
{
    Click(Item("/about.html"));
    Key(Qt::Key_F2);
    ASSERT_NE(widget().labelEditor(), nullptr);
    EXPECT_EQ(widget().labelEditor()->text(), "about.html");
    Type("team.html");
    EXPECT_TRUE(fs::exists(site + "/team.html"));
    EXPECT_FALSE(fs::exists(site + "/about.html"));
    TreeItem& renamed = Item("/team.html");
    EXPECT_EQ(renamed.label, "team.html");
    EXPECT_TRUE(renamed.selected);
    EXPECT_EQ(widget().WidgetItem(renamed)->text(0), "team.html");
    EXPECT_EQ(doc().GetSelectedNode(), site + "/team.html");
    ASSERT_EQ(engine().plans.size(), 1u);
    EXPECT_NE(engine().plans[0].second.find(L"team.html"), std::wstring::npos);
}

TEST_F(TreeEditingTest, TheSameNameDoesNothingAndAnInvalidOneReopensTheEditor)
{
    Click(Item("/about.html"));
    Key(Qt::Key_F2);
    Type("about.html");
    EXPECT_TRUE(engine().plans.empty());
    EXPECT_TRUE(box.texts.empty());
    for (const char* bad : {"a:b.html", "a/b.html", "a\"b.html", "a*b.html"}) {
        box.texts.clear();
        Key(Qt::Key_F2);
        Type(bad);
        ASSERT_EQ(box.texts.size(), 1u) << bad;
        EXPECT_EQ(box.texts[0], kInvalidNameText);
        ASSERT_NE(widget().labelEditor(), nullptr) << "the editor opens again";
        QTest::keyClick(widget().labelEditor(), Qt::Key_Escape);
        Settle();
    }
    EXPECT_TRUE(engine().plans.empty());
    EXPECT_TRUE(fs::exists(site + "/about.html"));
}

TEST_F(TreeEditingTest, DeleteRemovesTheFileAndItsItemAndSelectsTheRoot)
{
    Click(Item("/about.html"));
    Key(Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(site + "/about.html"));
    EXPECT_EQ(tree().FindItem(site + "/about.html"), nullptr);
    EXPECT_TRUE(tree().Root()->selected);
    EXPECT_EQ(lenvix.requests.size(), 1u);
}

TEST_F(TreeEditingTest, CutAndPasteMovesCopyAndPasteKeepsTheSource)
{
    Click(Item("/about.html"));
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(Item("/about.html").cut);
    Click(Item("/docs"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(site + "/docs/about.html"));
    EXPECT_FALSE(fs::exists(site + "/about.html"));
    EXPECT_EQ(Labels(Item("/docs")), (std::vector<std::string>{"sub", "about.html", "faq.html"}));
    EXPECT_EQ(Labels(*tree().Root()), (std::vector<std::string>{"docs", "index.html"}));

    Click(Item("/index.html"));
    Key(Qt::Key_C, Qt::ControlModifier);
    Click(Item("/docs/sub"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(site + "/docs/sub/index.html"));
    EXPECT_TRUE(fs::exists(site + "/index.html"));
    EXPECT_EQ(Labels(Item("/docs/sub")), (std::vector<std::string>{"index.html"}));
    EXPECT_NE(tree().FindItem(site + "/index.html"), nullptr);
}

TEST_F(TreeEditingTest, AFolderNeverGoesIntoItselfOrItsOwnFolders)
{
    Click(Item("/docs"));
    TreeItem& sub = Item("/docs/sub");
    TreeItem& docs = Item("/docs");
    for (bool copy : {false, true}) {
        EXPECT_FALSE(tree().CanDropOn(sub, copy));
        EXPECT_FALSE(tree().CanDropOn(docs, copy));
        EXPECT_FALSE(tree().DropOn(sub, copy));
    }
    Key(Qt::Key_C, Qt::ControlModifier);
    Click(sub);
    Key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_FALSE(fs::exists(site + "/docs/sub/docs"));
    EXPECT_TRUE(engine().plans.empty());
    // Another folder is a target.
    EXPECT_TRUE(tree().CanDropOn(*tree().Root(), false));
}

TEST_F(TreeEditingTest, DragRefusalsAndADropThatMoves)
{
    EXPECT_FALSE(tree().CanDragItem(*tree().Root()));
    Click(Item("/about.html"));
    EXPECT_TRUE(tree().CanDragItem(Item("/about.html")));
    EXPECT_TRUE(tree().DropOn(Item("/docs"), false));
    EXPECT_TRUE(fs::exists(site + "/docs/about.html"));
    EXPECT_FALSE(fs::exists(site + "/about.html"));
    // A web site's items stay where they are.
    doc().params().home_page_type = 1;
    EXPECT_FALSE(tree().CanDragItem(Item("/index.html")));
    EXPECT_FALSE(tree().CanDropOn(Item("/docs"), false));
}

TEST_F(TreeEditingTest, CopyPathPutsOneLinePerItemEndedByCrLf)
{
    Click(Item("/about.html"));
    Click(Item("/index.html"), Qt::ControlModifier);
    ASSERT_EQ(tree().Selection().size(), 2u);
    widget().RunCommand(kTreeCopyPath);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              site + "/about.html\r\n" + site + "/index.html\r\n");
}

TEST_F(TreeEditingTest, TheMenusOfALocalFileAFolderAndAWebSite)
{
    Click(Item("/about.html"));
    EXPECT_EQ(MenuTexts(Item("/about.html")),
              QStringList({"Undo (off)", "Recheck &Link (off)", "Source View", "Browser View", "&Open With",
                           "Copy Path", "Add Sentrels", "Enter a Defect (off)", "Corvisk", "Mark for Deployment",
                           "Clear Deployment Mark (off)", "Deploy Site... (off)", "Cu&t", "&Copy", "&Paste (off)",
                           "&Delete", "Rename", "&Properties..."}));
    Click(Item("/docs"));
    const QStringList folder = MenuTexts(Item("/docs"));
    EXPECT_TRUE(folder.contains("Create a New Folder") && folder.contains("Create a New  HTML File"));
    EXPECT_TRUE(folder.contains("Source View (off)") && folder.contains("Recheck &Link (off)"));
    Click(*tree().Root());
    EXPECT_TRUE(MenuTexts(*tree().Root()).contains("Rename (off)"));
    doc().params().home_page_type = 1;
    Click(Item("/about.html"));
    const QStringList web = MenuTexts(Item("/about.html"));
    for (const char* gone : {"Mark for Deployment", "Deploy Site... (off)", "Cu&t", "&Copy", "&Delete", "Rename",
                             "&Properties...", "Create a New Folder"})
        EXPECT_FALSE(web.contains(gone)) << gone;
}

TEST_F(TreeEditingTest, NewFolderAndNewFileFromTheMenuOpenTheEditorOnTheProposedName)
{
    Click(Item("/docs"));
    widget().RunCommand(kTreeNewFolder);
    ASSERT_NE(widget().labelEditor(), nullptr);
    EXPECT_EQ(widget().labelEditor()->text(), "New Folder");
    Type("images");
    EXPECT_TRUE(fs::is_directory(site + "/docs/images"));
    EXPECT_EQ(Item("/docs/images").label, "images");

    Click(Item("/docs/faq.html"));
    widget().RunCommand(kTreeNewFile);
    ASSERT_NE(widget().labelEditor(), nullptr);
    EXPECT_EQ(widget().labelEditor()->text(), "newfile.html");
    // Escape keeps the proposed name.
    QTest::keyClick(widget().labelEditor(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(fs::is_regular_file(site + "/docs/newfile.html"));
    EXPECT_EQ(Labels(Item("/docs")), (std::vector<std::string>{"images", "sub", "faq.html", "newfile.html"}));
}

}  // namespace
}  // namespace kirva::desktop
