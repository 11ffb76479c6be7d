#include "monitor/core/EventInfo.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/archive/Archive.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kirva::monitor {

namespace {

std::uint32_t g_nextId = 0;

// The field reader: a field runs to the next comma; fields behind the end
// of the text are empty.
class FieldCursor
{
public:
    explicit FieldCursor(const std::string& text) : m_text(text) {}
    std::string next()
    {
        if (m_at >= m_text.size())
            return {};
        const std::size_t comma = m_text.find(',', m_at);
        const std::size_t end = comma == std::string::npos ? m_text.size() : comma;
        std::string field = m_text.substr(m_at, end - m_at);
        m_at = comma == std::string::npos ? m_text.size() : comma + 1;
        return field;
    }
    std::int32_t decimal() { return static_cast<std::int32_t>(std::strtoll(next().c_str(), nullptr, 10)); }
    // Any character that is not a hexadecimal digit counts as 0.
    std::uint32_t hex()
    {
        std::uint32_t value = 0;
        for (const char c : next())
            value = value << 4 | static_cast<std::uint32_t>(std::max(0, HexDigitValue(static_cast<unsigned char>(c))));
        return value;
    }
    // A 32-bit time of the record: times before 1970 come back negative.
    std::int64_t time() { return static_cast<std::int32_t>(hex()); }
    std::string text() { return DecodeRecordText(next()); }

private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

void AppendDecimal(std::string& out, long long value)
{
    out += std::to_string(value);
    out += ',';
}

void AppendHex(std::string& out, std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    out += buffer;
    out += ',';
}

void AppendText(std::string& out, const std::string& text)
{
    out += EncodeRecordText(text);
    out += ',';
}


}  // namespace

const std::string& LegacyRecordKey()
{
    // Only to read records saved by earlier versions; nothing is encoded with it.
    static const std::string key =
        "Each event record of the site monitor carries the log server password in a form only this program deciphers";
    return key;
}

std::string EncodeRecordText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case ',': out += "%2C"; break;
        case '%': out += "%25"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

std::string DecodeRecordText(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            const int high = HexDigitValue(static_cast<unsigned char>(field[i + 1]));
            const int low = HexDigitValue(static_cast<unsigned char>(field[i + 2]));
            const int code = high < 0 || low < 0 ? -1 : high << 4 | low;
            // Only the four codes the writer makes; any other '%' is an older record's own.
            if (code == ',' || code == '%' || code == '\r' || code == '\n') {
                out += static_cast<char>(code);
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string EncodePasswordField(const std::string& plain)
{
    std::string stored;
    if (!SealPassword(plain, stored) || stored.empty())
        return {};
    if (stored.size() > 4999) {
        CKirvaRunTime::Error(L"An event's log server password is too long to be stored; it is not saved.\n");
        return {};
    }
    return PasswordFieldDigits(stored);
}

std::string PasswordFieldDigits(const std::string& bytes)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%.4d", static_cast<int>(bytes.size() * 2));
    std::string field = buffer;
    for (const unsigned char byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%03u", static_cast<unsigned>(byte));
        field += buffer;
    }
    return field;
}

std::string DecodePasswordField(const std::string& field, bool* legacy)
{
    if (legacy)
        *legacy = false;
    if (field.empty())
        return {};
    const std::size_t count = static_cast<std::size_t>(std::atoi(field.substr(0, 4).c_str()) / 2);
    std::string bytes;
    for (std::size_t i = 0; i < count && 4 + 3 * i + 3 <= field.size(); ++i)
        bytes += static_cast<char>(std::atoi(field.substr(4 + 3 * i, 3).c_str()));
    return OpenPassword(bytes, LegacyRecordKey(), legacy);
}

void CEventSite::StoreSettingsText(const std::string& documentText)
{
    CArchive archive;
    archive.WriteText(AnsiToWide(documentText));
    settings = archive.stored();
}

bool CEventSite::LoadSettingsText(std::string& documentText) const
{
    if (settings.empty())
        return false;
    try {
        CArchive archive(settings);
        documentText = WideToAnsi(archive.ReadText());
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}

void CEventSite::StoreSettings(CStartupParms2& parms)
{
    CStdStr text;
    parms.writeText(text);
    StoreSettingsText(WideToAnsi(text));
}

void CEventSite::LoadSettings(CStartupParms2& parms) const
{
    std::string text;
    if (LoadSettingsText(text))
        parms.readText(AnsiToWide(text));
}

CEventInfo::CEventInfo()
{
    const MonitorSettings& mail = Settings();
    mailRule = mail.mailMode;
    recipient = mail.recipient;
    useSmtp = mail.useSmtp;
    smtpServer = mail.smtpServer;
    sender = mail.fromAddress;
    // Every event takes at least one value of the counter; a listed id is skipped.
    do
        id = g_nextId++;
    while (EventList().IndexOfId(id) != -1);
}

void CEventInfo::CopyFrom(const CEventInfo& o)
{
    if (this == &o)
        return;
    type = o.type;
    scheduleKind = o.scheduleKind;
    scheduleTime = o.scheduleTime;
    intervalCount = o.intervalCount;
    intervalUnit = o.intervalUnit;
    weekDays = o.weekDays;
    id = o.id;
    nextRun = o.nextRun;
    lastResult = o.lastResult;
    previousResult = o.previousResult;
    successes = o.successes;
    warnings = o.warnings;
    failures = o.failures;
    alert = o.alert;
    lastStart = o.lastStart;
    lastEnd = o.lastEnd;
    mailRule = o.mailRule;
    recipient = o.recipient;
    useSmtp = o.useSmtp;
    smtpServer = o.smtpServer;
    sender = o.sender;
    stopIfLonger = o.stopIfLonger;
    timeLimit = o.timeLimit;
    resultSum = o.resultSum;
    previousResultSum = o.previousResultSum;
    reportFolder = o.reportFolder;
    reportFolderCopy = o.reportFolderCopy;
    reportsUrl = o.reportsUrl;
    htmlReports = o.htmlReports;
    name = o.name;
    logServer = o.logServer;
    missingLogs = o.missingLogs;
    site = o.site;
    comparisonSite = o.comparisonSite;
    launchCommand = o.launchCommand;
    unsubscribed = o.unsubscribed;
    inNewLinkHandler = o.inNewLinkHandler;
    inExpansionHandler = o.inExpansionHandler;
    busy4 = o.busy4;
    m_legacyPassword = o.m_legacyPassword;
}

void CEventInfo::ToRecord(std::string& record) const
{
    std::string r;
    AppendText(r, site.site);
    AppendText(r, comparisonSite.site);
    AppendText(r, smtpServer);
    AppendText(r, sender);
    AppendText(r, recipient);
    AppendText(r, reportFolder);
    AppendText(r, reportsUrl);
    AppendDecimal(r, htmlReports);
    AppendHex(r, id);
    AppendDecimal(r, stopIfLonger);
    AppendHex(r, static_cast<std::uint32_t>(timeLimit));
    AppendDecimal(r, useSmtp);
    AppendDecimal(r, mailRule);
    AppendDecimal(r, type);
    AppendDecimal(r, scheduleKind);
    AppendHex(r, static_cast<std::uint32_t>(scheduleTime));
    AppendDecimal(r, intervalCount);
    AppendDecimal(r, intervalUnit);
    for (const std::int32_t day : weekDays)
        AppendDecimal(r, day);
    AppendDecimal(r, successes);
    AppendDecimal(r, failures);
    AppendDecimal(r, alert);
    AppendHex(r, static_cast<std::uint32_t>(lastStart));
    AppendHex(r, static_cast<std::uint32_t>(lastEnd));
    AppendDecimal(r, lastResult);
    AppendDecimal(r, previousResult);
    AppendHex(r, resultSum);
    AppendHex(r, previousResultSum);
    AppendText(r, name);
    AppendText(r, reportFolderCopy);
    AppendText(r, logServer.server);
    AppendText(r, logServer.userName);
    r += EncodePasswordField(logServer.password);
    r += ',';
    AppendText(r, missingLogs);
    AppendText(r, launchCommand.programPath);
    AppendText(r, launchCommand.arguments);
    r += std::to_string(warnings);
    record = std::move(r);
}

void CEventInfo::FromRecord(const std::string& record)
{
    FieldCursor f(record);
    site.site = f.text();
    comparisonSite.site = f.text();
    smtpServer = f.text();
    sender = f.text();
    recipient = f.text();
    reportFolder = f.text();
    reportsUrl = f.text();
    htmlReports = f.decimal();
    id = f.hex();
    stopIfLonger = f.decimal();
    timeLimit = static_cast<std::int32_t>(f.hex());
    useSmtp = f.decimal();
    mailRule = f.decimal();
    type = f.decimal();
    scheduleKind = f.decimal();
    scheduleTime = f.time();
    intervalCount = f.decimal();
    intervalUnit = f.decimal();
    for (std::int32_t& day : weekDays)
        day = f.decimal();
    successes = f.decimal();
    failures = f.decimal();
    alert = f.decimal();
    lastStart = f.time();
    lastEnd = f.time();
    lastResult = f.decimal();
    previousResult = f.decimal();
    resultSum = f.hex();
    previousResultSum = f.hex();
    name = f.text();
    reportFolderCopy = f.text();
    logServer.server = f.text();
    logServer.userName = f.text();
    logServer.password = DecodePasswordField(f.next(), &m_legacyPassword);
    missingLogs = f.text();
    launchCommand.programPath = f.text();
    launchCommand.arguments = f.text();
    warnings = f.decimal();
}

std::string CEventInfo::GetTypeName() const
{
    static const char* const names[] = {"Not set", "Check server response", "Analyze site", "Compare site maps",
                                        "Analyze log files", "Launch Application", "Perform Crash Recovery"};
    return type >= 0 && type <= 6 ? names[type] : std::string();
}

void CEventInfo::GetTarget(std::string& out) const
{
    if (type == typeAnalyzeLogs)
        out = logServer.server;
    else if (type == typeCompareSites)
        out = site.site + "; " + comparisonSite.site;
    else
        out = site.site;
}

void CEventInfo::GetLaunchPath(std::string& out) const
{
    if (type == typeLaunch)
        out = launchCommand.programPath;
}

CEventInfo& CEventInfoList::AddTail(const CEventInfo& event)
{
    push_back(event);
    return back();
}

int CEventInfoList::IndexOfId(std::uint32_t id) const
{
    int index = 0;
    for (const CEventInfo& event : *this) {
        if (event.id == id)
            return index;
        ++index;
    }
    return -1;
}

int CEventInfoList::FindById(std::uint32_t id, CEventInfo*& found)
{
    int index = 0;
    for (CEventInfo& event : *this) {
        if (event.id == id) {
            found = &event;
            return index;
        }
        ++index;
    }
    return -1;
}

CEventInfoList& EventList()
{
    static CEventInfoList list;
    return list;
}

}  // namespace kirva::monitor
