// The mail page: its load and save rules without a display, and on the
// offscreen platform the SMTP server check of a changed server, with the
// banner up while it waits and the "SMTP Server" dialog when nobody greets.
#include "MonitorUiTestSupport.h"

#include "common/startup/StartupParms2.h"
#include "monitor/ui/EventPages.h"
#include "monitor/ui/EventTypePages.h"
#include "monitor/ui/MailNotifyPage.h"
#include "testing/SmtpGreeter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace kirva::monitor::ui {
namespace {

using kirva::testing::Greeter;

TEST(MailNotifyPage, AnEmptySenderShowsTheProgramsName)
{
    CEventInfo event;
    event.sender.clear();
    event.mailRule = 2;
    EXPECT_EQ(MailNotifyRules::Load(event).sender, "KIRVA Tarnoc");
    EXPECT_EQ(MailNotifyRules::Load(event).rule, 2);
    event.sender = "ops@example.com";
    EXPECT_EQ(MailNotifyRules::Load(event).sender, "ops@example.com");
}

TEST(MailNotifyPage, TheReportsUrlGetsAWebSchemeAndAFinalSlash)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"www.example.com/reports", "http://www.example.com/reports/"},
        {"www.example.com\\reports\\", "http://www.example.com/reports/"},
        {"file:///srv/reports", "file:///srv/reports/"},
        {"FILE:///srv/reports/", "FILE:///srv/reports/"},
        {"HTTPS://www.example.com/r", "HTTPS://www.example.com/r/"},
    };
    for (const auto& [typed, stored] : rows)
        EXPECT_EQ(MailNotifyRules::NormaliseReportsUrl(typed), stored) << typed;
}

TEST(MailNotifyPage, TheReportsUrlAppliesToMailedEventsWithReports)
{
    struct Row
    {
        int rule;
        int type;
        int htmlReports;
        bool enabled;
    };
    const Row rows[] = {{0, CEventInfo::typeCompareSites, 0, false}, {1, CEventInfo::typeCompareSites, 0, true},
                        {3, CEventInfo::typeAnalyzeSite, 0, false},  {3, CEventInfo::typeAnalyzeSite, 1, true},
                        {2, CEventInfo::typeCheckServer, 1, false},  {2, CEventInfo::typeLaunch, 1, false}};
    for (const Row& row : rows) {
        CEventInfo event;
        event.type = row.type;
        event.htmlReports = row.htmlReports;
        EXPECT_EQ(MailNotifyRules::ReportsUrlEnabled(row.rule, event), row.enabled)
            << row.rule << " " << row.type << " " << row.htmlReports;
    }
}

struct SaveCase
{
    const char* label;
    int rule;
    bool smtp;
    const char* recipients;
    const char* server;
    bool greets;
    bool ignore;
    const char* message;
    bool kept;
    const char* storedRecipients;
    const char* storedServer;
    int verified;  // checks of the server
};

class MailSave : public ::testing::TestWithParam<SaveCase>
{
};

TEST_P(MailSave, FollowsTheRuleAndTheServersAnswer)
{
    const SaveCase& c = GetParam();
    CEventInfo event;
    event.recipient = "old@example.com";
    event.smtpServer = "mail.example.com";
    MailNotifyState state;
    state.rule = c.rule;
    state.useSmtp = c.smtp;
    state.recipients = c.recipients;
    state.smtpServer = c.server;
    state.sender = "me@example.com";
    int verified = 0;
    const PageCheck check = MailNotifyRules::Save(
        state, event,
        [&](const std::string&) {
            ++verified;
            return c.greets;
        },
        [&](const std::string&) { return c.ignore; });
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.kept, c.kept);
    EXPECT_EQ(verified, c.verified);
    if (check.ok()) {
        EXPECT_EQ(event.mailRule, c.rule);
        EXPECT_EQ(event.useSmtp, c.smtp ? 1 : 0);
        EXPECT_EQ(event.recipient, c.storedRecipients);
        EXPECT_EQ(event.smtpServer, c.storedServer);
        EXPECT_EQ(event.sender, "me@example.com");
    }
}

INSTANTIATE_TEST_SUITE_P(
    MailNotifyPage, MailSave,
    ::testing::Values(
        SaveCase{"ListsAreNormalised", 1, false, " a@x.test, b@y.test;;c@z.test ", "", false, false, "", false,
                 "a@x.test; b@y.test; c@z.test", "mail.example.com", 0},
        SaveCase{"NoRecipient", 3, false, " ,; ", "", false, false, kTextEnterRecipient, false, "", "", 0},
        SaveCase{"NeverKeepsTheRecipients", 0, false, "", "", false, false, "", false, "old@example.com",
                 "mail.example.com", 0},
        SaveCase{"NeverWithAClearedServerKeepsIt", 0, true, "", "  ", false, false, "", false, "old@example.com",
                 "mail.example.com", 0},
        SaveCase{"MailWithoutServer", 2, true, "a@x.test", " ", false, false, kTextEnterSmtpServer, false, "", "", 0},
        SaveCase{"TheSameServerIsNotChecked", 2, true, "a@x.test", " mail.example.com ", false, false, "", false,
                 "a@x.test", "mail.example.com", 0},
        SaveCase{"AGreetingServerIsStored", 2, true, "a@x.test", "smtp.example.com", true, false, "", false,
                 "a@x.test", "smtp.example.com", 1},
        SaveCase{"NeverWithASilentServerStoresNone", 0, true, "", "smtp.example.com", false, false, "", false,
                 "old@example.com", "", 1},
        SaveCase{"ASilentServerIgnored", 1, true, "a@x.test", "smtp.example.com", false, true, "", false, "a@x.test",
                 "smtp.example.com", 1},
        SaveCase{"ASilentServerToBeRetyped", 1, true, "a@x.test", "smtp.example.com", false, false, "", true, "",
                 "", 1},
        SaveCase{"TheSystemsMailLeavesTheServer", 3, false, "a@x.test", "", false, false, "", false, "a@x.test",
                 "mail.example.com", 0}),
    [](const auto& info) { return std::string(info.param.label); });

class MailPageSheetTest : public testing::EventEditorTest
{
protected:
    ~MailPageSheetTest() override
    {
        for (const std::string& shown : box.shown)
            ADD_FAILURE() << "shown: " << shown;
    }

    // A launch of /bin/true through the sheet, up to its mail page.
    static void ToMailPage(EventSheet& open)
    {
        open.findChild<QRadioButton*>("typeLaunch")->click();
        open.findChild<QLineEdit*>("eventName")->setText("Tidy");
        open.findChild<QLineEdit*>("programPath")->setText("/bin/true");
        QTest::mouseClick(open.nextButton(), Qt::LeftButton);
        QTest::mouseClick(open.nextButton(), Qt::LeftButton);
    }
};

TEST_F(MailPageSheetTest, AServerThatDoesNotGreetIsCheckedUnderTheBannerThenIgnoredOnRequest)
{
    Greeter silent("");
    EventSheet sheet;
    CEventInfo event;
    EventEditorRequest request;
    request.events = &EventList();
    QString bannerText;
    QString dialogText;
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        ToMailPage(*open);
        ASSERT_EQ(open->pageIndex(), 2);
        open->findChild<QRadioButton*>("mailRule1")->click();
        open->findChild<QLineEdit*>("recipients")->setText("ops@example.test");
        open->findChild<QRadioButton*>("useSmtp")->click();
        open->findChild<QLineEdit*>("smtpServer")->setText(QString::fromStdString(silent.server()));
        // While the check waits, the banner is up; then the dialog asks.
        QTimer::singleShot(150, [&] {
            if (auto* banner = open->findChild<CBannerWnd*>("banner"); banner && banner->isVisible())
                bannerText = banner->text();
        });
        auto* poll = new QTimer(open);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (CSmtpServerDlg* dialog = CSmtpServerDlg::Open()) {
                poll->stop();
                dialogText = dialog->findChild<QLabel*>("smtpText")->text();
                EXPECT_EQ(dialog->windowTitle(), "SMTP Server");
                QTest::mouseClick(dialog->ignoreButton(), Qt::LeftButton);
            }
        });
        poll->start(20);
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        if (open->isVisible())
            open->reject();
    });
    ASSERT_TRUE(sheet.Edit(event, request));
    EXPECT_EQ(bannerText, kTextVerifyingSmtp);
    EXPECT_EQ(dialogText.toStdString(), FormatPageText(kTextSmtpUnavailable, silent.server()));
    EXPECT_EQ(event.smtpServer, silent.server());
    EXPECT_EQ(event.useSmtp, 1);
    EXPECT_EQ(event.mailRule, 1);
    EXPECT_EQ(event.recipient, "ops@example.test");
}

TEST_F(MailPageSheetTest, AGreetingServerIsTakenAndOkOnTheDialogKeepsThePage)
{
    Greeter greeting("220 mail.example.test ESMTP\r\n");
    Greeter silent("");
    EventSheet sheet;
    CEventInfo event;
    EventEditorRequest request;
    request.events = &EventList();
    int dialogs = 0;
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        ToMailPage(*open);
        open->findChild<QRadioButton*>("mailRule3")->click();
        open->findChild<QLineEdit*>("recipients")->setText("ops@example.test");
        open->findChild<QRadioButton*>("useSmtp")->click();
        auto* server = open->findChild<QLineEdit*>("smtpServer");
        server->setText(QString::fromStdString(silent.server()));
        auto* poll = new QTimer(open);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (CSmtpServerDlg* dialog = CSmtpServerDlg::Open()) {
                ++dialogs;
                dialog->accept();  // OK: enter another server
            }
        });
        poll->start(20);
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        ASSERT_EQ(EventSheet::Open(), open) << "OK on the dialog keeps the page";
        EXPECT_EQ(open->pageIndex(), 2);
        server->setText(QString::fromStdString(greeting.server()));
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        if (open->isVisible())
            open->reject();
    });
    ASSERT_TRUE(sheet.Edit(event, request));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(event.smtpServer, greeting.server());
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(MailPageSheetTest, TheRulesEnableTheFieldsAndTheReportsUrlFollowsTheFirstPage)
{
    // The analysed site comes from its settings, which ask for HTML reports.
    EventPageServices().editStartupParms = [](CStartupParms2& settings) {
        settings.start_URI = L"http://www.example.com/";
        settings.extended_settings.parse(
            L"<extended_settings><generate_HTMLReports>true</generate_HTMLReports></extended_settings>");
        return true;
    };
    EventSheet sheet;
    CEventInfo event;
    event.mailRule = 0;
    event.useSmtp = 0;
    EventEditorRequest request;
    request.events = &EventList();
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        open->findChild<QRadioButton*>("typeAnalyze")->click();
        open->findChild<QLineEdit*>("eventName")->setText("Nightly");
        QTest::mouseClick(open->findChild<QPushButton*>("analyzeSelect"), Qt::LeftButton);
        EXPECT_EQ(open->findChild<QLineEdit*>("analyzeSite")->text(), "http://www.example.com/");
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        ASSERT_EQ(open->pageIndex(), 2);
        auto* recipients = open->findChild<QLineEdit*>("recipients");
        auto* server = open->findChild<QLineEdit*>("smtpServer");
        auto* reports = open->findChild<QLineEdit*>("reportsUrl");
        EXPECT_FALSE(recipients->isEnabled());
        EXPECT_FALSE(reports->isEnabled());
        open->findChild<QRadioButton*>("mailRule2")->click();
        EXPECT_TRUE(recipients->isEnabled());
        EXPECT_FALSE(server->isEnabled());
        EXPECT_TRUE(reports->isEnabled()) << "the analysis makes HTML reports";
        open->findChild<QRadioButton*>("useSmtp")->click();
        EXPECT_TRUE(server->isEnabled());
        open->findChild<QRadioButton*>("useMapi")->click();
        EXPECT_FALSE(server->isEnabled());
        EXPECT_FALSE(open->findChild<QLineEdit*>("fromAddress")->isEnabled());
        recipients->setText("a@x.test,b@x.test");
        reports->setText("www.example.com/reports");
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        if (open->isVisible())
            open->reject();
    });
    ASSERT_TRUE(sheet.Edit(event, request));
    EXPECT_EQ(event.type, CEventInfo::typeAnalyzeSite);
    EXPECT_EQ(event.htmlReports, 1);
    EXPECT_EQ(event.recipient, "a@x.test; b@x.test");
    EXPECT_EQ(event.reportsUrl, "http://www.example.com/reports/");
    EXPECT_EQ(event.reportFolder, home.path() + "/data/Reports/Nightly/HTTP/");
}

}  // namespace
}  // namespace kirva::monitor::ui
