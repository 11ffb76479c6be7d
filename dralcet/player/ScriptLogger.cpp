#include "dralcet/player/ScriptLogger.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <filesystem>
#include <mutex>

#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dralcet {
namespace {

kirva::kernel::LocalTime Now() { return kirva::kernel::ToLocalTime(kirva::kernel::ProcessClock().EpochMs()); }

std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

FreeSpaceProbe& Probe()
{
    static FreeSpaceProbe probe;
    return probe;
}

std::optional<std::uint64_t> FreeSpace(const std::string& folder)
{
    {
        std::lock_guard guard(StateLock());
        if (Probe())
            return Probe()(folder);
    }
    struct statvfs vfs{};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string FolderOf(const std::wstring& fileName)
{
    const std::string path = kirva::WideToUtf8(fileName);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The name with `stamp` put before its last "." when at least two characters
// precede it, else at its end.
std::wstring Stamped(const std::wstring& name, const std::wstring& stamp)
{
    const auto slash = name.rfind(L'/');
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot >= 2 && (slash == std::wstring::npos || dot > slash))
        return name.substr(0, dot) + stamp + name.substr(dot);
    return name + stamp;
}

const wchar_t* Entity(wchar_t c)
{
    switch (c) {
    case L'"': return L"&quot;";
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    default: return nullptr;
    }
}

}  // namespace

std::wstring GmtStamp()
{
    const auto t = Now();
    return kirva::fmt::Wide(L"%d-%d-%d %02d:%02d:%02d.%03d(GMT)", t.day, t.month, t.year, t.hour, t.minute, t.second,
                            t.millisecond);
}

std::wstring FileNameStamp()
{
    const auto t = Now();
    return kirva::fmt::Wide(L"%02d%02d%02d%02d%02d%02d%02d", t.day, t.month, t.year, t.hour, t.minute, t.second,
                            t.millisecond);
}

std::wstring ElementStamp()
{
    const auto t = Now();
    return kirva::fmt::Wide(L"%d-%d-%d %02d:%02d:%02d.%03d ", t.day, t.month, t.year, t.hour, t.minute, t.second,
                            t.millisecond);
}

std::wstring EscapeXmlValue(std::wstring_view value)
{
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        if (const wchar_t* entity = Entity(c))
            out += entity;
        else if (c == L'\'')
            out += L"&apos;";
        else
            out += c;
    }
    return out;
}

std::wstring EscapeTemplate(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\') {
            if (++i < text.size())
                out += text[i];
            continue;
        }
        if (const wchar_t* entity = Entity(text[i]))
            out += entity;
        else
            out += text[i];
    }
    return out;
}

void SetFreeSpaceProbe(FreeSpaceProbe probe)
{
    std::lock_guard guard(StateLock());
    Probe() = std::move(probe);
}

CScriptLogger::CScriptLogger(std::wstring& fileName, bool newLog, bool corviskHeader) : m_corviskHeader(corviskHeader)
{
    CKirvaRunTime::Group1Trace(L"CScriptLogger:CScriptLogger()");
    Initialize(fileName, newLog);
    if (!m_logFileName.empty())
        fileName = m_logFileName;
}

CScriptLogger::~CScriptLogger()
{
    CKirvaRunTime::Group1Trace(L"CScriptLogger::~CScriptLogger()");
    // Callers close the log; a file still open is not left dangling.
    if (m_file)
        std::fclose(m_file);
}

bool CScriptLogger::Open(const char* mode)
{
    if (m_diskFull)
        return false;
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(kirva::WideToUtf8(m_logFileName).c_str(), mode);
    return m_file != nullptr;
}

bool CScriptLogger::Initialize(const std::wstring& fileName, bool newLog)
{
    if (fileName.empty()) {
        CKirvaRunTime::Warning(1, L"CScriptLogger::Initialize() - Failed. No Logfile location was specified!");
        return false;
    }
    m_logFileName = fileName;
    if (newLog) {
        m_stamp = FileNameStamp();
        m_logFileName = Stamped(fileName, m_stamp);
    }
    std::error_code ec;
    const bool existed = std::filesystem::exists(kirva::WideToUtf8(m_logFileName), ec);
    if (!Open("a")) {
        CKirvaRunTime::Warning(1, L"CScriptLogger::Initialize() - Failed. Unable to open file: %s", m_logFileName);
        return false;
    }
    if (m_corviskHeader && !existed) {
        std::fputs("<?xml version=\"1.0\"?>\n", m_file);
        std::fputs("<?xml-stylesheet type=\"text/xsl\" href=\"ScriptTaskLogFile.xsl\"?>\n", m_file);
        std::fflush(m_file);
    }
    return true;
}

bool CScriptLogger::ReOpenLogFile()
{
    if (!Open("a+")) {
        CKirvaRunTime::Warning(1, L"CScriptLogger::ReOpenLogFile() - Unable to open the log file.");
        return false;
    }
    return true;
}

void CScriptLogger::CloseLog()
{
    CKirvaRunTime::Group1Trace(L"CScriptLogger::CloseLog()");
    if (m_file) {
        CKirvaRunTime::Group1Trace(L"CScriptLogger::CloseLog() - pointer good attempting to close...");
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CScriptLogger::LogResult(const std::wstring& text)
{
    if (!m_file || text.empty()) {
        CKirvaRunTime::Group1Trace(L"CScriptLogger::LogResult() - Nothing to log or no File pointer.");
        return false;
    }
    const std::string line = kirva::WideToUtf8(text) + "\n";
    const auto free = FreeSpace(FolderOf(m_logFileName));
    if (free && *free <= line.size()) {
        // What was written stays whole: no marker is written over its end.
        CKirvaRunTime::Error(L"CScriptLogger::LogResult() - Out of disk space to write log entry");
        m_diskFull = true;
        CloseLog();
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), m_file) == line.size();
    if (std::fflush(m_file) != 0 || !written) {
        CKirvaRunTime::Error(L"CScriptLogger::LogResult() - Out of disk space to write log entry");
        m_diskFull = true;
        CloseLog();
        return false;
    }
    return true;
}

bool CScriptLogger::WriteActionTag(const std::wstring& typeTarget, bool success, const std::wstring& timeStamp,
                                   const std::wstring& responseTime, bool markup)
{
    CKirvaRunTime::Group1Trace(L"CXMLScriptLogger::WriteActionTag()");
    std::wstring tag = L"\t<Action>";
    if (!timeStamp.empty())
        tag += L"\n\t\t<TimeStamp>" + EscapeXmlValue(timeStamp) + L"</TimeStamp>";
    tag += L"\n\t\t<TypeTarget>" + (markup ? typeTarget : EscapeXmlValue(typeTarget)) + L"</TypeTarget>";
    tag += success ? L"\n\t\t<Result>Success</Result>" : L"\n\t\t<Result>Failed</Result>";
    if (!responseTime.empty())
        tag += L"\n\t\t<ResponseTime>" + EscapeXmlValue(responseTime) + L"</ResponseTime>";
    tag += L"\n\t</Action>";
    CKirvaRunTime::Group1Trace(L"WriteActionTag() - %s", tag);
    return LogResult(tag);
}

bool CScriptLogger::WriteXMLTag(const std::wstring& name, const std::wstring& value,
                                const std::vector<std::pair<std::wstring, std::wstring>>& attributes, bool selfClosing,
                                bool escape)
{
    CKirvaRunTime::Group1Trace(L"CXMLScriptLogger::WriteXMLTag()");
    std::wstring tag = L"<" + name;
    for (const auto& [attribute, attributeValue] : attributes)
        tag += L" " + attribute + L"=\"" + EscapeXmlValue(attributeValue) + L"\" ";
    if (selfClosing && value.empty())
        tag += L"/>";
    else if (!value.empty())
        tag += L"> " + (escape ? EscapeXmlValue(value) : value) + L"</" + name + L">";
    else
        tag += L"> ";
    return LogResult(tag);
}

bool CScriptLogger::WriteTimeStamp(const std::wstring& element)
{
    CKirvaRunTime::Group1Trace(L"CXMLScriptLogger::WriteTimeStamp(%s)", element);
    return LogResult(L"<" + element + L">" + ElementStamp() + L"</" + element + L">");
}

bool CScriptLogger::WriteXMLComment(const std::wstring& text)
{
    CKirvaRunTime::Group1Trace(L"CXMLScriptLogger::WriteXMLComment()");
    if (text.empty())
        return false;
    return LogResult(kirva::fmt::Wide(L"<!-- %s -->", text));
}

CMasterExecutionLog::CMasterExecutionLog(const std::wstring& fileName, const std::wstring& mutexName)
    : m_mutexName(mutexName)
{
    const auto t = Now();
    m_fileName = Stamped(fileName, kirva::fmt::Wide(L"01%02d%02d", t.month, t.year));
}

std::wstring CMasterExecutionLog::CsvLine(const std::vector<std::wstring>& fields)
{
    std::wstring line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += L',';
        const std::wstring& f = fields[i];
        if (f.find_first_of(L",\"\r\n") == std::wstring::npos) {
            line += f;
            continue;
        }
        line += L'"';
        for (wchar_t c : f) {
            if (c == L'"')
                line += L'"';
            line += c;
        }
        line += L'"';
    }
    return line;
}

bool CMasterExecutionLog::WriteFields(const std::vector<std::wstring>& fields) { return Write(CsvLine(fields)); }

bool CMasterExecutionLog::Write(const std::wstring& line)
{
    const std::string path = kirva::WideToUtf8(m_fileName);
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    std::FILE* file = std::fopen(path.c_str(), "a+");
    if (!file) {
        CKirvaRunTime::Warning(1, L"unable to write to master execution log");
        NotifySystemFailure(L"Dralcet was unable to write to the Master Execution Log");
        return false;
    }
    // The lock on the file itself serialises the writers of every process;
    // a writer that dies gives it up with its descriptor.
    ::flock(::fileno(file), LOCK_EX);
    std::fseek(file, 0, SEEK_END);
    const bool empty = std::ftell(file) == 0;
    const std::string bytes = kirva::WideToUtf16LE((empty ? L"" : L"\n") + line);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    ::flock(::fileno(file), LOCK_UN);
    std::fclose(file);
    return written;
}

namespace {
std::vector<SystemFailureContact>& Contacts()
{
    static std::vector<SystemFailureContact> contacts;
    return contacts;
}
SystemFailureWatcher& Watcher()
{
    static SystemFailureWatcher watcher;
    return watcher;
}
}  // namespace

bool AddToSystemFailureContactList(const SystemFailureContact& contact)
{
    if (contact.to.empty() || contact.from.empty() || contact.server.empty()) {
        CKirvaRunTime::Warning(1, L"CInterpreter::AddToSystemFailureContactList() has an invalid structure.");
        return false;
    }
    std::lock_guard guard(StateLock());
    Contacts().push_back(contact);
    return true;
}

void ClearSystemFailureContacts()
{
    std::lock_guard guard(StateLock());
    Contacts().clear();
}

std::vector<SystemFailureContact> SystemFailureContacts()
{
    std::lock_guard guard(StateLock());
    return Contacts();
}

bool NotifySystemFailure(const std::wstring& warning)
{
    SystemFailureWatcher watcher;
    {
        std::lock_guard guard(StateLock());
        watcher = Watcher();
    }
    if (watcher)
        watcher(warning);
    return true;
}

void SetSystemFailureWatcher(SystemFailureWatcher watcher)
{
    std::lock_guard guard(StateLock());
    Watcher() = std::move(watcher);
}

}  // namespace dralcet
