// The thin Qt widgets over the sheet's presenters: a binder that shows a
// control model and reports the user's changes, the page widgets, the sheet
// dialog with its page host and tips pane, and the Qt forms of the library's
// message boxes, file pickers, help and posted calls.
#pragma once

#include "xparam/DialogModel.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QCheckBox;
class QTabWidget;
class QTextBrowser;

namespace xparam {
class XparamDlg;
class CXparamPage;
}  // namespace xparam

namespace xparam::ui {

// Message boxes captioned by the caller, Qt file dialogs, help that opens a
// local page when one is installed. Without a display (offscreen) a box's text
// goes to standard error and it answers OK, and the pickers answer "cancelled".
class QtUiServices final : public IUiServices
{
public:
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    std::wstring FileDialog(const FileDialogSpec& spec) override;
    void Help(unsigned long context) override;
    // The missing-tags dialog.
    void ShowText(const std::wstring& caption, const std::wstring& text) override;
    unsigned long lastHelpContext = 0;
};

// Calls queued on the event loop of a window; dropped when it is gone.
class QtPoster final : public IPoster
{
public:
    explicit QtPoster(QObject* target) : m_target(target) {}
    void Post(std::function<void()> call) override;

private:
    QObject* m_target;
};

// Shows a control model on widgets and hands the user's changes back.
class ControlBinder
{
public:
    using Handler = std::function<void(int id, Notify notify)>;
    ControlBinder(DialogModel& model, Handler handler) : m_model(model), m_handler(std::move(handler)) {}
    // Makes the widget of a control (its kind decides which) and binds it.
    QWidget* make(int id, QWidget* parent);
    // Radio buttons of one group.
    void group(const std::vector<int>& ids);
    QWidget* widget(int id) const;
    void sync();

private:
    void user(int id, Notify notify);

    DialogModel& m_model;
    Handler m_handler;
    std::map<int, QWidget*> m_widgets;
    std::vector<std::vector<int>> m_groups;
    bool m_syncing = false;
};

// One page of the sheet: the layout of its dialog over the page's controls.
class PageWidget final : public QWidget
{
public:
    PageWidget(CXparamPage& page, std::function<void()> afterCommand, QWidget* parent = nullptr);
    void sync()
    {
        m_binder.sync();
        if (m_syncExtra)
            m_syncExtra();
    }
    QWidget* control(int id) const { return m_binder.widget(id); }
    CXparamPage& page() { return m_page; }

private:
    void buildUrlPage();
    void buildSettingsPage();
    void buildPendingPage();
    // The Sentrels and Corvisk pages (their tree and list are shown by hand).
    void buildScriptRulePage();

    CXparamPage& m_page;
    ControlBinder m_binder;
    // The lists and trees of a page, which the binder does not show.
    std::function<void()> m_syncExtra;
};

// The Excludes, Extensions, Proxy and Plug-ins pages (ListPageWidgets.cpp):
// false for any other page. listSync is set to what shows the page's lists.
bool BuildListPage(QWidget& widget, CXparamPage& page, ControlBinder& binder, std::function<void()> afterCommand,
                   std::function<void()>& listSync);

// The dialog that shows a text (a list of missing plug-ins) with an OK button.
class CMissingTagsDlg final : public QDialog
{
public:
    CMissingTagsDlg(const QString& caption, const QString& text, QWidget* parent = nullptr);
};

// The "Scan Parameters" dialog over its presenter.
class XparamDialog final : public QDialog
{
public:
    explicit XparamDialog(XparamDlg& sheet, QWidget* parent = nullptr);
    ~XparamDialog() override;
    QTabWidget* tabs() const { return m_tabs; }
    PageWidget* pageWidget(int position) const;
    QPushButton* button(int id) const;
    QTextBrowser* tipsPane() const { return m_tips; }
    void sync();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildTabs();
    void onTabChanged(int index);
    void applyTipsSize();

    XparamDlg& m_sheet;
    QTabWidget* m_tabs = nullptr;
    std::vector<PageWidget*> m_pages;
    std::map<int, QPushButton*> m_buttons;
    QCheckBox* m_setAsDefault = nullptr;
    QTextBrowser* m_tips = nullptr;
    QSize m_shownSize;
    bool m_tipsWereShown = true;
    bool m_rebuilding = false;
};

// Runs a built sheet modally in the process's QApplication: -1 when there is
// none, 3 when the sheet could not be built, else the sheet's result.
int RunSheetModal(XparamDlg& sheet);

}  // namespace xparam::ui
