#include "monitor/core/EventFiles.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventInfo.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/core/Schedule.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kirva::monitor {

namespace {

std::mutex g_folderLock;
std::string g_eventsFolder;

std::string Hex(std::uint32_t id)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%lx", static_cast<unsigned long>(id));
    return buffer;
}

struct ResultTexts
{
    const char* status;
    const char* message;  // "%s": the time of the last end
};

// Result codes 0 to 18; code 4 has three forms, chosen in Texts().
const ResultTexts kResults[] = {
    {"Success", "Task completed at %s.\r\nResult: success."},
    {"Warning", "Task completed at %s.\r\nResult: warning."},
    {"Task execution stopped by user", "Task execution was not completed.\r\nOperation stopped by user."},
    {"Timeout", "Task execution was not completed.\r\nOperation timed out."},
    {"Unable to locate the home page", "Task failed at %s.\r\nResult: Unable to locate the home page."},
    {"Failed to connect to baseline site", "Task failed at %s.\r\nResult: Failed to connect to baseline site."},
    {"Failed to connect to comparison site", "Task failed at %s.\r\nResult: Failed to connect to comparison site."},
    {"Task execution was not completed", "Task execution was not completed"},
    {"Task execution was not completed", "Task execution was not completed.\r\nSite map was not found."},
    {"Task execution was not completed",
     "Task Execution was not completed\r\nThe specified reports directory does not exist."},
    {"Log analysis tool did not complete successfully.",
     "Task execution was not completed: log analysis tool did not complete successfully."},
    {"Log analysis tool did not start.", "Task execution was not completed: log analysis tool did not start."},
    {"Log analysis already running.", "Task execution was not completed: log analysis already running."},
    {"Analysis successful, but the following log files were not retrieved:\r\n\r\n%s",
     "Task completed at %s: Result: Analysis successful, but the following log files could not be "
     "downloaded:\r\n\r\n%s"},
    {"The application failed to start.", "Task execution was not completed. The application failed to start."},
    {"Crash Recovery Failed to start.", "The crash recovery failed to run due to no crash file found."},
    {"Crash Recovery Failed to start.", "Resume scan failed."},
    {"Unable to load the specified recovery file.", "Unable to load the specified recovery file."},
    {"The connection to the server was lost during the scan. The saved sitemap is the results to the point of "
     "failure.",
     "The connection to the server was lost during the scan. The saved sitemap is the results to the point of "
     "failure."},
};

const ResultTexts kLogsNotRetrieved = {"Unable to retrieve the log file(s).",
                                       "Task completed at %s.\r\nResult: Failed to retrieve the log file(s)."};
const ResultTexts kSiteNotReached = {"Failed to connect to site",
                                     "Task failed at %s.\r\nResult: Failed to connect to site."};

// Fills each "%s" in turn; the texts are ours, the values are not formats.
std::string Fill(const char* text, const std::string& first, const std::string& second = {})
{
    std::string out;
    int filled = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += filled++ == 0 ? first : second;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

int ResultCode(unsigned outcome)
{
    switch (outcome) {
    case 0:
    case 103: return 0;
    case 104: return 1;
    case 100: return 4;
    case 101: return 5;
    case 102: return 6;
    case 106: return 10;
    case 105: return 11;
    case 107: return 13;
    case 108: return 15;
    case 109: return 16;
    case 110: return 17;
    case 111: return 18;
    default: return 7;
    }
}

bool IsWithin(const std::string& path, const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return false;
    std::string root = resolved;
    if (root.back() != '/')
        root += '/';
    return path.compare(0, root.size(), root) == 0;
}

}  // namespace

std::string EventsFolder()
{
    std::lock_guard lock(g_folderLock);
    if (!g_eventsFolder.empty())
        return g_eventsFolder;
    std::string data = kernel::DataFolder();
    if (!data.empty() && data.back() != '/')
        data += '/';
    return data + "Events/";
}

void SetEventsFolder(const std::string& folder)
{
    std::lock_guard lock(g_folderLock);
    g_eventsFolder = folder;
    if (!g_eventsFolder.empty() && g_eventsFolder.back() != '/')
        g_eventsFolder += '/';
}

bool ReadQuotedField(const char*& cursor, std::string& field, char separator)
{
    const char* p = cursor;
    bool quoted = false;
    for (; *p && (quoted || *p != separator); ++p)
        if (*p == '"')
            quoted = !quoted;
    if (quoted || p == cursor)
        return false;
    const std::string raw(cursor, p);
    const std::size_t lastQuote = raw.rfind('"');
    field = raw[0] == '"' && lastQuote > 0 ? raw.substr(1, lastQuote - 1) : raw;
    while (*p == separator)
        ++p;
    cursor = p;
    return true;
}

void CEventInfo::GetSiteMapPath(std::string& out) const { out = EventsFolder() + "~t" + Hex(id) + ".xkvt"; }

void CEventInfo::GetStatusFilePath(std::string& out) const
{
    out = EventsFolder() + "~t" + std::to_string(id) + ".txt";
}

bool CEventInfo::GetReportPage(std::string& out) const
{
    if (htmlReports) {
        out = reportFolder;
        if (!out.empty() && out.back() != '/' && out.back() != '\\')
            out += '/';
        out += type == typeCompareSites ? "comparison.html" : "summary.html";
        return false;
    }
    out = EventsFolder() + "~t" + Hex(id) + ".htm";
    return true;
}

bool CEventInfo::GetResultDetails(std::string& out) const
{
    out.clear();
    if (lastResult == 2 || lastResult == 3 || lastResult == 8 || lastResult == 9 || type == typeCheckServer ||
        type == typeAnalyzeLogs)
        return false;
    std::string path;
    GetStatusFilePath(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.resize(std::min(out.size(), out.find('\0')));
    return true;
}

void CEventInfo::RecordOutcome(unsigned outcome)
{
    lastResult = ResultCode(outcome);
    if (type == typeAnalyzeSite && lastResult != 0) {
        previousResultSum = resultSum;
        std::uint32_t sum = 0;
        std::string path;
        GetStatusFilePath(path);
        if (std::ifstream in(path, std::ios::binary); in) {
            // Everything after the first line; a CR LF counts as one line feed.
            bool body = false;
            for (int c; (c = in.get()) != EOF;) {
                if (c == '\r' && in.peek() == '\n')
                    continue;
                if (body)
                    sum += static_cast<unsigned char>(c);
                else if (c == '\n')
                    body = true;
            }
        }
        resultSum = sum;
    } else {
        previousResultSum = 0;
        resultSum = 0;
    }
    if (lastResult == 0) {
        ++successes;
    } else if (lastResult == 1) {
        ++warnings;
    } else if (lastResult != 7) {
        ++failures;
        alert = 1;
    }
}

namespace {

const ResultTexts* TextsOf(const CEventInfo& e)
{
    if (e.lastResult < 0 || e.lastResult > 18)
        return nullptr;
    if (e.lastResult == 4) {
        if (!e.logServer.server.empty())
            return &kLogsNotRetrieved;
        if (IsHttpUrl(e.site.site))
            return &kSiteNotReached;
    }
    return &kResults[e.lastResult];
}

}  // namespace

void CEventInfo::GetStatusText(std::string& out) const
{
    const ResultTexts* texts = TextsOf(*this);
    out = texts ? Fill(texts->status, missingLogs) : "Task execution was not completed";
}

void CEventInfo::GetResultMessage(std::string& out) const
{
    if (const ResultTexts* texts = TextsOf(*this))
        out = Fill(texts->message, FormatEventTime(lastEnd), missingLogs);
}

void CEventInfo::WriteLogLine(int stringId) const
{
    std::string status;
    switch (stringId) {
    case 5015: status = "Starting"; break;
    case 5016: GetStatusText(status); break;
    case 5028: status = "Task execution was not completed"; break;
    default: break;
    }
    AppendEventLog(id, FormatEventTime(MonitorNow()) + "," + status + "," + GetTypeName() + "," + name);
}

void CEventInfo::DeleteEventFiles() const
{
    std::string path;
    GetSiteMapPath(path);
    ::unlink(path.c_str());
    GetStatusFilePath(path);
    ::unlink(path.c_str());
    // Pages in a report folder of the user's stay.
    if (GetReportPage(path)) {
        ::unlink(path.c_str());
        const std::string stem = path.substr(0, path.size() - 4);
        for (const char* companion : {"_a.htm", "_d.htm", "_m.htm"})
            ::unlink((stem + companion).c_str());
    }
    ::unlink((EventsFolder() + "~t" + Hex(id) + ".vtl").c_str());
}

void CEventInfo::DeleteTempFiles() const
{
    const std::string list = EventsFolder() + "~t" + Hex(id) + ".vtl";
    std::ifstream in(list);
    if (!in)
        return;
    // The list comes from another program: only its own leftovers in the
    // monitor's folders are deleted, never a file elsewhere.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 259)
            line.resize(259);
        if (line.empty())
            continue;
        struct stat st{};
        if (::lstat(line.c_str(), &st) != 0)
            continue;  // gone already
        char resolved[PATH_MAX];
        const bool ours = S_ISREG(st.st_mode) && ::realpath(line.c_str(), resolved) &&
                          (IsWithin(resolved, GetTempWorkFolder()) || IsWithin(resolved, EventsFolder()));
        if (ours)
            ::unlink(resolved);
        else
            CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                   L"A temporary file of event %d outside the monitor's folders is left: %s\n",
                                   static_cast<int>(id), AnsiToWide(line));
    }
    in.close();
    ::unlink(list.c_str());
}

}  // namespace kirva::monitor
