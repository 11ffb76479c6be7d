// The thin Qt widgets over the rule models: the display tree and the
// selection tree of rules (check boxes with a partly checked state for
// categories), and the small button beside a pattern field whose menu toggles
// the pattern's syntax options.
#pragma once

#include "widgets/RegexOptionMenuModel.h"
#include "widgets/SentrelTreeModel.h"

#include <QToolButton>
#include <QTreeWidget>

#include <map>
#include <memory>

class QMenu;

namespace widgets::ui {

// Shows a tree model; the model stays the truth, the view follows each change.
// The derived trees own their models and connect them once they are made.
class SentrelTreeView : public QTreeWidget
{
public:
    explicit SentrelTreeView(SentrelTreeModelBase& model, QWidget* parent = nullptr);
    QTreeWidgetItem* ItemOf(TreeItem item) const;
    TreeItem ModelItem(const QTreeWidgetItem* item) const;

protected:
    void Refresh();
    virtual void Decorate(QTreeWidgetItem&, TreeItem) {}
    bool m_refreshing = false;

private:
    SentrelTreeModelBase& m_base;
    std::map<TreeItem, QTreeWidgetItem*> m_shown;
};

class CSentrelTree final : public SentrelTreeView
{
public:
    explicit CSentrelTree(QWidget* parent = nullptr);
    SentrelTreeModel& model() { return m_model; }

private:
    SentrelTreeModel m_model;  // before the view uses it
};

class CSentrelSelectionTree final : public SentrelTreeView
{
public:
    explicit CSentrelSelectionTree(bool showSiteRules, QWidget* parent = nullptr);
    // Over a model its owner keeps, which must outlive the tree.
    explicit CSentrelSelectionTree(SentrelSelectionModel& model, QWidget* parent = nullptr);
    SentrelSelectionModel& model() { return m_model; }
    // Where an item's check box is drawn, in viewport co-ordinates.
    QRect CheckBoxRect(TreeItem item);

private:
    CSentrelSelectionTree(std::unique_ptr<SentrelSelectionModel> own, QWidget* parent);
    void Connect();
    void Decorate(QTreeWidgetItem& item, TreeItem modelItem) override;
    std::unique_ptr<SentrelSelectionModel> m_own;
    SentrelSelectionModel& m_model;
};

// The "ARROW" button: it opens the menu at its top right corner with marks
// that mirror the owner's flag word; a chosen item toggles its bit.
class RegexOptionMenuButton final : public QToolButton
{
public:
    RegexOptionMenuButton(DWORD* flags, QWidget* parent = nullptr);
    // Sets the marks from the flag word and opens the menu.
    void ShowMenu();
    QMenu* menu() const { return m_menu; }

private:
    RegexOptionMenuModel m_model;
    QMenu* m_menu;
};

}  // namespace widgets::ui
