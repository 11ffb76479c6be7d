// The event editor's "E-mail Notification" page: when a notice is mailed,
// to whom, how (the system's mail or an SMTP server, checked when it
// changes) and the address of the reports. MailNotifyRules holds the rules
// without a display; CMailNotifyPage shows them, CBannerWnd says "please
// wait" while a server is checked, and CSmtpServerDlg tells when one did not
// answer.
#pragma once

#include "monitor/ui/EventPages.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kirva::monitor::ui {

struct PageCheck;

inline constexpr const char* kTextMailExplanation =
    "After the Web site check is completed, KIRVA Tarnoc can generate an e-mail message and send it to a "
    "specified destination.";
inline constexpr const char* kTextEnterRecipient =
    "Please enter a value for a recipient's e-mail address.\nE-mail addresses usually have a form "
    "\"username@hostname\".";
inline constexpr const char* kTextEnterSmtpServer = "Please enter SMTP server address. ";
inline constexpr const char* kTextVerifyingSmtp = "Verifying the SMTP Server, please wait...";
inline constexpr const char* kTextSmtpUnavailable =
    "KIRVA Tarnoc  was unable to connect to the SMTP server \"%s\". The server may be invalid or unavailable at "
    "this time.\nIf you are using dial-up networking to connect to the Internet, make sure your connection is up.";
inline constexpr const char* kProgramDisplayName = "KIRVA Tarnoc";

struct MailNotifyState
{
    int rule = 0;  // 0 never, 1 unsuccessful, 2 result differs, 3 every check
    bool useSmtp = false;
    std::string recipients;
    std::string smtpServer;
    std::string sender;
    std::string reportsUrl;
};

class MailNotifyRules
{
public:
    static MailNotifyState Load(const CEventInfo& event);
    // Whether the reports URL applies: mail is sent and the event has
    // reports (a comparison, or an analysis with HTML reports).
    static bool ReportsUrlEnabled(int rule, const CEventInfo& event);
    // "http://" in front of an address without a scheme, "/" at its end.
    static std::string NormaliseReportsUrl(const std::string& text);
    // `verify` checks a changed server (the page shows its banner meanwhile);
    // `ignore` shows the "SMTP Server" dialog and answers true for "&Ignore".
    static PageCheck Save(const MailNotifyState& state, CEventInfo& event,
                          const std::function<bool(const std::string&)>& verify,
                          const std::function<bool(const std::string&)>& ignore);
};

// "Verifying the SMTP Server, please wait...": a framed child of the page
// across the middle half of it, 50 pixels high.
class CBannerWnd final : public QWidget
{
public:
    CBannerWnd(QWidget* page, const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class CSmtpServerDlg final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kIgnore = 2;
    explicit CSmtpServerDlg(const std::string& server, QWidget* parent = nullptr);
    // For tests: the dialog while it is open.
    static CSmtpServerDlg* Open();
    int exec() override;
    QPushButton* ignoreButton() const { return m_ignore; }

private:
    QPushButton* m_ignore = nullptr;
};

class CMailNotifyPage final : public EventSheetPage
{
public:
    QString title() const override { return "E-mail Notification"; }
    QWidget* widget() override;
    void load(const CEventInfo& event, const EventEditorRequest& request) override;
    bool validate(QString& message) override;
    void store(CEventInfo& event) override;
    void activate(const CEventInfo& edited) override;

    // Checks the server with the banner up; bounded by the ports' wait.
    bool VerifyWithBanner(const std::string& server);

private:
    MailNotifyState Read() const;
    void Arrange();

    QWidget* m_widget = nullptr;
    QButtonGroup* m_rules = nullptr;
    QButtonGroup* m_methods = nullptr;
    QLabel* m_recipientsLabel = nullptr;
    QLineEdit* m_recipients = nullptr;
    QLabel* m_reportsLabel = nullptr;
    QLineEdit* m_reportsUrl = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLineEdit* m_server = nullptr;
    QLabel* m_senderLabel = nullptr;
    QLineEdit* m_sender = nullptr;
    QGroupBox* m_preferences = nullptr;
    QGroupBox* m_method = nullptr;
    CEventInfo m_event;  // as loaded, then as the pages before stored it
    CEventInfo m_saved;
};

}  // namespace kirva::monitor::ui
