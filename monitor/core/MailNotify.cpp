#include "monitor/core/MailNotify.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "monitor/core/DateMacros.h"
#include "monitor/core/EventInfo.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/core/Schedule.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kirva::monitor {

namespace {

constexpr const char* kNoticeCheck = "Server response check at site \"%s\" completed at %s.\r\n\r\n\t\t\tResult: %s\r\n\r\n";
constexpr const char* kNoticeNotCompleted =
    "The event \"%s\" (site analysis of \"%s\") was not completed.\r\n\r\nResult: %s\r\n\r\n\n";
constexpr const char* kNoticeAnalysis =
    "The event \"%s\" (site analysis of \"%s\") completed at %s.\r\n\r\nResult: %s\r\n\r\n";
constexpr const char* kNoticeReport = "\r\nHTML report is available at %s\r\n\r\n";
constexpr const char* kNoticeDetails = "Details:\r\n";
constexpr const char* kNoticeComparison =
    "The event \"%s\" (comparison of sites \"%s\" and \"%s\") completed at %s.\r\n\r\nResult: %s\r\n\r\n";
constexpr const char* kNoticeLogs =
    "Get Web site logs from \"%s\" and analyze completed at %s.\r\n\r\n\t\t\tResult: %s\r\n\r\n";
constexpr const char* kNoticeLaunch =
    "The event \"%s\" (launch application \"%s\") completed at %s.\r\n\r\n\t\t\tResult: %s\r\n\r\n";
constexpr const char* kHeaderFormat =
    "From: \"%s\" <%s>\r\n%sTo: <%s>\r\nDate: %s %s\r\nSubject: %s notice\r\nMime-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: quoted-printable\r\n"
    "Content-Disposition: inline\r\n%s\r\n";

// Each "%s" of a fixed text takes the next value; the values are never read as formats.
std::string FillIn(const char* format, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto value = values.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (value != values.end())
                out += *value++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// A header value on one line: a CR or LF in it would start a header of its own.
std::string HeaderValue(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

bool EndsWithNoCase(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && StartsWithNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

std::time_t Now() { return static_cast<std::time_t>(MonitorNow()); }

NoticeFacts FactsOf(const CEventInfo& event)
{
    const auto& environment = MailNotifyEnvironment();
    return environment.facts ? environment.facts(event) : EventNoticeFacts(event);
}

void LogFailure(const CEventInfo* event, std::string text)
{
    // The event log's line keeps its four comma-separated fields.
    std::replace(text.begin(), text.end(), ',', ';');
    CKirvaRunTime::Warning(1, L"%s\n", text);
    if (!event)
        return;
    if (const auto& hook = MailNotifyEnvironment().logFailure)
        hook(*event, text);
    else
        AppendEventLog(event->id, FormatEventTime(MonitorNow()) + "," + text + "," + event->GetTypeName() + "," +
                                      event->name);
}

std::string LoginName()
{
    struct passwd entry{};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "kirva";
}

// The notice as the SMTP server gets it: header, encoded text, a final CRLF.
// libcurl doubles a leading dot of every line and ends the data.
std::string SmtpMessage(const CEventInfo& event, const std::string& text)
{
    return NoticeHeader(event, Now()) + EncodeQuotedPrintable(text) + "\r\n";
}

struct Upload
{
    const std::string& data;
    std::size_t at = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->data.size() - upload->at);
    std::memcpy(buffer, upload->data.data() + upload->at, n);
    upload->at += n;
    return n;
}

// Writes everything to a pipe whose reader may have gone: the SIGPIPE that
// would end the program is taken back on this thread.
bool WriteToPipe(int fd, const std::string& data)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok && errno == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

bool IsProgram(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

NoticeFacts EventNoticeFacts(const CEventInfo& event)
{
    NoticeFacts facts;
    event.GetStatusText(facts.statusText);
    facts.timeText = FormatEventTime(MonitorNow());
    if (!event.GetResultDetails(facts.resultDetails))
        facts.resultDetails.clear();
    return facts;
}

MailEnvironment& MailNotifyEnvironment()
{
    static MailEnvironment environment;
    return environment;
}

bool GetLocalHostAddress(std::string& domain, std::string& address)
{
    domain.clear();
    address.clear();
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    const std::string full = found->ai_canonname ? found->ai_canonname : name;
    if (const auto dot = full.find('.'); dot != std::string::npos)
        domain = full.substr(dot + 1);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    address = text;
    ::freeaddrinfo(found);
    return true;
}

namespace {

std::mutex g_hostLock;
std::optional<LocalHost> g_host;

}  // namespace

void SetLocalHostInfo(const LocalHost& host)
{
    std::lock_guard lock(g_hostLock);
    g_host = host;
}

LocalHost LocalHostInfo()
{
    std::lock_guard lock(g_hostLock);
    if (!g_host) {
        LocalHost host;
        GetLocalHostAddress(host.domain, host.address);
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        host.name = name;
        if (!host.domain.empty() && host.name.find('.') == std::string::npos)
            host.name += "." + host.domain;
        g_host = host;
    }
    return *g_host;
}

std::string DefaultSender()
{
    const std::string host = LocalHostInfo().name;
    return LoginName() + "@" + (host.empty() ? std::string("localhost") : host);
}

std::string NormaliseRecipients(const std::string& text)
{
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    std::string out;
    bool pending = false;
    for (const char c : text) {
        if (separator(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending)
            out += "; ";
        pending = false;
        out += c;
    }
    return out;
}

std::string TakeFirstRecipient(std::string& list)
{
    const std::size_t semicolon = list.find(';');
    if (semicolon == std::string::npos) {
        std::string address = std::move(list);
        list.clear();
        return address;
    }
    std::string address = list.substr(0, semicolon);
    list = semicolon + 2 < list.size() ? list.substr(semicolon + 2) : std::string();
    return address;
}

std::string ReportLink(const CEventInfo& event, const std::string& file)
{
    std::string link;
    if (!event.reportsUrl.empty())
        link = event.reportsUrl + file;
    else if (!event.reportFolderCopy.empty() && event.reportFolderCopy[0] == '/')
        link = "file://" + event.reportFolderCopy + file;  // the path's own slash is the third
    else
        link = "file:///" + event.reportFolderCopy + file;
    EscapeUrlText(link);
    return link;
}

std::string ComposeNotice(const CEventInfo& event, const NoticeFacts& facts)
{
    const std::string& status = facts.statusText;
    const std::string& time = facts.timeText;
    switch (event.type) {
    case CEventInfo::typeCheckServer:
        return FillIn(kNoticeCheck, {event.site.site, time, status});
    case CEventInfo::typeAnalyzeSite: {
        std::string text = event.lastResult == 3 ? FillIn(kNoticeNotCompleted, {event.name, event.site.site, status})
                                                 : FillIn(kNoticeAnalysis, {event.name, event.site.site, time, status});
        if (event.htmlReports && event.lastResult != 3 && event.lastResult != 4)
            text += FillIn(kNoticeReport, {ReportLink(event, "summary.html")});
        if (event.lastResult != 4 && !facts.resultDetails.empty()) {
            // The status file's first two lines are its own heading.
            std::size_t at = facts.resultDetails.find('\n');
            at = at == std::string::npos ? at : facts.resultDetails.find('\n', at + 1);
            text += kNoticeDetails;
            if (at != std::string::npos)
                text += facts.resultDetails.substr(at + 1);
        }
        return text;
    }
    case CEventInfo::typeCompareSites: {
        std::string baseline = event.site.site;
        std::string comparison = event.comparisonSite.site;
        const auto& expand = MailNotifyEnvironment().expandMacros;
        for (std::string* side : {&baseline, &comparison}) {
            if (!EndsWithNoCase(*side, ".xkvt") && !EndsWithNoCase(*side, ".kvt"))
                continue;
            // Only the macros change: the blanks of the path stay.
            if (expand)
                expand(*side);
            else
                *side = ExpandDateMacros(*side);
        }
        std::string text = FillIn(kNoticeComparison, {event.name, baseline, comparison, time, status});
        if (!event.reportFolder.empty() && event.lastResult != 5 && event.lastResult != 6)
            text += FillIn(kNoticeReport, {ReportLink(event, "comparison.html")});
        return text;
    }
    case CEventInfo::typeAnalyzeLogs:
        return FillIn(kNoticeLogs, {event.logServer.server, time, status});
    case CEventInfo::typeLaunch:
        return FillIn(kNoticeLaunch, {event.name, event.launchCommand.programPath, time, status});
    default:
        return {};
    }
}

std::string MailDateText(std::time_t now)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    ::tzset();
    // The standard-time offset, minutes west of UTC; summer time is shown as
    // standard time, so the date and weekday may move back with the hour.
    const long west = ::timezone / 60;
    const std::time_t standard = now - ::timezone;
    std::tm t{};
    ::gmtime_r(&standard, &t);
    const long offset = west < 0 ? -west : west;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %.2d %s %d %.2d:%.2d:%.2d %s%.2ld%.2ld", days[t.tm_wday], t.tm_mday,
                  months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, west < 0 ? "+" : "-",
                  offset / 60, offset % 60);
    return text;
}

std::string NoticeHeader(const CEventInfo& event, std::time_t now)
{
    const bool hasAt = event.sender.find('@') != std::string::npos;
    const std::string sender = HeaderValue(hasAt ? event.sender : DefaultSender());
    const std::string replyTo = hasAt ? "Reply-To: " + sender + "\r\n" : std::string();
    const std::string priority =
        Settings().sendHighPriority && event.lastResult == 1 ? "X-Priority: 1 (Highest)\r\n" : std::string();
    const std::string date = MailDateText(now);
    const std::string::size_type zone = date.rfind(' ');
    return FillIn(kHeaderFormat, {kApplicationTitle, sender, replyTo, HeaderValue(event.recipient),
                                  std::string_view(date).substr(0, zone), std::string_view(date).substr(zone + 1),
                                  kApplicationTitle, priority});
}

std::string EncodeQuotedPrintable(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line;
        std::size_t width = 0;
        for (std::size_t i = at; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const bool last = i + 1 == end;
            std::string piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece.assign(1, static_cast<char>(c));
            else
                piece = {'=', hex[c >> 4], hex[c & 15]};
            // A soft break keeps every line within 76 characters with its "=".
            if (width + piece.size() > 75) {
                line += "=\r\n";
                width = 0;
            }
            line += piece;
            width += piece.size();
        }
        out += line;
        if (end == text.size())
            break;
        out += "\r\n";
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return out;
}

void SplitMailServer(const std::string& server, std::string& host, int& port)
{
    host = server;
    port = 25;
    const std::size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon) {
        host = server.substr(0, colon);
        port = std::atoi(server.c_str() + colon + 1);
        if (port <= 0 || port > 65535)
            port = 25;
    }
}

bool SendSmtpMail(const CEventInfo& event, const std::string& recipient, const std::string& text)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::string host;
    int port = 25;
    SplitMailServer(event.smtpServer, host, port);
    const std::string address = HeaderValue(recipient);
    if (host.empty()) {
        LogFailure(&event, "E-mail notification to " + address + " not sent: no SMTP server is set.");
        return false;
    }
    const bool hasAt = event.sender.find('@') != std::string::npos;
    const std::string from = "<" + HeaderValue(hasAt ? event.sender : DefaultSender()) + ">";
    const std::string to = "<" + address + ">";
    std::string helo = LocalHostInfo().name;
    if (helo.empty())
        helo = "localhost";
    const std::string url = "smtp://" + host + ":" + std::to_string(port) + "/" + helo;
    const std::string message = SmtpMessage(event, text);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        LogFailure(&event, "E-mail notification to " + address + " not sent: out of memory.");
        return false;
    }
    CURL* c = easy.get();
    curl_slist rcpt{const_cast<char*>(to.c_str()), nullptr};
    Upload upload{message};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, &rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 120000L);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        long reply = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
        std::string why = errorText[0] ? errorText : curl_easy_strerror(code);
        if (reply != 0)
            why += " (reply " + std::to_string(reply) + ")";
        LogFailure(&event, "E-mail notification to " + address + " through " + event.smtpServer + " failed: " + why);
        return false;
    }
    CKirvaRunTime::Trace(1, L"E-mail notification sent to %s\n", address);
    return true;
}

std::string FindMailProgram()
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t end = list.find(':', at);
            if (end == std::string::npos)
                end = list.size();
            if (end > at)
                folders.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    for (const auto& folder : MailNotifyEnvironment().mailProgramFolders)
        folders.push_back(folder);
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/sendmail";
        if (folder[0] == '/' && IsProgram(candidate))
            return candidate;
    }
    return {};
}

bool SendMapiMail(const std::string& recipients, const std::string& text, const CEventInfo* event)
{
    if (const auto& hook = MailNotifyEnvironment().beforeSystemMail)
        hook();
    std::vector<std::string> addresses;
    for (std::string list = HeaderValue(recipients); !list.empty();)
        if (std::string address = TakeFirstRecipient(list); !address.empty())
            addresses.push_back(address);
    std::string to;
    for (const auto& address : addresses)
        to += (to.empty() ? "" : ", ") + address;
    const std::string program = FindMailProgram();
    if (program.empty()) {
        LogFailure(event, "E-mail notification to " + to + " not sent: the system has no mail program (sendmail).");
        return false;
    }
    // The mail program reads the recipients from "To:" and takes lines
    // with the local line end; a line "." is text (-i).
    std::string message = "From: \"" + std::string(kApplicationTitle) + "\" <" + HeaderValue(DefaultSender()) +
                          ">\r\nTo: " + to + "\r\nDate: " + MailDateText(Now()) + "\r\nSubject: " + kApplicationTitle +
                          " notice\r\nMime-Version: 1.0\r\nContent-Type: text/plain; charset=US-ASCII\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\nContent-Disposition: inline\r\n\r\n" +
                          EncodeQuotedPrintable(text) + "\r\n";
    std::erase(message, '\r');

    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC) != 0) {
        LogFailure(event, "E-mail notification to " + to + " not sent: no pipe to the mail program.");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0], 0);
    std::string arg0 = program, arg1 = "-t", arg2 = "-i";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[0]);
    if (spawned != 0) {
        ::close(pipes[1]);
        LogFailure(event, "E-mail notification to " + to + " not sent: " + program + " could not be started.");
        return false;
    }
    const bool written = WriteToPipe(pipes[1], message);
    ::close(pipes[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LogFailure(event, "E-mail notification to " + to + " failed: " + program + " ended with " +
                              (WIFEXITED(status) ? "code " + std::to_string(WEXITSTATUS(status)) : std::string("a signal")) +
                              ".");
        return false;
    }
    return true;
}

void SendEventNotification(const CEventInfo& event)
{
    const std::string text = ComposeNotice(event, FactsOf(event));
    if (event.useSmtp) {
        for (std::string list = event.recipient; !list.empty();)
            if (const std::string recipient = TakeFirstRecipient(list); !recipient.empty())
                SendSmtpMail(event, recipient, text);
    } else {
        SendMapiMail(event.recipient, text, &event);
    }
}

int ReadSmtpReply(int socket)
{
    char buffer[256] = {};
    const ssize_t n = ::read(socket, buffer, 255);
    if (n <= 0)
        return 0;
    return static_cast<int>(std::strtol(buffer, nullptr, 10));
}

bool VerifySmtpServer(const std::string& server, std::chrono::milliseconds wait)
{
    std::string host;
    int port = 25;
    SplitMailServer(server, host, port);
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return false;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool greeted = false;
    if (fd >= 0) {
        const int timeout = static_cast<int>(wait.count());
        bool connected = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected = ::poll(&p, 1, timeout) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                        error == 0;
        }
        // The greeting must come within the wait; a silent server is not one.
        pollfd p{fd, POLLIN, 0};
        if (connected && ::poll(&p, 1, timeout) == 1)
            greeted = ReadSmtpReply(fd) == 220;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return greeted;
}

}  // namespace kirva::monitor
