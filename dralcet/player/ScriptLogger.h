// The result log of a playback run (an XML file in UTF-8 whose Action elements
// record each step) and the monthly master execution log that every run of
// the machine appends one line to.
#pragma once

#include "platform/kernel/Clock.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dralcet {

// Time stamps of the local time: "%d-%d-%d %02d:%02d:%02d.%03d(GMT)",
// "%02d%02d%02d%02d%02d%02d%02d" for file names and the "TimeStamp" form
// "%d-%d-%d %02d:%02d:%02d.%03d " (trailing blank), day first.
std::wstring GmtStamp();
std::wstring FileNameStamp();
std::wstring ElementStamp();

// An inserted value made safe for XML text and attribute values: the five
// markup characters become entities; every other character, backslashes
// included, stays as it is.
std::wstring EscapeXmlValue(std::wstring_view value);
// A fixed template of the program: a backslash keeps the character after it
// as it is (and is dropped), the markup characters " & < > become entities.
// Only for the program's own texts, never for outside text.
std::wstring EscapeTemplate(std::wstring_view text);

// Free bytes for this user on the volume of `folder`; nothing when unknown.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
// Null puts the system's probe back.
void SetFreeSpaceProbe(FreeSpaceProbe probe);

class CScriptLogger
{
public:
    // `fileName` gets the settled name back. `corviskHeader`: a new file
    // starts with the XML declaration and the report's style sheet.
    CScriptLogger(std::wstring& fileName, bool newLog, bool corviskHeader = false);
    ~CScriptLogger();
    CScriptLogger(const CScriptLogger&) = delete;
    CScriptLogger& operator=(const CScriptLogger&) = delete;

    bool Initialize(const std::wstring& fileName, bool newLog);
    bool ReOpenLogFile();
    void CloseLog();
    bool LogResult(const std::wstring& text);

    const std::wstring& fileName() const { return m_logFileName; }
    const std::wstring& stamp() const { return m_stamp; }
    // The volume ran full: what was written stays, nothing more is written.
    bool diskFull() const { return m_diskFull; }

    // The XML writers (CXMLScriptLogger's operations).
    // `markup`: the text is log markup already (a template with its inserted
    // values escaped), written as it is.
    bool WriteActionTag(const std::wstring& typeTarget, bool success, const std::wstring& timeStamp,
                        const std::wstring& responseTime, bool markup = false);
    bool WriteXMLTag(const std::wstring& name, const std::wstring& value = {},
                     const std::vector<std::pair<std::wstring, std::wstring>>& attributes = {},
                     bool selfClosing = false, bool escape = true);
    bool WriteTimeStamp(const std::wstring& element);
    bool WriteXMLComment(const std::wstring& text);

    // The two names the interpreter keeps with the logger.
    std::wstring m_firstName;
    std::wstring m_secondName;

private:
    bool Open(const char* mode);
    std::wstring m_stamp;
    std::wstring m_logFileName;
    std::FILE* m_file = nullptr;
    bool m_corviskHeader;
    bool m_diskFull = false;
};
using CXMLScriptLogger = CScriptLogger;

// The monthly master execution log: UTF-16LE without byte-order mark, one
// line per script, CSV fields; writers of all processes take turns by a lock
// on the file.
class CMasterExecutionLog
{
public:
    CMasterExecutionLog(const std::wstring& fileName, const std::wstring& mutexName);
    const std::wstring& fileName() const { return m_fileName; }
    bool Write(const std::wstring& line);
    // One CSV line of the fields: a field holding a comma, a quote or a line
    // break is quoted, its quotes doubled.
    bool WriteFields(const std::vector<std::wstring>& fields);
    static std::wstring CsvLine(const std::vector<std::wstring>& fields);

private:
    std::wstring m_fileName;
    std::wstring m_mutexName;
};

// The system-failure contacts of a package and the notification that takes a
// warning for them (nothing is sent; a test can watch the calls and read the
// list).
struct SystemFailureContact
{
    std::wstring to, from, server;
    std::wstring subject;  // may be empty
};
bool AddToSystemFailureContactList(const SystemFailureContact& contact);
void ClearSystemFailureContacts();
std::vector<SystemFailureContact> SystemFailureContacts();
bool NotifySystemFailure(const std::wstring& warning);
using SystemFailureWatcher = std::function<void(const std::wstring& warning)>;
void SetSystemFailureWatcher(SystemFailureWatcher watcher);

}  // namespace dralcet
