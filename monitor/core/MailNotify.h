// The notice the monitor mails when an event has run: its text by event type,
// the mail header, delivery through an SMTP server (libcurl) or the system's
// mail program ("sendmail -t -i", standing in for the desktop's mail system),
// the SMTP server check of the mail page, and the recipient list helpers.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kirva::monitor {

class CEventInfo;

// What the notice tells that other parts of the monitor work out for the event.
struct NoticeFacts
{
    std::string statusText;     // the status text of the last result
    std::string timeText;       // the current time as the monitor shows it
    std::string resultDetails;  // the status file's content; empty for none
};

// The facts of the event's own files: its status text, the time now
// (MonitorNow) and the details of its status file.
NoticeFacts EventNoticeFacts(const CEventInfo& event);

// Where the rest of the monitor plugs in; an empty member takes the
// monitor's own part.
struct MailEnvironment
{
    std::function<NoticeFacts(const CEventInfo&)> facts;  // empty: EventNoticeFacts
    std::function<void(std::string&)> expandMacros;       // empty: ExpandDateMacros
    // A delivery failure, as the status of an event-log line (empty: the
    // line goes to the event log); a warning record is written in any case.
    std::function<void(const CEventInfo&, const std::string&)> logFailure;
    // Called before the system's mail is used (the main window's hook, message 1064).
    std::function<void()> beforeSystemMail;
    // Folders searched for "sendmail" after those of PATH.
    std::vector<std::string> mailProgramFolders = {"/usr/sbin", "/usr/lib"};
};
MailEnvironment& MailNotifyEnvironment();

// The local host as found once: its full name, the domain (after the first
// dot of the name) and its first IPv4 address.
struct LocalHost
{
    std::string name;
    std::string domain;
    std::string address;
};
// Found by the first call unless the program's start-up set it.
LocalHost LocalHostInfo();
void SetLocalHostInfo(const LocalHost& host);
bool GetLocalHostAddress(std::string& domain, std::string& address);
// "<login name>@<host name>": the sender of a notice whose From has no "@".
std::string DefaultSender();

std::string NormaliseRecipients(const std::string& text);
// The first address of the list; the list loses it and the "; " after it.
std::string TakeFirstRecipient(std::string& list);

// The report link for a file of the event's report folder, escaped.
std::string ReportLink(const CEventInfo& event, const std::string& file);
std::string ComposeNotice(const CEventInfo& event, const NoticeFacts& facts);

// "Tue, 14 Jul 2026 23:30:00 +0100": standard time with its offset.
std::string MailDateText(std::time_t now);
// The header block of an SMTP notice, ending with its empty line.
std::string NoticeHeader(const CEventInfo& event, std::time_t now);
// Quoted-printable lines of 76 characters at most, joined by CRLF; every kind
// of line end in the text becomes one CRLF.
std::string EncodeQuotedPrintable(const std::string& text);

void SendEventNotification(const CEventInfo& event);
// True when the message was handed over; failures go to the event log.
bool SendSmtpMail(const CEventInfo& event, const std::string& recipient, const std::string& text);
bool SendMapiMail(const std::string& recipients, const std::string& text, const CEventInfo* event = nullptr);
// The path of the system's mail program, or "" when there is none.
std::string FindMailProgram();

// A server given as "host" (port 25) or "host:port".
void SplitMailServer(const std::string& server, std::string& host, int& port);
// True when the server greets with 220 within the wait.
bool VerifySmtpServer(const std::string& server, std::chrono::milliseconds wait = std::chrono::seconds(10));
// The leading decimal number of one read of at most 255 bytes (0 when none).
int ReadSmtpReply(int socket);

}  // namespace kirva::monitor
