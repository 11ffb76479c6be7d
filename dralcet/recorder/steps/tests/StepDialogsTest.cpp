// The step dialogs on Qt's offscreen platform, driven with QTest as a user
// does: typed texts, clicked options and buttons.
#include "dralcet/recorder/steps/StepDialogs.h"
#include "dralcet/recorder/steps/tests/StepTesting.h"

#include "widgets/ui/RuleWidgets.h"
#include "xparam/tests/QtTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

using namespace dralcet::recorder;
using dralcet::recorder::testing::StepTest;
using xparam::testing::FindChild;

namespace {

class StepDialogs : public StepTest
{
protected:
    void SetUp() override
    {
        xparam::testing::OffscreenApplication();
        StepTest::SetUp();
    }
    static void Click(QWidget& dialog, const char* name)
    {
        QTest::mouseClick(&FindChild<QAbstractButton>(dialog, name), Qt::LeftButton);
    }
    static void Type(QWidget& dialog, const char* name, const QString& text)
    {
        auto& edit = FindChild<QLineEdit>(dialog, name);
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        QTest::keyClicks(&edit, text);
    }
    void CheckRule(CSentrels2& dialog, DWORD id)
    {
        auto& tree = dialog.ruleTree();
        tree.expandAll();
        const auto item = tree.model().FindRuleItem(id);
        const QRect box = tree.CheckBoxRect(item);
        ASSERT_TRUE(box.isValid()) << id;
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
    }
};

}  // namespace

TEST_F(StepDialogs, DateDialogStartsOnTodayMinusZeroAndWritesTheChoice)
{
    CDateTestDlg dialog(parser.get(), ui);
    dialog.show();
    EXPECT_TRUE(FindChild<QRadioButton>(dialog, "c218").isChecked());
    EXPECT_TRUE(FindChild<QRadioButton>(dialog, "c220").isChecked());
    EXPECT_EQ(FindChild<QLineEdit>(dialog, "c223").text(), QStringLiteral("0"));
    Click(dialog, "c225");
    Click(dialog, "c221");
    Type(dialog, "c223", QStringLiteral("3"));
    Type(dialog, "c224", QStringLiteral("dd:MM:yy"));
    Click(dialog, "c214");
    EXPECT_EQ(ui.helped, std::vector<unsigned long>{139469});
    Click(dialog, "c1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Steps(), L"<test><Date><Type>bd</Type><Offset>+3d</Offset><Format>dd:MM:yy</Format></Date></test>");
}

TEST_F(StepDialogs, DateDialogDaysTextIsTakenAsTyped)
{
    CDateTestDlg dialog(parser.get(), ui);
    dialog.show();
    Type(dialog, "c223", QStringLiteral("00"));
    Click(dialog, "c1");
    EXPECT_EQ(Steps(), L"<test><Date><Type>today</Type><Offset>-00d</Offset><Format/></Date></test>");
}

TEST_F(StepDialogs, CancelWritesNothing)
{
    CDateTestDlg date(parser.get(), ui);
    date.show();
    Click(date, "c2");
    CSleepDlg sleep(parser.get());
    sleep.show();
    Type(sleep, "c250", QStringLiteral("5"));
    Click(sleep, "c2");
    EXPECT_EQ(date.result(), QDialog::Rejected);
    EXPECT_EQ(sleep.result(), QDialog::Rejected);
    EXPECT_EQ(Steps(), L"");
}

TEST_F(StepDialogs, SleepWithAnEmptyEditSleepsZeroSeconds)
{
    CSleepDlg dialog(parser.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(FindChild<QLineEdit>(dialog, "c250").hasFocus());
    Click(dialog, "c1");
    EXPECT_EQ(Steps(), L"<Sleep seconds=\"0\"/>");
}

TEST_F(StepDialogs, TextDialogWithoutSelectionStaysOpenUntilTextIsTyped)
{
    CTextTest dialog(parser.get(), L"0", L"", ui);
    dialog.show();
    EXPECT_TRUE(FindChild<QLineEdit>(dialog, "c210").text().isEmpty());
    EXPECT_TRUE(FindChild<QRadioButton>(dialog, "c213").isChecked());
    Click(dialog, "c1");
    EXPECT_TRUE(dialog.isVisible()) << "an empty text keeps the dialog open";
    EXPECT_EQ(Steps(), L"");
    Type(dialog, "c210", QStringLiteral("Members only"));
    Click(dialog, "c215");
    Click(dialog, "c212");
    Click(dialog, "c1");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Steps(), L"<test Name=\"Name\"><TextString CS=\"yes\" Exists=\"false\" TargetId=\"0\">Members only"
                       L"</TextString></test>");
}

TEST_F(StepDialogs, TextDialogStartsWithTheSelectedText)
{
    CTextTest dialog(parser.get(), L"1", L"Welcome back", ui);
    dialog.show();
    EXPECT_EQ(FindChild<QLineEdit>(dialog, "c210").text(), QStringLiteral("Welcome back"));
    Click(dialog, "c214");
    EXPECT_EQ(ui.helped, std::vector<unsigned long>{139467});
    Click(dialog, "c1");
    EXPECT_EQ(Steps(), L"<test Name=\"Name\"><TextString CS=\"no\" Exists=\"true\" TargetId=\"1\">Welcome back"
                       L"</TextString></test>");
}

TEST_F(StepDialogs, SentrelDialogBuildsSetsForAllPagesAndTheCurrentPage)
{
    StoreRules();
    CSentrels2 dialog(parser.get(), L"http://a.test/p.htm", ui);
    dialog.resize(700, 360);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdWString(L"Sentrels\u2122  to apply to all or only  http://a.test/p.htm"));
    EXPECT_TRUE(FindChild<QRadioButton>(dialog, "c203").isChecked());
    EXPECT_FALSE(FindChild<QPushButton>(dialog, "c334").isEnabled()) << "no set selected";

    Click(dialog, "c332");  // nothing checked
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0], L"Please select one or more Sentrels.");
    EXPECT_EQ(dialog.setTree().topLevelItemCount(), 0);

    CheckRule(dialog, 3);
    Click(dialog, "c332");
    Click(dialog, "c202");
    CheckRule(dialog, 2);
    Click(dialog, "c332");
    ASSERT_EQ(dialog.setTree().topLevelItemCount(), 2);
    EXPECT_EQ(dialog.setTree().topLevelItem(0)->text(0), QStringLiteral("ALL"));
    EXPECT_EQ(dialog.setTree().topLevelItem(1)->text(0), QStringLiteral("http://a.test/p.htm"));
    std::vector<std::pair<DWORD, CStdStr>> checked;
    EXPECT_FALSE(dialog.ruleTree().model().GetCheckedRules(checked)) << "the selection is cleared";

    // Selecting a set shows its rules; Add Set again asks before replacing.
    dialog.setTree().setCurrentItem(dialog.setTree().topLevelItem(1));
    EXPECT_TRUE(FindChild<QPushButton>(dialog, "c334").isEnabled());
    dialog.ruleTree().model().GetCheckedRules(checked);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].first, 3u);
    Click(dialog, "c203");
    CheckRule(dialog, 1);
    ui.answers = {true};
    Click(dialog, "c332");
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0], kTextReplaceSet);

    Click(dialog, "c349");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Steps(), L"<Sentrels><match_pair Path=\"/\"><SentrelID Name=\"Titles\">2</SentrelID></match_pair></Sentrels>"
                       L"<Sentrels><match_pair Path=\"http://a.test/p.htm\"><SentrelID Name=\"Images\">3</SentrelID>"
                       L"<SentrelID Name=\"Links\">1</SentrelID></match_pair></Sentrels>")
        << "the rules in the tree's order";
}

TEST_F(StepDialogs, SentrelDialogWithoutPageUrlRemoveAndCancel)
{
    StoreRules();
    CSentrels2 dialog(parser.get(), L"", ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(FindChild<QRadioButton>(dialog, "c202").isChecked());
    EXPECT_FALSE(FindChild<QRadioButton>(dialog, "c203").isEnabled());
    CheckRule(dialog, 1);
    Click(dialog, "c332");
    ASSERT_EQ(dialog.setTree().topLevelItemCount(), 1);
    EXPECT_EQ(dialog.setTree().topLevelItem(0)->text(0), QStringLiteral("ALL"));
    dialog.setTree().setCurrentItem(dialog.setTree().topLevelItem(0));
    Click(dialog, "c334");
    EXPECT_EQ(dialog.setTree().topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.rules().sets().empty());
    CheckRule(dialog, 2);
    Click(dialog, "c332");
    Click(dialog, "c348");
    EXPECT_EQ(ui.helped, std::vector<unsigned long>{139470});
    EXPECT_EQ(ui.told, std::vector<std::wstring>{L"Failed to launch help."});
    Click(dialog, "c201");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Steps(), L"") << "Cancel writes nothing";
}

TEST_F(StepDialogs, SentrelDialogRefreshShowsChangedRules)
{
    StoreRules();
    CSentrels2 dialog(parser.get(), L"", ui);
    dialog.show();
    EXPECT_EQ(dialog.ruleTree().model().GetRuleCount(), 3);
    StoreRules(L"<sentrels_prefs nextRuleID=\"4\" nextTestID=\"12\"><sentrels>"
               L"<sentrel v=\"1\"><sentrel_id>7</sentrel_id><sentrel_severity>2</sentrel_severity>"
               L"<sentrel_name>New</sentrel_name><sentrel_description></sentrel_description>"
               L"<sentrel_statement>11</sentrel_statement><sentrel_category>Pages</sentrel_category>"
               L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel></sentrels></sentrels_prefs>");
    Click(dialog, "c344");
    EXPECT_EQ(dialog.ruleTree().model().GetRuleCount(), 1);
    EXPECT_NE(dialog.ruleTree().model().FindRuleItem(7), 0u);
}

TEST_F(StepDialogs, ManageSentrelsWithoutTheToolsProgramTellsTheUser)
{
    StoreRules();
    const std::string folder = std::string(home.path()) + "/no-tools";
    CSentrels2 dialog(parser.get(), L"", ui, folder);
    dialog.show();
    Click(dialog, "c345");
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_NE(ui.told[0].find(L"\"" + kirva::AnsiToWide(folder) + L"/KirvaToolsCenter.exe\" could not be started"),
              std::wstring::npos)
        << kirva::WideToUtf8(ui.told[0]);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
}
