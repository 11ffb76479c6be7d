#include "monitor/core/MonitorUtil.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/files/PathTexts.h"
#include "platform/kernel/Folders.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace kirva::monitor {

namespace {

std::mutex g_lock;
std::string g_versionText;
bool g_nt = false;

void Lower(std::string& text, std::size_t from = 0, std::size_t to = std::string::npos)
{
    to = std::min(to, text.size());
    for (std::size_t i = from; i < to; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

}  // namespace

bool IsHttpUrl(const std::string& text)
{
    return StartsWithNoCase(text, "http:") || StartsWithNoCase(text, "https:");
}

bool IsFtpUrl(const std::string& text) { return StartsWithNoCase(text, "ftp:"); }

void crack_URL(const std::string& url, std::string& host, std::string& path, std::string& extra, CError& error,
               int /*mode*/)
{
    host.clear();
    path.clear();
    extra.clear();
    std::size_t i = url.find("://");
    if (i == std::string::npos)
        i = url.find(":\\\\");
    bool ok = false;
    if (i != std::string::npos) {
        if ((i == 4 || i == 5) && StartsWithNoCase(url, "http")) {
            host = url.substr(i + 3);
            ok = true;
        } else if (i == 3 && StartsWithNoCase(url, "ftp")) {
            host = url.substr(6);
            ok = true;
        }
    }
    if (!ok) {
        error.Set(36, "Helper", "crack_URL", url);
        return;
    }
    if (const std::size_t slash = host.find('/'); !host.empty() && slash != std::string::npos) {
        path = host.substr(slash);
        host.resize(slash);
    }
    // A backslash part replaces a slash part found before it.
    if (const std::size_t back = host.find('\\'); !host.empty() && back != std::string::npos) {
        path = host.substr(back);
        host.resize(back);
    }
}

void EscapeUrlText(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case ' ': out += "%20"; break;
        case '"': out += "%22"; break;
        case '#': out += "%23"; break;
        case '%': out += "%25"; break;
        case '&': out += "%26"; break;
        case '\'': out += "%27"; break;
        case '+': out += "%2B"; break;
        default: out += c;
        }
    }
    text = std::move(out);
}

void LowerUrlPath(std::string& text) { Lower(text, 0, text.find('?')); }

void NormalizeUrlCase(std::string& url, bool lowerPath)
{
    const std::size_t slash = url.find('/');
    if (slash == std::string::npos || slash + 1 >= url.size() || url[slash + 1] != '/')
        return;
    std::string prefix = url.substr(0, slash + 2);
    std::string rest = url.substr(slash + 2);
    if (const std::size_t next = rest.find('/'); next != std::string::npos) {
        prefix += rest.substr(0, next + 1);
        rest.erase(0, next + 1);
        Lower(prefix);
        if (lowerPath)
            LowerUrlPath(rest);
        url = prefix + rest;
    } else {
        url = prefix + rest + "/";
        Lower(url);
    }
}

bool IsNetworkOrCdPath(const std::string& path)
{
    std::string p = !path.empty() && path[0] == '"' ? path.substr(1) : path;
    // The nearest existing folder tells the filesystem.
    struct statfs fs{};
    while (!p.empty() && ::statfs(p.c_str(), &fs) != 0) {
        const std::size_t cut = p.find_last_of('/', p.size() > 1 ? p.size() - 2 : 0);
        p = cut == std::string::npos ? std::string() : p.substr(0, cut == 0 ? 1 : cut);
    }
    if (p.empty())
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x564C:      // NCP
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
        return true;
    default:
        return false;
    }
}

bool IsInvalidFileNameChar(char c)
{
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return true;
    default:
        return false;
    }
}

bool MakeFolderPath(const std::string& path)
{
    std::string rest = path;
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    std::string built;
    bool unc = false;
    bool relative = false;
    if (rest.rfind("//", 0) == 0) {
        built = "//";
        rest.erase(0, 2);
        unc = true;
    } else if (rest.rfind("/", 0) == 0) {
        built = "/";
        rest.erase(0, 1);
    } else {
        relative = true;
    }
    bool first = true;
    std::size_t at = 0;
    for (std::size_t next; (next = rest.find('/', at)) != std::string::npos; at = next + 1) {
        const std::string component = rest.substr(at, next - at);
        if (component.empty())
            continue;
        built = built.empty() || built.back() == '/' ? built + component : built + "/" + component;
        // The server of a network path and the first folder of a relative
        // path are never created.
        const bool creatable = !(first && (unc || relative));
        first = false;
        struct stat st{};
        if (::stat(built.c_str(), &st) == 0 || !creatable)
            continue;
        if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            CKirvaRunTime::Group1Trace(L"File: %s, Line: %d\n", L"common", 963);
            CKirvaRunTime::Group1Trace(L"CreateDirectory Error: %d\n", error);
            return false;
        }
    }
    return true;
}

std::string GetProgramFolder()
{
    std::string folder = kernel::ProgramFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string GetTempWorkFolder()
{
    // Inside the user's private runtime folder: a shared temporary folder
    // would let others plant or read the failure list.
    return kernel::RuntimeFolder() + "/KVT/";
}

std::string ReadFailureList()
{
    std::string path;
    AppendUrlPath(GetTempWorkFolder(), "failures.txt", path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return {};
    in.close();
    std::string content = text.str();
    content.resize(std::min(content.size(), content.find('\0')));
    ::unlink(path.c_str());
    return content;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

void DateToSystemTime(const DateValue& date, SYSTEMTIME& fields)
{
    fields = SYSTEMTIME{};
    if (!date.valid)
        return;
    // The automation date range: years 100 to 9999.
    if (!std::isfinite(date.days) || date.days < -657434.0 || date.days >= 2958466.0) {
        CKirvaRunTime::Warning(static_cast<DWORD>(-1), L"Verify failed at\n%s\nLine %d", L"common", 1230);
        return;
    }
    kirva::desktop::DateToSystemTime(date.days, fields);
}

DateValue TimeToDateValue(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return {0, false};
    // Days of the local calendar date since 1970, then as an automation date.
    const long long y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long m = local.tm_mon + 1;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + local.tm_mday - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468;
    const double fraction = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    return {static_cast<double>(days + 25569) + fraction, true};
}

void FormatDateTimeText(std::string& out, const DateValue& date, int dateStyle, int timeStyle, bool timeFirst)
{
    out.clear();
    if (!date.valid)
        return;  // the monitor has no text for an invalid date
    SYSTEMTIME f{};
    DateToSystemTime(date, f);
    std::tm tm{};
    tm.tm_year = f.wYear - 1900;
    tm.tm_mon = f.wMonth - 1;
    tm.tm_mday = f.wDay;
    tm.tm_hour = f.wHour;
    tm.tm_min = f.wMinute;
    tm.tm_sec = f.wSecond;
    tm.tm_wday = f.wDayOfWeek;
    char buffer[256];
    std::string timeText;
    std::string dateText;
    if (timeStyle != 0) {
        if (std::strftime(buffer, sizeof buffer, timeStyle == 1 ? "%H:%M" : "%X", &tm) == 0)
            return;
        timeText = buffer;
    }
    if (dateStyle != 0) {
        if (std::strftime(buffer, sizeof buffer, dateStyle == 2 ? "%A, %B %d, %Y" : "%x", &tm) == 0)
            return;
        dateText = buffer;
    }
    if (!dateText.empty() && !timeText.empty())
        out = timeFirst ? timeText + " " + dateText : dateText + " " + timeText;
    else
        out = dateText.empty() ? timeText : dateText;
}

void FormatTimeText(std::string& out, std::int64_t seconds, int dateStyle, int timeStyle, bool timeFirst)
{
    FormatDateTimeText(out, TimeToDateValue(seconds), dateStyle, timeStyle, timeFirst);
}

std::string VersionText(unsigned major, unsigned minor, unsigned third, unsigned fourth)
{
    char buffer[64];
    if (fourth != 0)
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", major, minor, third, fourth);
    else if (third != 0)
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u", major, minor, third);
    else
        std::snprintf(buffer, sizeof buffer, "%u.%u", major, minor);
    return buffer;
}

bool LoadVersionText(const std::string& /*programFile*/)
{
    // The build gives every program of the system the same version.
    const std::string text = VersionText(KIRVA_VERSION_MAJOR, KIRVA_VERSION_MINOR, KIRVA_VERSION_PATCH, 0);
    std::lock_guard lock(g_lock);
    g_versionText = text;
    return true;
}

std::string GetVersionText()
{
    std::lock_guard lock(g_lock);
    return g_versionText;
}

bool DetectNtPlatform()
{
    // This platform answers as the NT family does (user agent, start-up folder).
    std::lock_guard lock(g_lock);
    g_nt = true;
    return true;
}

bool IsNtPlatform()
{
    std::lock_guard lock(g_lock);
    return g_nt;
}

bool IsMultiByteCodePage() { return true; }  // the 8-bit texts are UTF-8

}  // namespace kirva::monitor
