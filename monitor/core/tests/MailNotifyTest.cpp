// The result notice: its texts, its header, delivery to a real SMTP server on
// loopback (Debian's aiosmtpd, recording every message), the SMTP server
// check against a scripted greeter, and the system's mail through a fake
// sendmail on PATH. No mail leaves the machine.
#include "monitor/core/EventFiles.h"
#include "monitor/core/EventInfo.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MailNotify.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "platform/kernel/Clock.h"

#include "testing/LogCapture.h"
#include "testing/Process.h"
#include "testing/SmtpGreeter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

using namespace kirva::monitor;
namespace fs = std::filesystem;

using kirva::testing::Greeter;

namespace {

const char* const kPython = "/usr/bin/python3";

// Writes each message as message-N.eml (as received, dots undone), .body
// (the decoded text) and .envelope; RCPT of an address beginning "refuse"
// gets 550. The port goes to standard output.
const char* const kSinkScript = R"PY(
import asyncio, email, os, sys
from aiosmtpd.smtp import SMTP

folder = sys.argv[1]

class Sink:
    def __init__(self):
        self.count = 0
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(folder, "message-%d" % self.count)
        content = envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(content)
        with open(base + ".body", "wb") as f:
            f.write(email.message_from_bytes(content).get_payload(decode=True))
        with open(base + ".envelope", "w") as f:
            f.write("%s\n%s\n%s\n" % (session.host_name, envelope.mail_from, " ".join(envelope.rcpt_tos)))
        return "250 Message accepted"

async def main():
    loop = asyncio.get_running_loop()
    sink = Sink()
    server = await loop.create_server(lambda: SMTP(sink, hostname="sink.test"), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
)PY";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct SinkMessage
{
    std::string raw, body, heloName, mailFrom, recipients;
};

class SmtpSink
{
public:
    SmtpSink()
    {
        if (::access(kPython, X_OK) != 0 ||
            kirva::testing::ExitStatus(kirva::testing::Spawn({kPython, "-c", "import aiosmtpd"})) != 0)
            return;
        WriteFile(m_root / "sink.py", kSinkScript);
        fs::create_directory(m_root / "mail");
        int out = -1;
        m_pid = kirva::testing::Spawn({kPython, (m_root / "sink.py").string(), (m_root / "mail").string()},
                                      &out);
        pollfd p{out, POLLIN, 0};
        std::string line;
        char c;
        while (::poll(&p, 1, 20000) == 1 && ::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out);
        m_port = std::atoi(line.c_str());
    }
    ~SmtpSink()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            kirva::testing::ExitStatus(m_pid);
        }
    }
    bool running() const { return m_port > 0; }
    std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<SinkMessage> messages() const
    {
        std::vector<SinkMessage> found;
        for (int n = 1;; ++n) {
            const fs::path base = m_root / "mail" / ("message-" + std::to_string(n));
            if (!fs::exists(base.string() + ".envelope"))
                break;
            SinkMessage m;
            m.raw = ReadFile(base.string() + ".eml");
            m.body = ReadFile(base.string() + ".body");
            std::istringstream envelope(ReadFile(base.string() + ".envelope"));
            std::getline(envelope, m.heloName);
            std::getline(envelope, m.mailFrom);
            std::getline(envelope, m.recipients);
            found.push_back(m);
        }
        return found;
    }

private:
    kirva::testing::ScratchFolder m_folder{"kirva-mail"};
    fs::path m_root = m_folder.path();
    pid_t m_pid = -1;
    int m_port = 0;
};

#define REQUIRE_SINK(sink)                                                                                             \
    if (!(sink).running()) {                                                                                           \
        GTEST_SKIP() << "Debian's python3-aiosmtpd is not installed (setup.sh installs it)";                           \
    }

// A fixed local host and clock (2026-07-14 22:30:00 UTC), an Events folder
// of the test's own, and the failures the event log would get.
class MailNotify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kirva::kernel::SetProcessClock(&clock);
        SetEventsFolder(home.path() + "/Events/");
        fs::create_directories(home.path() + "/Events");
        SetLocalHostInfo({"box.example.test", "example.test", "127.0.1.1"});
        MailNotifyEnvironment() = MailEnvironment();
        MailNotifyEnvironment().logFailure = [this](const CEventInfo& event, const std::string& text) {
            failures.push_back(event.name + ": " + text);
        };
        Settings() = MonitorSettings();
    }
    void TearDown() override
    {
        MailNotifyEnvironment() = MailEnvironment();
        Settings() = MonitorSettings();
        SetEventsFolder("");
        kirva::kernel::SetProcessClock(nullptr);
    }

    static CEventInfo Event(int type, const std::string& recipients, const std::string& server)
    {
        CEventInfo event;
        event.type = type;
        event.name = "Nightly";
        event.site.site = "http://www.example.test/";
        event.recipient = NormaliseRecipients(recipients);
        event.useSmtp = 1;
        event.smtpServer = server;
        event.sender = "monitor@example.test";
        event.lastResult = 0;
        return event;
    }

    std::vector<std::string> failures;
    kirva::testing::TempHome home;
    kirva::kernel::ManualClock clock{1784068200000};
};

std::string Login()
{
    const std::string sender = DefaultSender();
    return sender.substr(0, sender.find('@'));
}

}  // namespace

TEST(MailRecipients, NormaliseAndTakeFirst)
{
    const std::pair<const char*, const char*> normalised[] = {
        {"a@x, b@y", "a@x; b@y"},
        {"  ;,a@x;;; b@y ,c@z ;, ", "a@x; b@y; c@z"},
        {"a@x", "a@x"},
        {"a@x b@y", "a@x; b@y"},
        {" , ; ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : normalised)
        EXPECT_EQ(NormaliseRecipients(in), out) << in;

    struct Row
    {
        const char* list;
        const char* first;
        const char* rest;
    };
    const Row rows[] = {
        {"a@x; b@y; c@z", "a@x", "b@y; c@z"},
        {"a@x", "a@x", ""},
        {"a@x;", "a@x", ""},
        {"a@x; ", "a@x", ""},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        std::string list = row.list;
        EXPECT_EQ(TakeFirstRecipient(list), row.first) << row.list;
        EXPECT_EQ(list, row.rest) << row.list;
    }
}

TEST_F(MailNotify, NoticeTextsByTypeAndResult)
{
    NoticeFacts facts;
    facts.statusText = "Success";
    facts.timeText = "00:30 15/07/2026";
    facts.resultDetails = "Task Status: Done\r\n\tResult: Success\r\nPages: 12\r\nBroken links: 0\r\n";

    CEventInfo check = Event(CEventInfo::typeCheckServer, "a@x", "");
    EXPECT_EQ(ComposeNotice(check, facts), "Server response check at site \"http://www.example.test/\" completed at "
                                           "00:30 15/07/2026.\r\n\r\n\t\t\tResult: Success\r\n\r\n");

    CEventInfo analysis = Event(CEventInfo::typeAnalyzeSite, "a@x", "");
    analysis.htmlReports = 1;
    analysis.reportFolderCopy = "/srv/reports/Site A/";
    EXPECT_EQ(ComposeNotice(analysis, facts),
              "The event \"Nightly\" (site analysis of \"http://www.example.test/\") completed at 00:30 15/07/2026."
              "\r\n\r\nResult: Success\r\n\r\n"
              "\r\nHTML report is available at file:///srv/reports/Site%20A/summary.html\r\n\r\n"
              "Details:\r\nPages: 12\r\nBroken links: 0\r\n");
    analysis.reportsUrl = "http://www.example.test/reports/R&D #1/";
    EXPECT_NE(ComposeNotice(analysis, facts).find("at http://www.example.test/reports/R%26D%20%231/summary.html\r\n"),
              std::string::npos);

    analysis.lastResult = 3;
    facts.statusText = "Timed out";
    EXPECT_EQ(ComposeNotice(analysis, facts),
              "The event \"Nightly\" (site analysis of \"http://www.example.test/\") was not completed.\r\n\r\n"
              "Result: Timed out\r\n\r\n\nDetails:\r\nPages: 12\r\nBroken links: 0\r\n");
    analysis.lastResult = 4;
    EXPECT_EQ(ComposeNotice(analysis, facts).find("HTML report"), std::string::npos);
    EXPECT_EQ(ComposeNotice(analysis, facts).find("Details:"), std::string::npos);

    CEventInfo comparison = Event(CEventInfo::typeCompareSites, "a@x", "");
    comparison.comparisonSite.site = "/data/maps/site-$(yyyymmdd).XKVT";
    comparison.reportFolder = comparison.reportFolderCopy = "/srv/compare/";
    MailNotifyEnvironment().expandMacros = [](std::string& text) {
        text.replace(text.find("$(yyyymmdd)"), 11, "20260715");
    };
    facts.statusText = "Success";
    EXPECT_EQ(ComposeNotice(comparison, facts),
              "The event \"Nightly\" (comparison of sites \"http://www.example.test/\" and "
              "\"/data/maps/site-20260715.XKVT\") completed at 00:30 15/07/2026.\r\n\r\nResult: Success\r\n\r\n"
              "\r\nHTML report is available at file:///srv/compare/comparison.html\r\n\r\n");
    comparison.lastResult = 6;
    EXPECT_EQ(ComposeNotice(comparison, facts).find("HTML report"), std::string::npos);
    // The monitor's own macros: only the macro changes, the blanks stay.
    MailNotifyEnvironment().expandMacros = nullptr;
    comparison.site.site = "/data/My Maps/base-$(yyyy).xkvt";
    EXPECT_NE(ComposeNotice(comparison, facts).find("sites \"/data/My Maps/base-2026.xkvt\" and"), std::string::npos);

    CEventInfo logs = Event(CEventInfo::typeAnalyzeLogs, "a@x", "");
    logs.logServer.server = "ftp.example.test";
    EXPECT_EQ(ComposeNotice(logs, facts), "Get Web site logs from \"ftp.example.test\" and analyze completed at "
                                          "00:30 15/07/2026.\r\n\r\n\t\t\tResult: Success\r\n\r\n");
    CEventInfo launch = Event(CEventInfo::typeLaunch, "a@x", "");
    launch.launchCommand.programPath = "/usr/bin/backup";
    EXPECT_EQ(ComposeNotice(launch, facts), "The event \"Nightly\" (launch application \"/usr/bin/backup\") completed "
                                            "at 00:30 15/07/2026.\r\n\r\n\t\t\tResult: Success\r\n\r\n");
    EXPECT_EQ(ComposeNotice(Event(CEventInfo::typeNotSet, "a@x", ""), facts), "");
}

TEST_F(MailNotify, DateIsStandardTimeWithItsOffset)
{
    struct Row
    {
        const char* zone;
        std::time_t utc;
        const char* date;
    };
    const Row rows[] = {
        {"Europe/Berlin", 1784068200, "Tue, 14 Jul 2026 23:30:00 +0100"},  // 00:30 summer time on the 15th
        {"Europe/Berlin", 1768433400, "Thu, 15 Jan 2026 00:30:00 +0100"},  // 00:30 in winter
        {"America/New_York", 1784089800, "Tue, 14 Jul 2026 23:30:00 -0500"},
        {"Asia/Kolkata", 1784068200, "Wed, 15 Jul 2026 04:00:00 +0530"},
        {"UTC", 1784068200, "Tue, 14 Jul 2026 22:30:00 -0000"},  // "+" only east of UTC
    };
    for (const Row& row : rows) {
        kirva::testing::ScopedEnvironment zone("TZ", row.zone);
        EXPECT_EQ(MailDateText(row.utc), row.date) << row.zone;
    }
    ::tzset();
}

TEST_F(MailNotify, HeaderBlockAsSent)
{
    kirva::testing::ScopedEnvironment zone("TZ", "Europe/Berlin");
    CEventInfo event = Event(CEventInfo::typeCheckServer, "a@x.test, b@y.test", "");
    event.lastResult = 1;
    Settings().sendHighPriority = 1;
    EXPECT_EQ(NoticeHeader(event, 1784068200),
              "From: \"KIRVA Tarnoc\" <monitor@example.test>\r\nReply-To: monitor@example.test\r\n"
              "To: <a@x.test; b@y.test>\r\nDate: Tue, 14 Jul 2026 23:30:00 +0100\r\nSubject: KIRVA Tarnoc notice\r\n"
              "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\nContent-Disposition: inline\r\n"
              "X-Priority: 1 (Highest)\r\n\r\n");
    event.lastResult = 0;
    EXPECT_EQ(NoticeHeader(event, 1784068200).find("X-Priority"), std::string::npos);
    Settings().sendHighPriority = 0;
    event.lastResult = 1;
    EXPECT_EQ(NoticeHeader(event, 1784068200).find("X-Priority"), std::string::npos);

    event.sender = "KIRVA Tarnoc";
    const std::string header = NoticeHeader(event, 1784068200);
    EXPECT_EQ(header.rfind("From: \"KIRVA Tarnoc\" <" + Login() + "@box.example.test>\r\nTo: <", 0), 0u) << header;
    EXPECT_EQ(header.find("Reply-To"), std::string::npos);

    // A line break in a value never starts a header of its own.
    event.sender = "ops@example.test\r\nBcc: all@elsewhere.test";
    event.recipient = "a@x.test\nCc: b@y.test";
    const std::string injected = NoticeHeader(event, 1784068200);
    EXPECT_EQ(injected.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(injected.find("\nCc:"), std::string::npos);
    EXPECT_NE(injected.find("To: <a@x.testCc: b@y.test>\r\n"), std::string::npos);
    ::tzset();
}

TEST(MailQuotedPrintable, EncodesLinesOfAtMost76)
{
    const std::pair<std::string, std::string> rows[] = {
        {"plain text", "plain text"},
        {"a=b", "a=3Db"},
        {"tab\tinside and trailing \r\nnext", "tab\tinside and trailing=20\r\nnext"},
        {"caf\xc3\xa9", "caf=C3=A9"},
        {"a\nb\rc\r\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {".\r\nMAIL FROM:<x@y>", ".\r\nMAIL FROM:<x@y>"},
        {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
        {std::string(74, 'a') + "=", std::string(74, 'a') + "=\r\n=3D"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(EncodeQuotedPrintable(in), out) << in;
}

TEST_F(MailNotify, TwoRecipientsGetTwoDialoguesWithTheWholeListInEach)
{
    SmtpSink sink;
    REQUIRE_SINK(sink);
    const CEventInfo event = Event(CEventInfo::typeCheckServer, "first@x.test, second@y.test", sink.server());
    ASSERT_EQ(event.recipient, "first@x.test; second@y.test");
    SendEventNotification(event);
    const std::string notice = ComposeNotice(event, EventNoticeFacts(event));
    EXPECT_NE(notice.find(" completed at " + FormatEventTime(1784068200) + "."), std::string::npos) << notice;
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].recipients, "first@x.test");
    EXPECT_EQ(messages[1].recipients, "second@y.test");
    for (const auto& m : messages) {
        EXPECT_EQ(m.mailFrom, "monitor@example.test");
        EXPECT_EQ(m.heloName, "box.example.test");
        EXPECT_NE(m.raw.find("\r\nTo: <first@x.test; second@y.test>\r\n"), std::string::npos);
        EXPECT_NE(m.raw.find("\r\nReply-To: monitor@example.test\r\n"), std::string::npos);
        EXPECT_EQ(m.body, notice + "\r\n");
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(MailNotify, StatusFileLinesThatLookLikeSmtpArriveWhole)
{
    SmtpSink sink;
    REQUIRE_SINK(sink);
    CEventInfo event = Event(CEventInfo::typeAnalyzeSite, "ops@x.test", sink.server());
    const std::string details = "Scan of the site\r\n---\r\nfirst\r\n.\r\nMAIL FROM:<intruder@z.test>\r\n"
                                "RCPT TO:<victim@z.test>\r\n..two dots\nlast line with = sign\r\n";
    std::string statusFile;
    event.GetStatusFilePath(statusFile);
    WriteFile(statusFile, details);
    SendEventNotification(event);
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].recipients, "ops@x.test");
    EXPECT_NE(messages[0].body.find("Details:\r\nfirst\r\n.\r\nMAIL FROM:<intruder@z.test>\r\nRCPT TO:<victim@z.test>"
                                    "\r\n..two dots\r\nlast line with = sign\r\n"),
              std::string::npos)
        << messages[0].body;
    EXPECT_TRUE(failures.empty());
}

TEST_F(MailNotify, SenderWithoutAtIsTheLoginOnThisHost)
{
    SmtpSink sink;
    REQUIRE_SINK(sink);
    CEventInfo event = Event(CEventInfo::typeCheckServer, "ops@x.test", sink.server());
    event.sender = "KIRVA Tarnoc";
    EXPECT_TRUE(SendSmtpMail(event, "ops@x.test", "text\r\n"));
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, Login() + "@box.example.test");
    EXPECT_EQ(messages[0].raw.find("Reply-To"), std::string::npos);
}

TEST_F(MailNotify, RefusedRepliesAreLoggedAsFailures)
{
    SmtpSink sink;
    REQUIRE_SINK(sink);
    const CEventInfo event = Event(CEventInfo::typeCheckServer, "refuse@x.test; ops@x.test", sink.server());
    kirva::testing::LogCapture log;
    SendEventNotification(event);
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u) << "the next recipient still gets its notice";
    EXPECT_EQ(messages[0].recipients, "ops@x.test");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("refuse@x.test"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("550"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[0].find(','), std::string::npos) << "one field of the event log's line";
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"refuse@x.test"));

    struct Row
    {
        const char* greeting;
        const char* expected;
    };
    for (const Row& row : {Row{"554 5.3.2 No service here\r\n", "554"}, Row{"", "ops@x.test"}}) {
        Greeter greeter(row.greeting, true);
        failures.clear();
        CEventInfo refused = Event(CEventInfo::typeCheckServer, "ops@x.test", greeter.server());
        EXPECT_FALSE(SendSmtpMail(refused, "ops@x.test", "text\r\n")) << row.greeting;
        ASSERT_EQ(failures.size(), 1u) << row.greeting;
        EXPECT_NE(failures[0].find(row.expected), std::string::npos) << failures[0];
    }
    failures.clear();
    EXPECT_FALSE(SendSmtpMail(Event(CEventInfo::typeCheckServer, "ops@x.test", ""), "ops@x.test", "text"));
    EXPECT_EQ(failures.size(), 1u) << "no server set";

    // Without a hook the failure is a line of the event log.
    MailNotifyEnvironment().logFailure = nullptr;
    CEventInfo logged = Event(CEventInfo::typeCheckServer, "refuse@x.test", sink.server());
    logged.id = 0x2a;
    SendEventNotification(logged);
    const std::string lines = ReadFile(EventLogPath());
    EXPECT_EQ(lines.rfind("0000002a," + FormatEventTime(1784068200) + ",E-mail notification to refuse@x.test", 0), 0u)
        << lines;
    EXPECT_NE(lines.find("550"), std::string::npos) << lines;
    EXPECT_NE(lines.find(",Check server response,Nightly\n"), std::string::npos) << lines;
}

TEST_F(MailNotify, ServerVerifiedOnlyByA220Greeting)
{
    struct Row
    {
        const char* greeting;
        bool verified;
    };
    const Row rows[] = {
        {"220 mail.example.test ESMTP ready\r\n", true},
        {"220-first line\r\n220 second\r\n", true},
        {"554 No SMTP service here\r\n", false},
        {"421 Too busy\r\n", false},
        {"hello\r\n", false},
        {"", false},  // silent: the wait ends it
    };
    for (const Row& row : rows) {
        Greeter greeter(row.greeting);
        EXPECT_EQ(VerifySmtpServer(greeter.server(), std::chrono::milliseconds(300)), row.verified) << row.greeting;
    }
    int port = 0;
    {
        Greeter gone("220 ready\r\n");
        port = std::atoi(gone.server().substr(10).c_str());
    }
    EXPECT_FALSE(VerifySmtpServer("127.0.0.1:" + std::to_string(port)));
    EXPECT_FALSE(VerifySmtpServer(""));
    SmtpSink sink;
    if (sink.running()) {
        EXPECT_TRUE(VerifySmtpServer(sink.server()));
    }

    std::string host;
    int servicePort = 0;
    SplitMailServer("mail.example.test", host, servicePort);
    EXPECT_EQ(host, "mail.example.test");
    EXPECT_EQ(servicePort, 25);
    SplitMailServer("mail.example.test:2525", host, servicePort);
    EXPECT_EQ(host, "mail.example.test");
    EXPECT_EQ(servicePort, 2525);
}

TEST_F(MailNotify, SystemMailGoesToSendmailOnThePath)
{
    kirva::testing::ScratchFolder folder("kirva-mail");
    const fs::path root = folder.path();
    const fs::path bin = root / "bin";
    fs::create_directory(bin);
    WriteFile(bin / "sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (root / "args").string() +
                                    "\"\ncat > \"" + (root / "message").string() + "\"\nexit ${FAKE_SENDMAIL_EXIT:-0}\n");
    ::chmod((bin / "sendmail").c_str(), 0755);
    kirva::testing::ScopedEnvironment path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    MailNotifyEnvironment().mailProgramFolders.clear();
    int hooked = 0;
    MailNotifyEnvironment().beforeSystemMail = [&] { ++hooked; };

    CEventInfo event = Event(CEventInfo::typeCheckServer, "a@x.test, b@y.test", "");
    event.useSmtp = 0;
    SendEventNotification(event);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(ReadFile(root / "args"), "-t\n-i\n");
    const std::string message = ReadFile(root / "message");
    EXPECT_NE(message.find("\nTo: a@x.test, b@y.test\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Subject: KIRVA Tarnoc notice\n"), std::string::npos);
    EXPECT_NE(message.find("\n\nServer response check at site \"http://www.example.test/\""), std::string::npos);
    EXPECT_EQ(message.find('\r'), std::string::npos) << "the local line end";
    EXPECT_TRUE(failures.empty());

    {
        kirva::testing::ScopedEnvironment fails("FAKE_SENDMAIL_EXIT", "75");
        EXPECT_FALSE(SendMapiMail(event.recipient, "text", &event));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("code 75"), std::string::npos) << failures[0];
    }

    failures.clear();
    kirva::testing::ScopedEnvironment none("PATH", (root / "empty").c_str());
    EXPECT_EQ(FindMailProgram(), "");
    EXPECT_FALSE(SendMapiMail(event.recipient, "text", &event));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("no mail program"), std::string::npos) << failures[0];
}
