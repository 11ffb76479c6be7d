// The FTP dialogs on real Qt widgets (offscreen): the buttons of FTP
// Information, the browse tree as shown, and FTPInfo's dialog methods as a
// caller reaches them, against the loopback FTP server.
#include "ftp/FtpInterfaces.h"
#include "ftp/FtpTableLink.h"
#include "ftp/dialogs/FtpDialogs.h"
#include "testing/FtpTestServer.h"
#include "testing/LogCapture.h"
#include "xparam/tests/QtTestSupport.h"

#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using kirva::testing::FtpTestServer;

namespace {

QApplication& App() { return xparam::testing::OffscreenApplication(); }

// Runs step on the top modal dialog once `ready` holds for it (polled), at most a few seconds.
void WhenModal(std::function<bool(QWidget&)> ready, std::function<void(QWidget&)> step)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            if (dialog)
                dialog->close();
            ADD_FAILURE() << "the dialog never got ready";
            return;
        }
        if (!dialog || !dialog->isVisible() || !ready(*dialog))
            return;
        timer->stop();
        timer->deleteLater();
        step(*dialog);
    });
    timer->start(10);
}
void WhenModal(std::function<void(QWidget&)> step)
{
    WhenModal([](QWidget&) { return true; }, std::move(step));
}

void Click(QWidget& dialog, const QString& text)
{
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

using TableLink = CFtpTableLink;

TableLink SampleLink()
{
    TableLink link;
    link.folders["/"] = {{"pub", 1, 0}, {"www", 1, 0}, {"empty", 1, 0}};
    link.folders["/pub"] = {};
    link.folders["/empty"] = {};
    link.folders["/www"] = {{"index.htm", 0, 0}, {"about.htm", 0, 0}};
    return link;
}

std::vector<std::string> ChildTexts(QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QString& text)
{
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->text(0) == text)
            return item->child(i);
    return nullptr;
}

struct Messages
{
    std::vector<std::string> shown;
    Messages()
    {
        ftp_ui::SetMessagePresenter([this](QWidget*, const std::string& text, bool) { shown.push_back(text); });
    }
    ~Messages() { ftp_ui::SetMessagePresenter(nullptr); }
};

TEST(FtpInfoDlg, ClearClosesWithOkAndFourEmptyTexts)
{
    App();
    TableLink link = SampleLink();
    CFtpInfoModel info{"ftp.example", "me", "secret", "/www/index.htm"};
    CFtpInfoDlg dialog(info, link);
    WhenModal([](QWidget& d) { Click(d, "&Clear"); });
    EXPECT_EQ(dialog.run(), 1);
    EXPECT_EQ(info.server + info.userName + info.password + info.startingPath, "");
}

TEST(FtpInfoDlg, OkWithoutUserNameShowsTheMessageAndStaysOpen)
{
    App();
    Messages messages;
    TableLink link = SampleLink();
    CFtpInfoModel info{"ftp.example", "", "", ""};
    CFtpInfoDlg dialog(info, link);
    bool stillOpen = false;
    WhenModal([&](QWidget& d) {
        Click(d, "OK");
        stillOpen = d.isVisible();
        Click(d, "Cancel");
    });
    EXPECT_EQ(dialog.run(), 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(messages.shown, std::vector<std::string>{ftp_text::kInfoNoUser});
}

TEST(FtpInfoDlg, BrowseStartsAtTheFolderAndKeepsTheFileName)
{
    App();
    TableLink link = SampleLink();
    CFtpInfoModel info{"ftp.example", "me", "", "/www/index.htm"};
    CFtpInfoDlg dialog(info, link);
    std::string rootShown;
    WhenModal([&](QWidget& d) {
        // In the browse dialog: its root is /www; up to "/", choose pub, OK.
        WhenModal([](QWidget& b) {
                      auto* tree = b.findChild<QTreeWidget*>();
                      return tree && tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(0) == "/www";
                  },
                  [&](QWidget& b) {
                      auto* tree = b.findChild<QTreeWidget*>();
                      rootShown = tree->topLevelItem(0)->text(0).toStdString();
                      QTreeWidgetItem* up = ChildNamed(tree->topLevelItem(0), "..");
                      ASSERT_NE(up, nullptr);
                      emit tree->itemDoubleClicked(up, 0);
                      WhenModal([](QWidget& again) {
                                    auto* t = again.findChild<QTreeWidget*>();
                                    return t->topLevelItemCount() == 1 && t->topLevelItem(0)->text(0) == "/";
                                },
                                [](QWidget& again) {
                                    auto* t = again.findChild<QTreeWidget*>();
                                    t->setCurrentItem(ChildNamed(t->topLevelItem(0), "pub"));
                                    Click(again, "OK");
                                });
                  });
        Click(d, "&Browse...");
        Click(d, "OK");
    });
    EXPECT_EQ(dialog.run(), 1);
    EXPECT_EQ(rootShown, "/www");
    EXPECT_EQ(info.startingPath, "/pub/index.htm");
}

TEST(FtpBrowseDlg, ShowsTheWaitItemThenTheTreeWithItsImages)
{
    App();
    TableLink link = SampleLink();
    CFtpBrowseDlg dialog(link);
    dialog.model().server = "h";
    dialog.model().userName = "u";
    ASSERT_TRUE(dialog.showWithoutLoop());
    QTreeWidget* tree = dialog.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), ftp_text::kDetecting);
    for (int i = 0; i < 100 && tree->topLevelItem(0)->text(0) != "/"; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_EQ(root->text(0), "/");
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"pub", "www", "empty"}));  // no ".." at "/"
    QTreeWidgetItem* www = ChildNamed(root, "www");
    www->setExpanded(true);
    EXPECT_EQ(ChildTexts(www), (std::vector<std::string>{"index.htm", "about.htm"}));
    const QIcon page = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    EXPECT_EQ(www->child(0)->icon(0).pixmap(16).toImage(), page.pixmap(16).toImage());
    QTreeWidgetItem* empty = ChildNamed(root, "empty");
    empty->setExpanded(true);
    EXPECT_EQ(ChildTexts(empty), std::vector<std::string>{ftp_text::kNoFiles});
    dialog.close();
}

TEST(FtpBrowseDlg, MissingServerClosesAtOnce)
{
    App();
    Messages messages;
    TableLink link = SampleLink();
    CFtpBrowseDlg dialog(link);
    dialog.model().userName = "u";
    EXPECT_EQ(dialog.run(), QDialog::Rejected);
    EXPECT_EQ(messages.shown, std::vector<std::string>{ftp_text::kNoServer});
}

// FTPInfo as a caller reaches it: made through the object runtime from KSFtpInfo.
class FtpInfoObject : public ::testing::Test
{
protected:
    kirva::testing::TempHome home;
    FtpTestServer server;
    kirva::com::ComPtr<IFTPInfo> info;

    void SetUp() override
    {
        App();
        KIRVA_REQUIRE_FTP_SERVER(server);
        server.mkdir("a/b/c");
        server.writeFile("a/b/c/deep.htm", "deep");
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
        ASSERT_EQ(kirva::com::CreateInstance(ftp_identity::kInfoClassId, CLSCTX_INPROC_SERVER, info), S_OK);
    }
    // Browses from path and ends the dialog with `button` once the descent is done.
    std::string browse(const BSTR& start, const QString& button, std::string& reached, bool chooseParent = false)
    {
        WhenModal(
            [](QWidget& d) {
                auto* tree = d.findChild<QTreeWidget*>();
                return tree && tree->currentItem() && tree->currentItem()->text(0) == "c" &&
                       tree->currentItem()->childCount() == 1 && tree->currentItem()->child(0)->text(0) == "deep.htm";
            },
            [&](QWidget& d) {
                QTreeWidgetItem* at = d.findChild<QTreeWidget*>()->currentItem();
                for (; at; at = at->parent())
                    reached = at->text(0).toStdString() + (reached.empty() ? "" : "|" + reached);
                auto* tree = d.findChild<QTreeWidget*>();
                if (chooseParent)
                    tree->setCurrentItem(tree->currentItem()->parent());
                Click(d, button);
            });
        BSTR path = start;
        EXPECT_EQ(info->ShowBrowseDialog(kirva::AnsiToWide(server.hostPort()), L"anonymous", L"me@", &path), S_OK);
        return kirva::WideToAnsi(path);
    }
};

TEST_F(FtpInfoObject, BrowseDescendsToAThreeLevelStartAndCancelKeepsThePath)
{
    std::string reached;
    EXPECT_EQ(browse(L"/a/b/c/", "Cancel", reached), "/a/b/c/");
    EXPECT_EQ(reached, "/|a|b|c");
    reached.clear();
    EXPECT_EQ(browse(L"/a/b/c/", "OK", reached, true), "/a/b/");
}

TEST_F(FtpInfoObject, InfoDialogClearGivesFourEmptyValues)
{
    BSTR serverText = L"ftp.example", user = L"me", password = L"secret", path = L"/www/";
    WhenModal([](QWidget& d) { Click(d, "&Clear"); });
    EXPECT_EQ(info->ShowFtpInfoDialog(&serverText, &user, &password, &path), 1);
    EXPECT_EQ(serverText + user + password + path, L"");
}

}  // namespace
