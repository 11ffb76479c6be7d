// The rule widgets on real Qt widgets (offscreen): clicks on check boxes and
// the option menu's items go through the models.
#include "widgets/ui/RuleWidgets.h"
#include "xparam/tests/QtTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

using namespace widgets;

namespace {



QApplication& App() { return xparam::testing::OffscreenApplication(); }

const CSentrel* Add(std::deque<CSentrel>& rules, DWORD id, const wchar_t* name, const wchar_t* category)
{
    CSentrel::Fields f;
    f.id = std::to_wstring(id);
    f.name = name;
    f.category = category;
    rules.emplace_back(f);
    return &rules.back();
}

TEST(RuleWidgets, ClickingCheckBoxesChecksRulesAndTheirCategory)
{
    App();
    std::deque<CSentrel> rules;
    ui::CSentrelSelectionTree tree(false);
    tree.resize(300, 200);
    for (DWORD id : {1u, 2u, 3u})
        tree.model().AddRule(Add(rules, id, (L"rule " + std::to_wstring(id)).c_str(), L"Pages"));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const TreeItem pages = tree.model().FindCategoryItem(L"Pages");
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("Pages"));
    EXPECT_EQ(tree.topLevelItem(0)->child(1)->text(0), QStringLiteral("rule 2 (2)"));

    auto click = [&](TreeItem item) {
        const QRect box = tree.CheckBoxRect(item);
        ASSERT_TRUE(box.isValid());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
    };
    click(tree.model().FindRuleItem(2));
    EXPECT_EQ(tree.model().GetCheckState(tree.model().FindRuleItem(2)), kChecked);
    EXPECT_EQ(tree.model().GetCheckState(pages), kPartlyChecked);
    EXPECT_EQ(tree.ItemOf(pages)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(tree.ItemOf(tree.model().FindRuleItem(2))->checkState(0), Qt::Checked);

    click(pages);
    for (DWORD id : {1u, 2u, 3u}) {
        EXPECT_EQ(tree.model().GetCheckState(tree.model().FindRuleItem(id)), kUnchecked);
        EXPECT_EQ(tree.ItemOf(tree.model().FindRuleItem(id))->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(tree.ItemOf(pages)->checkState(0), Qt::Unchecked);

    // A click beside the box selects and changes no check.
    const QRect row = tree.visualItemRect(tree.ItemOf(tree.model().FindRuleItem(3)));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    EXPECT_EQ(tree.model().GetCheckState(tree.model().FindRuleItem(3)), kUnchecked);
}

TEST(RuleWidgets, TheOptionMenuMirrorsAndTogglesTheFlagWord)
{
    App();
    DWORD flags = 0;
    ui::RegexOptionMenuButton button(&flags);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QMenu* menu = button.menu();
    ASSERT_TRUE(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    std::vector<bool> marks;
    for (QAction* action : actions)
        marks.push_back(action->isChecked());
    EXPECT_EQ(marks, (std::vector<bool>{false, false, false, true, true, false}));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Case &Sensitive (CS)"));
    actions[3]->trigger();
    EXPECT_EQ(flags, 0x2000u);
    menu->hide();

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(menu->actions()[3]->isChecked());
    menu->actions()[3]->trigger();
    EXPECT_EQ(flags, 0u);
    menu->hide();
}

}  // namespace
