#include "monitor/ui/MailNotifyPage.h"

#include "monitor/core/ActiveTasks.h"
#include "monitor/core/MailNotify.h"
#include "monitor/ui/EventTypePages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

namespace kirva::monitor::ui {

namespace {

CSmtpServerDlg* g_openSmtpDialog = nullptr;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MailNotifyState MailNotifyRules::Load(const CEventInfo& event)
{
    MailNotifyState state;
    state.rule = event.mailRule >= 0 && event.mailRule <= 3 ? event.mailRule : 3;
    state.useSmtp = event.useSmtp != 0;
    state.recipients = event.recipient;
    state.smtpServer = event.smtpServer;
    state.sender = event.sender.empty() ? kProgramDisplayName : event.sender;
    state.reportsUrl = event.reportsUrl;
    return state;
}

bool MailNotifyRules::ReportsUrlEnabled(int rule, const CEventInfo& event)
{
    return rule != 0 && (event.type == CEventInfo::typeCompareSites ||
                         (event.type == CEventInfo::typeAnalyzeSite && event.htmlReports != 0));
}

std::string MailNotifyRules::NormaliseReportsUrl(const std::string& text)
{
    std::string url = text;
    desktop::ReplaceBackslashes(url);
    if (url.empty())
        return url;
    if (!IsHttpUrl(url) && !StartsWithNoCase(url, "file://"))
        url = "http://" + url;
    if (url.back() != '/')
        url += '/';
    return url;
}

PageCheck MailNotifyRules::Save(const MailNotifyState& state, CEventInfo& event,
                                const std::function<bool(const std::string&)>& verify,
                                const std::function<bool(const std::string&)>& ignore)
{
    const int rule = state.rule;
    event.mailRule = rule;
    if (rule != 0) {
        const std::string recipients = NormaliseRecipients(state.recipients);
        if (recipients.empty())
            return PageCheck::Refused(kTextEnterRecipient, "recipients");
        event.recipient = recipients;
    }
    event.useSmtp = state.useSmtp ? 1 : 0;
    if (state.useSmtp) {
        const std::string server = TrimmedText(state.smtpServer);
        if (server.empty() && rule != 0)
            return PageCheck::Refused(kTextEnterSmtpServer, "smtpServer");
        // Without notices an emptied server keeps the stored one.
        if (!server.empty() && server != event.smtpServer) {
            if (verify && verify(server))
                event.smtpServer = server;
            else if (rule == 0)
                event.smtpServer.clear();
            else if (ignore && ignore(server))
                event.smtpServer = server;
            else {
                PageCheck kept;
                kept.kept = true;
                kept.field = "smtpServer";
                return kept;
            }
        }
    }
    event.sender = state.sender;
    event.reportsUrl = NormaliseReportsUrl(state.reportsUrl);
    return PageCheck::Passed();
}

CBannerWnd::CBannerWnd(QWidget* page, const QString& text) : QWidget(page), m_text(text)
{
    setObjectName("banner");
    setAutoFillBackground(false);
    const QRect area = page->rect();
    const int width = area.width() / 2;
    setGeometry(area.left() + area.width() / 4, area.top() + (area.height() - 50) / 2, width, 50);
    setFont(page->font());
    show();
    raise();
}

void CBannerWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // The dialog frame around it.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

CSmtpServerDlg::CSmtpServerDlg(const std::string& server, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("SMTP Server");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setObjectName("smtpIcon");
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(Q(FormatPageText(kTextSmtpUnavailable, server)));
    text->setObjectName("smtpText");
    text->setWordWrap(true);
    text->setMinimumWidth(420);
    row->addWidget(icon);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    m_ignore = buttons->addButton("&Ignore", QDialogButtonBox::RejectRole);
    m_ignore->setObjectName("ignoreButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(m_ignore, &QPushButton::clicked, this, [this] { done(kIgnore); });
    layout->addWidget(buttons);
}

CSmtpServerDlg* CSmtpServerDlg::Open() { return g_openSmtpDialog; }

int CSmtpServerDlg::exec()
{
    if (SoundPort* sound = ActiveTasks().ports.sound)
        sound->PlayAlias(".Default");
    g_openSmtpDialog = this;
    const int result = QDialog::exec();
    g_openSmtpDialog = nullptr;
    return result;
}

QWidget* CMailNotifyPage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    auto* layout = new QVBoxLayout(m_widget);
    auto* explanation = new QLabel(kTextMailExplanation);
    explanation->setObjectName("mailExplanation");
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_preferences = new QGroupBox("E-mail preferences");
    auto* preferences = new QGridLayout(m_preferences);
    m_rules = new QButtonGroup(m_widget);
    const char* rules[] = {"Do no&t send any e-mail notifications", "Send e-mail notification after each &unsuccessful check",
                           "Send e-mail if the result &differs from the result of the previous check",
                           "Send e-mail notification after &each check"};
    for (int rule = 0; rule < 4; ++rule) {
        auto* radio = new QRadioButton(rules[rule]);
        radio->setObjectName(QString("mailRule%1").arg(rule));
        m_rules->addButton(radio, rule);
        preferences->addWidget(radio, rule, 0, 1, 2);
    }
    m_recipientsLabel = new QLabel("Send e-mail t&o:");
    m_recipients = new QLineEdit;
    m_recipients->setObjectName("recipients");
    m_recipientsLabel->setBuddy(m_recipients);
    preferences->addWidget(m_recipientsLabel, 4, 0);
    preferences->addWidget(m_recipients, 4, 1);
    m_reportsLabel = new QLabel("Re&ports at the following URL:");
    m_reportsLabel->setObjectName("reportsUrlLabel");
    m_reportsUrl = new QLineEdit;
    m_reportsUrl->setObjectName("reportsUrl");
    m_reportsLabel->setBuddy(m_reportsUrl);
    preferences->addWidget(m_reportsLabel, 5, 0);
    preferences->addWidget(m_reportsUrl, 5, 1);
    preferences->setColumnStretch(1, 1);
    layout->addWidget(m_preferences);

    m_method = new QGroupBox("Sending method");
    auto* method = new QGridLayout(m_method);
    m_methods = new QButtonGroup(m_widget);
    auto* mapi = new QRadioButton("Use &MAPI");
    mapi->setObjectName("useMapi");
    auto* smtp = new QRadioButton("Use Internet mail (&SMTP)");
    smtp->setObjectName("useSmtp");
    m_methods->addButton(mapi, 0);
    m_methods->addButton(smtp, 1);
    method->addWidget(mapi, 0, 0, 1, 2);
    method->addWidget(smtp, 1, 0, 1, 2);
    m_serverLabel = new QLabel("SMTP ser&ver:");
    m_server = new QLineEdit;
    m_server->setObjectName("smtpServer");
    m_serverLabel->setBuddy(m_server);
    m_senderLabel = new QLabel("F&rom:");
    m_sender = new QLineEdit;
    m_sender->setObjectName("fromAddress");
    m_senderLabel->setBuddy(m_sender);
    method->addWidget(m_serverLabel, 2, 0);
    method->addWidget(m_server, 2, 1);
    method->addWidget(m_senderLabel, 3, 0);
    method->addWidget(m_sender, 3, 1);
    method->setColumnStretch(1, 1);
    layout->addWidget(m_method);
    layout->addStretch();
    QObject::connect(m_rules, &QButtonGroup::idClicked, m_widget, [this] { Arrange(); });
    QObject::connect(m_methods, &QButtonGroup::idClicked, m_widget, [this] { Arrange(); });
    return m_widget;
}

void CMailNotifyPage::load(const CEventInfo& event, const EventEditorRequest&)
{
    widget();
    m_event = event;
    const MailNotifyState state = MailNotifyRules::Load(event);
    m_rules->button(state.rule)->setChecked(true);
    m_methods->button(state.useSmtp ? 1 : 0)->setChecked(true);
    m_recipients->setText(Q(state.recipients));
    m_server->setText(Q(state.smtpServer));
    m_sender->setText(Q(state.sender));
    m_reportsUrl->setText(Q(state.reportsUrl));
    Arrange();
}

void CMailNotifyPage::activate(const CEventInfo& edited)
{
    // The reports URL follows the type and report choice of the first page.
    m_event.type = edited.type;
    m_event.htmlReports = edited.htmlReports;
    Arrange();
}

void CMailNotifyPage::Arrange()
{
    const int rule = m_rules->checkedId() < 0 ? 3 : m_rules->checkedId();
    const bool mail = rule != 0;
    const bool smtp = mail && m_methods->checkedId() == 1;
    for (QWidget* control : {static_cast<QWidget*>(m_recipientsLabel), static_cast<QWidget*>(m_recipients),
                             static_cast<QWidget*>(m_method)})
        control->setEnabled(mail);
    const bool reports = MailNotifyRules::ReportsUrlEnabled(rule, m_event);
    m_reportsLabel->setEnabled(reports);
    m_reportsUrl->setEnabled(reports);
    for (QWidget* control : {static_cast<QWidget*>(m_serverLabel), static_cast<QWidget*>(m_server),
                             static_cast<QWidget*>(m_senderLabel), static_cast<QWidget*>(m_sender)})
        control->setEnabled(smtp);
}

MailNotifyState CMailNotifyPage::Read() const
{
    MailNotifyState state;
    state.rule = m_rules->checkedId() < 0 ? 3 : m_rules->checkedId();
    state.useSmtp = m_methods->checkedId() == 1;
    state.recipients = m_recipients->text().toStdString();
    state.smtpServer = m_server->text().toStdString();
    state.sender = m_sender->text().toStdString();
    state.reportsUrl = m_reportsUrl->text().toStdString();
    return state;
}

bool CMailNotifyPage::VerifyWithBanner(const std::string& server)
{
    // The check runs off the window's thread so the banner paints; the
    // page waits for it, within the bound, and then leaves it behind.
    struct Outcome
    {
        std::atomic<bool> done{false};
        std::atomic<bool> greeted{false};
    };
    auto outcome = std::make_shared<Outcome>();
    const std::chrono::milliseconds wait = EventPageServices().smtpWait;
    CBannerWnd banner(m_widget, kTextVerifyingSmtp);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::thread([outcome, server, wait] {
        outcome->greeted = VerifySmtpServer(server, wait);
        outcome->done = true;
    }).detach();
    QEventLoop loop;
    QTimer poll;
    const auto until = std::chrono::steady_clock::now() + 2 * wait + std::chrono::seconds(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (outcome->done || std::chrono::steady_clock::now() >= until)
            loop.quit();
    });
    poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    return outcome->done && outcome->greeted;
}

bool CMailNotifyPage::validate(QString& /*message*/)
{
    CEventInfo saved = m_event;
    const PageCheck check = MailNotifyRules::Save(
        Read(), saved, [this](const std::string& server) { return VerifyWithBanner(server); },
        [this](const std::string& server) {
            CSmtpServerDlg dialog(server, m_widget);
            return dialog.exec() == CSmtpServerDlg::kIgnore;
        });
    if (!ShowPageCheck(check, m_widget))
        return false;
    m_saved = saved;
    return true;
}

void CMailNotifyPage::store(CEventInfo& event)
{
    event.mailRule = m_saved.mailRule;
    event.recipient = m_saved.recipient;
    event.useSmtp = m_saved.useSmtp;
    event.smtpServer = m_saved.smtpServer;
    event.sender = m_saved.sender;
    event.reportsUrl = m_saved.reportsUrl;
}

}  // namespace kirva::monitor::ui
