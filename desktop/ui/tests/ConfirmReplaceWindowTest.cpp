// The replace confirmation window offscreen: what it shows and what each
// button ends it with.
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kirva::desktop {
namespace {

class ConfirmReplaceWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::OffscreenApplication();
        char folder[] = "/tmp/kirva-replace-XXXXXX";
        m_folder = ::mkdtemp(folder);
        std::ofstream(m_folder + "/new.html") << "<html>new and longer</html>";
        std::ofstream(m_folder + "/page.html") << "<html>old</html>";
    }
    void TearDown() override
    {
        std::remove((m_folder + "/new.html").c_str());
        std::remove((m_folder + "/page.html").c_str());
        ::rmdir(m_folder.c_str());
    }
    std::string m_folder;
};

TEST_F(ConfirmReplaceWindowTest, ShowsBothFilesAndEachButtonEndsWithItsAnswer)
{
    CDlgConfirmReplace rules;
    rules.SetFiles(m_folder + "/new.html", m_folder + "/page.html");
    rules.OnInitDialog();
    const std::pair<int, int> buttons[] = {{CDlgConfirmReplace::kIdYes, kReplaceYes},
                                           {CDlgConfirmReplace::kIdNo, kReplaceNo},
                                           {CDlgConfirmReplace::kIdYesToAll, kReplaceYesToAll},
                                           {CDlgConfirmReplace::kIdCancel, kReplaceCancel}};
    for (const auto& [id, answer] : buttons) {
        ui::ConfirmReplaceWindow window(rules, nullptr);
        const auto text = [&](int control) {
            auto* label = window.findChild<QLabel*>(QString::number(control));
            return label ? label->text().toStdString() : std::string("(missing)");
        };
        EXPECT_EQ(text(CDlgConfirmReplace::kIdMessage), "This folder already contains a file called 'page.html'");
        EXPECT_EQ(text(CDlgConfirmReplace::kIdExistingSize), "16 bytes");
        EXPECT_EQ(text(CDlgConfirmReplace::kIdNewSize), "27 bytes");
        EXPECT_EQ(text(CDlgConfirmReplace::kIdTitle), "KIRVA Vantrel Configuration Wizard");
        auto* button = window.findChild<QPushButton*>(QString::number(id));
        ASSERT_NE(button, nullptr);
        QTimer::singleShot(0, button, &QPushButton::click);
        EXPECT_EQ(window.exec(), answer);
    }
}

}  // namespace
}  // namespace kirva::desktop
