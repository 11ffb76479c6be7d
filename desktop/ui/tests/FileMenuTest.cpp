// The Edit, File and Tools menus' file commands in the main window, on the
// real engine with a site map of a copy of the example site: each command
// reaches the document's run and its real dialog, answered as a user would.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/VantrelApp.h"
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/FileOpsDialogs.h"
#include "desktop/ui/FixLinkDialog.h"
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/Views.h"
#include "RealEngineSupport.h"
#include "FrameTestSupport.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileMenuTest : public testing::RealEngineTest
{
protected:
    void SetUp() override
    {
        RealEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        testing::OffscreenApplication();
        const std::string home = std::getenv("KIRVA_HOME");
        site = home + "/site";
        std::filesystem::copy(KIRVA_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
        // A page no other page links to.
        std::ofstream(site + "/lonely.html") << "<html><body>alone</body></html>";
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
        const std::string settings = home + "/copy.xprm";
        testing::WriteExampleSettings(site, home + "/reports", settings);
        const std::string map = home + "/site.xkvt";
        kirva::testing::WaitForExit(
            kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map}), 120s);
        ASSERT_TRUE(std::filesystem::exists(map));

        window = std::make_unique<ui::CMainFrameWindow>(&launcher);
        lenvix = std::make_unique<ui::QtLenvix>(window.get());
        undo = std::make_unique<ui::QtConfirmUndo>(window.get());
        replace = std::make_unique<ui::QtConfirmReplace>(window.get());
        orphans = std::make_unique<ui::QtManageOrphans>(window.get());
        deploy = std::make_unique<ui::QtDeploy>(window.get());
        fileOps.lenvix = lenvix.get();
        fileOps.confirmUndo = undo.get();
        fileOps.confirmReplace = replace.get();
        fileOps.orphans = orphans.get();
        fileOps.deploy = deploy.get();
        fixLink = std::make_unique<ui::QtFixLink>(window.get());
        fileOps.fixLink = fixLink.get();
        DocumentPorts ports{&box, &exit, &poster, &adaptors};
        ports.fileOps = &fileOps;
        app = std::make_unique<KVTLApp>(ports, FramePorts{&box, &launcher, window.get(), &exit});
        ASSERT_EQ(app->InitInstance({"/nodialog"}), StartupResult::Run);
        KVTLDoc& doc = app->document();
        ASSERT_TRUE(doc.OnOpenDocument(settings));
        // The program set its engine up: the map opens on it.
        ASSERT_NO_FATAL_FAILURE(OpenMap(doc, map, false));
        doc.SetNoGui(false);
        deploySite = std::make_unique<ui::DocumentDeploySite>(app->document());
        deploy->SetSite(deploySite.get());
        window->SetDocument(app->document());
        window->SetFrame(app->frame());
        window->resize(1000, 700);
        window->show();
        window->UpdateAllViews(kHintAll);
        // Whatever modal window a command opens is answered by `answer`.
        QObject::connect(&answering, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && answer)
                answer(modal);
        });
        answering.start(20);
        // The engine's events reach the document as in the program.
        poster.queue.clear();
        QObject::connect(&events, &QTimer::timeout, [this] {
            app->document().DeliverEngineEvents();
            while (!poster.queue.empty()) {
                auto message = std::move(poster.queue.front());
                poster.queue.pop_front();
                app->frame()->OnMessage(message.id, std::move(message.text));
            }
        });
        events.start(20);
    }
    void TearDown() override
    {
        answering.stop();
        events.stop();
        if (window)
            window->DetachDocument();
        if (app)
            app->document().CloseScanner();
        app.reset();
        window.reset();
        RealEngineTest::TearDown();
    }

    // Clicks the item of `name` in the tree (fetching its folder) and gives the tree the focus.
    void Select(const std::string& path)
    {
        window->tree().ExpandAll();
        TreeItem* item = nullptr;
        std::string shown;
        std::function<void(TreeItem&)> find = [&](TreeItem& at) {
            const std::string local = window->fileCommands().PathOf(at);
            if (local == path)
                item = &at;
            shown += local + "\n";
            for (auto& child : at.children)
                find(*child);
        };
        for (const auto& root : window->tree().Roots())
            find(*root);
        ASSERT_NE(item, nullptr) << path << " among\n" << shown;
        window->tree().OnLButtonDown(item, false, false);
        window->tree().OnLButtonUp(item);
        window->activateWindow();
        window->fileViewBar()->GetTreeView()->setFocus();
        QApplication::processEvents();
        window->UpdateCommands();
    }
    // Runs a menu command the way its menu item does.
    void Trigger(int id)
    {
        QAction* action = window->Action(id);
        ASSERT_NE(action, nullptr);
        const DocumentState state = window->State();
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString() << " status " << state.status << " kind "
                                         << state.siteKind << " view " << state.activeView << " selected "
                                         << state.treeSelectedCount;
        action->trigger();
    }
    // The engine rechecks what a run changed; the frame waits for its answer.
    void WaitForTheEngine()
    {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (app->frame()->GetOperationState() != 0 && std::chrono::steady_clock::now() < until)
            QTest::qWait(20);
        ASSERT_EQ(app->frame()->GetOperationState(), 0);
    }
    static void Click(QWidget* window, int id)
    {
        if (auto* button = window->findChild<QPushButton*>(QString::number(id)))
            button->click();
    }

    std::string site;
    testing::RecordingLauncher launcher;
    FileOpsPorts fileOps;
    std::unique_ptr<ui::CMainFrameWindow> window;
    std::unique_ptr<ui::QtLenvix> lenvix;
    std::unique_ptr<ui::QtConfirmUndo> undo;
    std::unique_ptr<ui::QtConfirmReplace> replace;
    std::unique_ptr<ui::QtManageOrphans> orphans;
    std::unique_ptr<ui::QtDeploy> deploy;
    std::unique_ptr<ui::QtFixLink> fixLink;
    std::unique_ptr<ui::DocumentDeploySite> deploySite;
    std::unique_ptr<KVTLApp> app;
    QTimer answering;
    QTimer events;
    std::function<void(QWidget*)> answer;
};

TEST_F(FileMenuTest, RenameFromTheEditMenuRepairsTheLinksAndUndoTakesItBack)
{
    ASSERT_NO_FATAL_FAILURE(Select(site + "/about.html"));
    EXPECT_EQ(window->Action(kCmdDelete)->text().toStdString(), "Delete about.html");
    std::vector<std::string> asked;
    answer = [&](QWidget* modal) {
        asked.push_back(modal->windowTitle().toStdString());
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            input->setTextValue("about-us.html");
            input->accept();
        } else if (auto* message = modal->findChild<QLabel*>(QString::number(CLenvixDlg::kIdMessage))) {
            asked.back() += ": " + message->text().toStdString();
            Click(modal, CLenvixDlg::kIdOk);
        } else {
            Click(modal, CConfirmUndoDlg::kIdYes);
        }
    };
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdRename));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Rename");
    EXPECT_NE(asked[1].find("KIRVA Vantrel Lenvix: "), std::string::npos);
    EXPECT_NE(asked[1].find(" links, in 2 files, will be affected"), std::string::npos) << asked[1];
    EXPECT_TRUE(std::filesystem::exists(site + "/about-us.html"));
    EXPECT_FALSE(std::filesystem::exists(site + "/about.html"));
    EXPECT_NE(Read(site + "/index.html").find("href=\"about-us.html\""), std::string::npos);
    EXPECT_NE(Read(site + "/docs/faq.html").find("href=\"../about-us.html\""), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(WaitForTheEngine());
    window->UpdateCommands();
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdUndo));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], "Confirm Undo");
    EXPECT_TRUE(std::filesystem::exists(site + "/about.html"));
    EXPECT_FALSE(std::filesystem::exists(site + "/about-us.html"));
    EXPECT_NE(Read(site + "/index.html").find("href=\"about.html\""), std::string::npos) << Read(site + "/index.html");
    EXPECT_NE(Read(site + "/docs/faq.html").find("href=\"../about.html\""), std::string::npos);
}

TEST_F(FileMenuTest, CopyAndPasteIntoAFolderThenDeleteTheCopy)
{
    ASSERT_NO_FATAL_FAILURE(Select(site + "/news.html"));
    answer = [&](QWidget* modal) { Click(modal, CLenvixDlg::kIdOk); };
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdCopy));
    ASSERT_NO_FATAL_FAILURE(Select(site + "/docs"));
    EXPECT_EQ(window->Action(kCmdPaste)->text().toStdString(), "Paste news.html");
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdPaste));
    EXPECT_TRUE(std::filesystem::exists(site + "/docs/news.html"));
    EXPECT_TRUE(std::filesystem::exists(site + "/news.html"));

    ASSERT_NO_FATAL_FAILURE(WaitForTheEngine());
    ASSERT_NO_FATAL_FAILURE(Select(site + "/docs/news.html"));
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdDelete));
    EXPECT_FALSE(std::filesystem::exists(site + "/docs/news.html"));
    EXPECT_TRUE(std::filesystem::exists(site + "/news.html"));
}

TEST_F(FileMenuTest, CutAndPasteMovesAPageAndRepairsTheLinksToIt)
{
    ASSERT_NO_FATAL_FAILURE(Select(site + "/docs/guide.html"));
    answer = [&](QWidget* modal) { Click(modal, CLenvixDlg::kIdOk); };
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdCut));
    ASSERT_NO_FATAL_FAILURE(Select(site + "/index.html"));
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdPaste));
    EXPECT_TRUE(std::filesystem::exists(site + "/guide.html"));
    EXPECT_FALSE(std::filesystem::exists(site + "/docs/guide.html"));
    EXPECT_NE(Read(site + "/index.html").find("href=\"guide.html\""), std::string::npos) << Read(site + "/index.html");
    // What was moved is no longer there to paste.
    window->UpdateCommands();
    EXPECT_FALSE(window->Action(kCmdPaste)->isEnabled());
}

TEST_F(FileMenuTest, FixLinkPointsTheLinksToTheSelectedPageElsewhere)
{
    ASSERT_NO_FATAL_FAILURE(Select(site + "/about.html"));
    std::string shown;
    answer = [&](QWidget* modal) {
        if (auto* edit = modal->findChild<QLineEdit*>(QString::number(CFixLinkDlg::kIdUrl))) {
            shown = edit->text().toStdString();
            edit->setText(QString::fromStdString(site + "/news.html"));
            Click(modal, CFixLinkDlg::kIdOk);
        }
    };
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdFixLink));
    EXPECT_EQ(shown, site + "/about.html");
    const std::string index = Read(site + "/index.html");
    EXPECT_EQ(index.find("href=\"about.html\""), std::string::npos) << index;
    EXPECT_NE(Read(site + "/docs/faq.html").find("href=\"../news.html\""), std::string::npos);
}

TEST_F(FileMenuTest, ManageOrphansAdoptsAllAndDeployShowsWhatItWouldSend)
{
    std::vector<std::string> left;
    answer = [&](QWidget* modal) {
        if (auto* view = modal->findChild<QListView*>(QString::number(CManageOrphansDlg::kIdDisplayed))) {
            for (int row = 0; row < view->model()->rowCount(); ++row)
                left.push_back(view->model()->index(row, 0).data().toString().toStdString());
            Click(modal, CManageOrphansDlg::kIdAddAll);
            Click(modal, CManageOrphansDlg::kIdApply);
        }
    };
    window->UpdateCommands();
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdManageOrphans));
    ASSERT_FALSE(left.empty());
    EXPECT_NE(std::find_if(left.begin(), left.end(),
                           [](const std::string& path) { return path.find("lonely.html") != std::string::npos; }),
              left.end());
    EXPECT_EQ(app->document().OrphansToIgnore(), left);

    app->document().MarkForDeployment(site + "/index.html", true);
    app->document().MarkForDeployment(site + "/news.html", true);
    std::string count, server;
    bool okEnabled = true;
    answer = [&](QWidget* modal) {
        if (auto* label = modal->findChild<QLabel*>(QString::number(CDeployDlg::kIdCount)))
            count = label->text().toStdString();
        if (auto* text = modal->findChild<QPlainTextEdit*>(QString::number(CDeployDlg::kIdServer)))
            server = text->toPlainText().toStdString();
        if (auto* ok = modal->findChild<QPushButton*>(QString::number(CDeployDlg::kIdOk)))
            okEnabled = ok->isEnabled();
        Click(modal, CDeployDlg::kIdCancel);
    };
    window->UpdateCommands();
    ASSERT_NO_FATAL_FAILURE(Trigger(kCmdDeploySite));
    EXPECT_EQ(count, "You have selected 2 files for deployment.");
    EXPECT_EQ(server, CDeployDlg::kNoSite);
    EXPECT_FALSE(okEnabled);
    // Cancel sent nothing: the marks stay.
    EXPECT_EQ(app->document().DeploymentMarks().size(), 2u);
}

}  // namespace
}  // namespace kirva::desktop
#endif
