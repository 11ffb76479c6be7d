// The modeless Find and Replace window over the dialog's rules, with the
// result list as a model (a global run lists every file of the site).
#pragma once

#include "desktop/find/DocumentFind.h"
#include "desktop/find/FindDialog.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace kirva::desktop::ui {

class FindListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FindListModel(findr::CDlgFindListCtrl& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    findr::CDlgFindListCtrl& m_list;
};

class FindReplaceWindow final : public QDialog, public findr::IFindReplaceView, public findr::IFindWindow
{
    Q_OBJECT
public:
    explicit FindReplaceWindow(QWidget* parent = nullptr);
    ~FindReplaceWindow() override;

    findr::CDlgFindReplace& rules() override { return m_rules; }
    findr::IFindReplaceView& view() override { return *this; }
    // The document's side of the window.
    void Show() override;
    void Minimize() override;
    void Destroy() override;
    FindListModel& model() { return *m_model; }
    QTableView* resultList() const { return m_table; }
    QWidget* control(int id) const;
    // The source view's front-raising, set by the document's owner.
    std::function<void()> onActivateSourceView;

    // The view's side of the rules.
    std::string FindText() override;
    std::string ReplaceText() override;
    bool IsChecked(int control) override;
    void SetChecked(int control, bool checked) override;
    void SetEnabled(int control, bool enabled) override;
    void SetVisible(int control, bool visible) override;
    void SetText(int control, const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void MoveToPlaceOf(int control, int place) override;
    void CutBelowOptions() override;
    void ActivateSourceView() override;
    void Close() override;

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    findr::CDlgFindReplace m_rules{*this};
    std::map<int, QWidget*> m_controls;
    std::map<int, int> m_slots, m_firstSlots;  // the buttons' places in their column
    QPlainTextEdit* m_find = nullptr;
    QPlainTextEdit* m_replace = nullptr;
    QGroupBox* m_options = nullptr;
    QVBoxLayout* m_buttons = nullptr;
    QTableView* m_table = nullptr;
    FindListModel* m_model = nullptr;
    QWidget* m_below = nullptr;  // everything under the options group
};

// The document's find windows: the global one over the main window, the
// other beside the view in front.
class QtFindWindows final : public findr::IFindWindows
{
public:
    explicit QtFindWindows(QWidget* owner) : m_owner(owner) {}
    findr::IFindWindow* Create(bool global) override;
    // Told of each window made (tests and screenshots find it).
    std::function<void(FindReplaceWindow*, bool global)> created;

private:
    QWidget* m_owner;
};

}  // namespace kirva::desktop::ui
