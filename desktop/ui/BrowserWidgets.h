// The browser tabs and the Compare Sites dialog on Qt. The page is a
// QTextBrowser: it shows local HTML and the HTML the program makes of its
// XML files; an address it cannot show (the web) is offered to the desktop's
// browser.
#pragma once

#include "desktop/BrowserViews.h"
#include "desktop/CompareSites.h"
#include "desktop/Ports.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QToolBar;

namespace kirva::desktop {
class ILauncher;
}

namespace kirva::desktop::ui {

class TextBrowserView final : public QWidget, public IBrowserView
{
    Q_OBJECT
public:
    // `withToolBar`: the browser view's navigation bar and address box.
    TextBrowserView(ILauncher* launcher, bool withToolBar, QWidget* parent = nullptr);
    void Navigate(const std::string& url) override;
    void ShowHtml(const std::wstring& html, const std::string& baseUrl) override;
    void Back() override;
    void Forward() override;
    void Stop() override;
    void Refresh() override;

    QTextBrowser* browser() const { return m_browser; }
    QLineEdit* address() const { return m_address; }
    QAction* searchAction() const { return m_search; }
    // The address that is shown, or was offered outside.
    const std::string& Current() const { return m_current; }
    std::function<void()> onHome;

private:
    // Only local files can be drawn here.
    static bool CanShow(const QUrl& url);
    ILauncher* m_launcher;
    QTextBrowser* m_browser = nullptr;
    QToolBar* m_bar = nullptr;
    QLineEdit* m_address = nullptr;
    QAction* m_search = nullptr;
    std::string m_current;
};

// Dialog 118 over the rules of CCompareSitesDlg.
class CompareSitesWindow final : public QDialog
{
    Q_OBJECT
public:
    CompareSitesWindow(CCompareSitesDlg& rules, QWidget* parent = nullptr);
    QCheckBox* baselineMap() const { return m_baselineMap; }
    QLineEdit* baselineEdit() const { return m_baselineEdit; }
    QLineEdit* comparisonEdit() const { return m_comparisonEdit; }
    QLineEdit* locationEdit() const { return m_location; }
    // The folder browser (a test answers it).
    std::function<QString(const QString& title, const QString& start)> browseFolder;

    // OK: only when the rules let the dialog end.
    void accept() override;

private:
    // Members to controls (refresh) and back.
    void Show();
    void Take();
    CCompareSitesDlg& m_rules;
    QCheckBox *m_baselineMap = nullptr, *m_comparisonMap = nullptr;
    QLineEdit *m_baselineEdit = nullptr, *m_comparisonEdit = nullptr, *m_location = nullptr;
    QPushButton *m_baselineButton = nullptr, *m_comparisonButton = nullptr;
};

// The file dialogs the document asks for, on Qt's. Filters are given in the
// program's "Name|*.a;*.b|...||" form.
class QtFileDialog final : public IFileDialog
{
public:
    explicit QtFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    std::string OpenFile(const std::string& filter) override;
    std::string SaveFile(const std::string& defaultExtension, const std::string& initialName,
                         const std::string& filter) override;

private:
    QWidget* m_parent;
};

class QtCompareSitesDialog final : public ICompareSitesDialog
{
public:
    explicit QtCompareSitesDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    bool Run(CCompareSitesDlg& dialog) override;

private:
    QWidget* m_parent;
};

}  // namespace kirva::desktop::ui
