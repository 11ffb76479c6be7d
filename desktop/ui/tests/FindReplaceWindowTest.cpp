// The Find and Replace window on offscreen widgets: the clicks a user makes
// reach the rules, and the result list sorts and deletes on its model.
#include "desktop/ui/FindReplaceWindow.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using findr::CDlgFindReplace;
using kirva::desktop::ui::FindReplaceWindow;

namespace {

class Document : public findr::IFindDocument, public findr::IFindResults
{
public:
    std::vector<std::string> calls;
    void OnEditFind(const std::string& find, const std::string&, int options) override
    {
        calls.push_back("OnEditFind " + find + " " + std::to_string(options));
    }
    void OnEditFindNext() override { calls.push_back("OnEditFindNext"); }
    void OnEditReplace(bool all) override { calls.push_back(all ? "OnEditReplace all" : "OnEditReplace"); }
    void RunFindReplace(bool replacing, const std::string&, const std::string&, int) override
    {
        calls.push_back(replacing ? "RunFindReplace replace" : "RunFindReplace find");
    }
    void PerformGlobalFindReplace(bool) override {}
    void ShowFindResult(const std::string& path, int key) override
    {
        calls.push_back("ShowFindResult " + path + " " + std::to_string(key));
    }
    void CloseFindReplace() override { calls.push_back("CloseFindReplace"); }
    void RemoveItem(int key) override { calls.push_back("RemoveItem " + std::to_string(key)); }
};

class FindReplaceWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kirva::desktop::testing::OffscreenApplication();
        m_window = std::make_unique<FindReplaceWindow>();
        m_window->rules().setDocument(&m_document);
        m_window->rules().list().setResults(&m_document);
        m_window->show();
    }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(m_window->control(id)); }
    QCheckBox* Box(int id) { return qobject_cast<QCheckBox*>(m_window->control(id)); }
    QString Cell(int row, int column)
    {
        return m_window->model().data(m_window->model().index(row, column), Qt::DisplayRole).toString();
    }

    Document m_document;
    std::unique_ptr<FindReplaceWindow> m_window;
};

}  // namespace

TEST_F(FindReplaceWindowTest, ClicksReachTheDocument)
{
    EXPECT_TRUE(Box(CDlgFindReplace::kIgnoreCase)->isChecked());
    qobject_cast<QPlainTextEdit*>(m_window->control(CDlgFindReplace::kFindEdit))->setPlainText("cat");
    QTest::mouseClick(Button(CDlgFindReplace::kFindNext), Qt::LeftButton);
    QTest::mouseClick(Button(CDlgFindReplace::kReplace), Qt::LeftButton);
    Box(CDlgFindReplace::kWholeWords)->click();
    QTest::mouseClick(Button(CDlgFindReplace::kFindNext), Qt::LeftButton);
    QTest::mouseClick(Button(CDlgFindReplace::kCancel), Qt::LeftButton);
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"OnEditFind cat 2", "OnEditReplace", "OnEditFind cat 18",
                                                          "CloseFindReplace"}));
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(FindReplaceWindowTest, InsideTagsDisablesOutsideTags)
{
    Box(CDlgFindReplace::kInsideTags)->click();
    EXPECT_FALSE(Box(CDlgFindReplace::kOutsideTags)->isEnabled());
    Box(CDlgFindReplace::kInsideTags)->click();
    EXPECT_TRUE(Box(CDlgFindReplace::kOutsideTags)->isEnabled());
}

TEST_F(FindReplaceWindowTest, GlobalLayoutOnScreen)
{
    m_window->rules().SetGlobalLayout();
    EXPECT_EQ(m_window->windowTitle(), "Global Find and Replace");
    EXPECT_EQ(Button(CDlgFindReplace::kFindNext)->text(), "Global &Find");
    EXPECT_EQ(Button(CDlgFindReplace::kReplace)->text(), "&Replace All");
    EXPECT_FALSE(Button(CDlgFindReplace::kReplaceAll)->isVisible());
    QCoreApplication::processEvents();
    m_window->layout()->activate();
    EXPECT_GT(Button(CDlgFindReplace::kCancel)->y(), Button(CDlgFindReplace::kReplace)->y());
    EXPECT_GT(Button(CDlgFindReplace::kHelp)->y(), Button(CDlgFindReplace::kCancel)->y())
        << "Cancel takes Replace All's place and Help Cancel's";
    QTest::mouseClick(Button(CDlgFindReplace::kFindNext), Qt::LeftButton);
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"RunFindReplace find"}));
}

TEST_F(FindReplaceWindowTest, InViewLayoutEndsBelowTheOptions)
{
    m_window->rules().SetInViewLayout(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window->resultList()->isVisible());
    QWidget* group = m_window->control(CDlgFindReplace::kOptionsGroup);
    EXPECT_EQ(m_window->height(), group->geometry().bottom() + 1 + 5);
}

TEST_F(FindReplaceWindowTest, HeaderClicksSortAndDeleteRemovesTheRow)
{
    findr::CDlgFindListCtrl& list = m_window->rules().list();
    for (int key : {10, 9, 100}) {
        list.AddFileRow(key, "/site/p" + std::to_string(key) + ".html");
        list.SetFileResult(key, "Completed", key);
    }
    QHeaderView* header = m_window->resultList()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(Cell(0, 1), "Found 9");
    EXPECT_EQ(Cell(2, 1), "Found 10");

    QTableView* table = m_window->resultList();
    table->setCurrentIndex(m_window->model().index(1, 0));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"RemoveItem 100"}));
    EXPECT_EQ(m_window->model().rowCount(), 2);

    QCoreApplication::processEvents();
    const QPoint first = table->visualRect(m_window->model().index(0, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    EXPECT_EQ(m_document.calls.back(), "ShowFindResult /site/p9.html 9");
}
