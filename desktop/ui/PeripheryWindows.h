// The program's small windows on Qt: the Preferences sheet, the Welcome
// dialog, a resource's properties, Send Mail, the About box and the
// command-line help. Each is a thin widget over its rules; controls carry
// their control ids as object names.
#pragma once

#include "desktop/DocumentTools.h"
#include "desktop/PeripheryDialogs.h"
#include "desktop/PreferencesPages.h"
#include "desktop/VantrelDoc.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QLabel;
class QPushButton;

namespace kirva::desktop::ui {

class PreferencesWindow final : public QDialog
{
    Q_OBJECT
public:
    PreferencesWindow(CPreferencesSheet& sheet, int field, QWidget* parent);
    // OK: every page checked, then written; false (the failing field
    // focused, after its message) when one refused.
    bool Save();
    // The document's copy of the report paths (null: none open).
    ReportOptions* documentCopy = nullptr;
    // How a refusal or warning is shown (a box unless a test takes it).
    std::function<void(const std::string&)> showMessage;
    QTabWidget* pages() const { return m_pages; }
    // A save went through (OK or Apply).
    bool saved = false;

private:
    void ToControls();
    void FromControls();
    void ApplyEnabling();
    QWidget* Control(int id) const;

    CPreferencesSheet& m_sheet;
    QTabWidget* m_pages = nullptr;
    QCheckBox *m_welcome = nullptr, *m_browser = nullptr, *m_reports = nullptr;
    QComboBox* m_proxy = nullptr;
    QLineEdit* m_view[5] = {};
    QCheckBox *m_defaultHtml = nullptr, *m_defaultImage = nullptr;
    QLineEdit *m_html = nullptr, *m_image = nullptr, *m_mail = nullptr;
    QPushButton *m_browseHtml = nullptr, *m_browseImage = nullptr, *m_browseMail = nullptr;
    QRadioButton *m_mapi = nullptr, *m_reader = nullptr;
    QCheckBox *m_stopWarning = nullptr, *m_reportWarning = nullptr;
};

// The document's Preferences sheet port: the sheet run modally over the
// main window.
class QtPreferencesSheet final : public IPreferencesSheet
{
public:
    explicit QtPreferencesSheet(QWidget* parent) : m_parent(parent) {}
    void Show(int page, int field) override;
    KVTLDoc* document = nullptr;
    std::function<void(bool)> setIntegratedBrowser;
    // Called with the window before it runs (tests answer it).
    std::function<void(PreferencesWindow&)> onShown;

private:
    QWidget* m_parent;
};

class WelcomeWindow final : public QDialog
{
    Q_OBJECT
public:
    WelcomeWindow(CDlgWelcome& rules, QWidget* parent);
    void accept() override;

private:
    CDlgWelcome& m_rules;
    QCheckBox* m_show = nullptr;
};

class PropertiesWindow final : public QDialog
{
    Q_OBJECT
public:
    PropertiesWindow(const ResourcePropertiesSheet& sheet, QWidget* parent);
    QTabWidget* pages() const { return m_pages; }

private:
    QTabWidget* m_pages = nullptr;
};

class SendMailWindow final : public QDialog
{
    Q_OBJECT
public:
    // `urls` and `selectedUrl` give what the template's placeholder becomes.
    SendMailWindow(CDlgSendMail& rules, std::function<std::vector<std::string>()> urls,
                   std::function<std::string()> selectedUrl, QWidget* parent);
    void accept() override;

private:
    CDlgSendMail& m_rules;
    std::function<std::vector<std::string>()> m_urls;
    std::function<std::string()> m_selectedUrl;
    QListWidget* m_list = nullptr;
    QLabel* m_tips = nullptr;
};

class AboutWindow final : public QDialog
{
    Q_OBJECT
public:
    AboutWindow(AboutBox& about, ILauncher* launcher, QWidget* parent);
};

class CommandLineHelpWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit CommandLineHelpWindow(QWidget* parent);
};

}  // namespace kirva::desktop::ui
