// The Fix Link window offscreen: OK on an empty URL says why and keeps the
// window open; a URL typed in is what the caller gets.
#include "desktop/ui/FixLinkDialog.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace kirva::desktop {
namespace {

TEST(FixLinkWindowTest, AnEmptyUrlIsRefusedThenATypedOneIsTaken)
{
    testing::OffscreenApplication();
    std::string refused;
    bool keptOpen = false;
    QTimer::singleShot(0, [&] {
        auto* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        auto* edit = window->findChild<QLineEdit*>(QString::number(CFixLinkDlg::kIdUrl));
        auto* ok = window->findChild<QPushButton*>(QString::number(CFixLinkDlg::kIdOk));
        ASSERT_TRUE(edit && ok);
        edit->clear();
        // The refusal is modal too: read it and close it from inside.
        QTimer::singleShot(0, [&, window, edit, ok] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refused = box->text().toStdString();
                box->accept();
            }
            QTimer::singleShot(0, [&, window, edit, ok] {
                keptOpen = window->isVisible();
                edit->setText("docs/faq.html");
                ok->click();
            });
        });
        ok->click();
    });
    std::string url = "docs/faq.htm";
    EXPECT_EQ(ui::AskFixLink(nullptr, url), 1);
    EXPECT_EQ(refused, CFixLinkDlg::kEmptyUrl);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(url, "docs/faq.html");

    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()->findChild<QPushButton*>(QString::number(CFixLinkDlg::kIdCancel))->click();
    });
    EXPECT_EQ(ui::AskFixLink(nullptr, url), 2);
    EXPECT_EQ(url, "docs/faq.html");
}

}  // namespace
}  // namespace kirva::desktop
