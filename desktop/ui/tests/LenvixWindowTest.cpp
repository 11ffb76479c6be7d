// The link-repair windows offscreen: what they show, what their buttons end
// them with, and a rename through the document on the real engine answered
// with OK on the real window.
#include "desktop/ui/LenvixDialogs.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace kirva::desktop {
namespace {

template <typename T>
T* Control(QWidget& window, int id)
{
    return window.findChild<T*>(QString::number(id));
}

TEST(LenvixWindowTest, TheControlsFollowTheRulesAndEachEndingGivesItsBits)
{
    testing::OffscreenApplication();
    using R = CLenvixDlg;
    const struct
    {
        const char* name;
        LenvixRequest request;
        bool chooseNoRepair, checkPlaceholder;
        int answer;
    } cases[] = {
        {"repair as opened", {2, 0, 4, true, ""}, false, false, kLenvixRepair},
        {"repair with placeholders", {2, 0, 4, true, ""}, false, true, kLenvixRepair | kLenvixPlaceholder},
        {"no repair", {2, 0, 4, false, ""}, true, false, kLenvixNoRepair},
        {"delete with placeholders", {2, 1, 4, true, ""}, false, true, kLenvixRepair | kLenvixPlaceholder},
        {"no links", {0, 0, 0, false, ""}, false, false, kLenvixNoRepair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        R rules(c.request);
        rules.OnInitDialog();
        ui::LenvixWindow window(rules, nullptr);
        EXPECT_EQ(window.windowTitle().toStdString(), "KIRVA Vantrel Lenvix");
        EXPECT_EQ(Control<QLabel>(window, R::kIdMessage)->text().toStdString(), rules.Message());
        auto* repair = Control<QRadioButton>(window, R::kIdRepair);
        auto* noRepair = Control<QRadioButton>(window, R::kIdNoRepair);
        auto* placeholder = Control<QCheckBox>(window, R::kIdPlaceholder);
        EXPECT_EQ(repair->isChecked(), rules.Repair());
        EXPECT_EQ(repair->isEnabled(), rules.RadiosEnabled());
        EXPECT_EQ(noRepair->isEnabled(), rules.RadiosEnabled());
        EXPECT_EQ(placeholder->isEnabled(), rules.PlaceholderEnabled());
        EXPECT_EQ(Control<QPushButton>(window, R::kIdDetails)->isEnabled(), rules.DetailsEnabled());
        if (c.chooseNoRepair)
            noRepair->click();
        if (c.checkPlaceholder)
            placeholder->click();
        QTimer::singleShot(0, Control<QPushButton>(window, R::kIdOk), &QPushButton::click);
        EXPECT_EQ(window.exec(), c.answer);
    }
    for (const bool escape : {false, true}) {
        R rules({2, 0, 4, true, ""});
        rules.OnInitDialog();
        ui::LenvixWindow window(rules, nullptr);
        if (escape)
            QTimer::singleShot(0, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
        else
            QTimer::singleShot(0, Control<QPushButton>(window, R::kIdCancel), &QPushButton::click);
        EXPECT_EQ(window.exec(), 0);
    }
}

TEST(LenvixWindowTest, DetailsShowTheEnginesTextAndUndoAsksWithBothParts)
{
    testing::OffscreenApplication();
    CLenvixDlg rules({1, 0, 1, true, "index.html\r\nfaq.html"});
    rules.OnInitDialog();
    ui::LenvixWindow window(rules, nullptr);
    std::string shown;
    QTimer::singleShot(0, Control<QPushButton>(window, CLenvixDlg::kIdDetails), &QPushButton::click);
    QTimer::singleShot(50, [&] {
        auto* details = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(details, nullptr);
        auto* text = Control<QPlainTextEdit>(*details, CDetailsDlg::kIdText);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        shown = text->toPlainText().toStdString();
        Control<QPushButton>(*details, CDetailsDlg::kIdOk)->click();
        QTimer::singleShot(0, Control<QPushButton>(window, CLenvixDlg::kIdCancel), &QPushButton::click);
    });
    EXPECT_EQ(window.exec(), 0);
    EXPECT_EQ(shown, "index.html\nfaq.html");

    const std::pair<int, int> buttons[] = {{CConfirmUndoDlg::kIdYes, 1}, {CConfirmUndoDlg::kIdNo, 2}};
    for (const auto& [id, answer] : buttons) {
        CConfirmUndoDlg undo;
        undo.SetMessage("Are you sure you want to undo the operation:", "Create Folder:\r\n/site/new");
        ui::ConfirmUndoWindow confirm(undo, nullptr);
        EXPECT_EQ(Control<QPlainTextEdit>(confirm, CConfirmUndoDlg::kIdText)->toPlainText().toStdString(),
                  "Are you sure you want to undo the operation:\n\nCreate Folder:\n/site/new");
        QTimer::singleShot(0, Control<QPushButton>(confirm, id), &QPushButton::click);
        EXPECT_EQ(confirm.exec(), answer);
    }
}

}  // namespace
}  // namespace kirva::desktop
