#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackSentrels.h"

#include "common/db/ScriptDetailsRow.h"
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/PlayerServer.h"
#include "dralcet/player/StepText.h"
#include "platform/com/Com.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <thread>

// The version text of the package parser's library (the browser's version).
std::wstring GetIEVersionString();

namespace dralcet {
namespace {

using kirva::kernel::Event;
using kirva::kernel::MessageParam;
using kirva::kernel::PostThreadMessage;
using kirva::kernel::ThreadMessage;

constexpr DWORD kCatInterpreter = 0x40000000;

template <class... A>
void Trace(const wchar_t* format, const A&... a)
{
    CKirvaRunTime::Trace(kCatInterpreter, format, a...);
}

std::wstring Lower(const std::wstring& text) { return kirva::AsciiLower(text); }
bool SameNoCase(const std::wstring& a, const std::wstring& b) { return kirva::CompareNoCase(a, b) == 0; }

int ToInt(const std::wstring& text) { return PackageNumber(text); }

// The player's version as four numbers, "a.b.c.d".
std::wstring FourPartVersion(const std::wstring& version)
{
    int parts[4] = {};
    std::wstringstream in(version);
    std::wstring part;
    for (int i = 0; i < 4 && std::getline(in, part, L'.'); ++i)
        parts[i] = ToInt(part);
    return kirva::fmt::Wide(L"%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
}

bool ReadWholeFile(const std::wstring& path, std::wstring& text)
{
    std::ifstream in(kirva::WideToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return false;
    text = kirva::AnsiToWide(bytes.str());
    return true;
}

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

StepTable& Table()
{
    static StepTable table;
    return table;
}

StepTable WithBuiltIns(StepTable table)
{
    if (!table.browseTo)
        table.browseTo = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoBrowseTo(node, attributes);
        };
    if (!table.singleClick)
        table.singleClick = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoSingleClick(node, attributes);
        };
    if (!table.mouseOver)
        table.mouseOver = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoMouseOver(node, attributes);
        };
    if (!table.forms)
        table.forms = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoForms(node, attributes);
        };
    if (!table.textStringTest)
        table.textStringTest = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoTextStringTest(node, attributes);
        };
    if (!table.imageTest)
        table.imageTest = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoImageTest(node, attributes);
        };
    if (!table.today)
        table.today = [](CInterpreter& interpreter, const std::wstring& format, const std::wstring& offset,
                         const std::wstring&, const std::wstring& targetId) {
            return interpreter.DoToday(format, offset, targetId);
        };
    if (!table.businessDate)
        table.businessDate = [](CInterpreter& interpreter, const std::wstring& format, const std::wstring& offset,
                                const std::wstring& holiday, const std::wstring& targetId) {
            return interpreter.DoBusinessDate(format, offset, holiday, targetId);
        };
    if (!table.sleep)
        table.sleep = [](CInterpreter& interpreter, LONG& node, LONG attributes) {
            return interpreter.DoSleep(node, attributes);
        };
    if (!table.completion)
        table.completion = [](CInterpreter& interpreter, LONG& node, LONG) {
            bool unused = false;
            return interpreter.DoCompletion(node, unused);
        };
    if (!table.handOverText)
        table.handOverText = [](CInterpreter& interpreter) {
            auto* targets = interpreter.TargetTable();
            return targets ? targets->HandOverText() : std::wstring();
        };
    return table;
}

// Walks the children of a node: `visit` gets each child's handle (which it
// may move on), lower-cased name and attribute list, and returns false to
// stop. The walk ends quietly at the first call that fails.
template <class F>
void ForEachChild(IParser* parser, LONG node, F visit)
{
    LONG child = 0;
    BSTR name;
    INT more = 1;
    LONG attributes = 0;
    HRESULT hr = parser->GetChild(node, &child, &name, &more, &attributes);
    while (hr == S_OK && more && child > 0) {
        if (!visit(child, Lower(name), attributes))
            return;
        more = 0;
        hr = parser->GetNextSibling(child, &child, &name, &more, &attributes);
    }
}

}  // namespace

void SetStepTable(StepTable table)
{
    std::lock_guard guard(TableLock());
    Table() = std::move(table);
}

StepTable CurrentStepTable()
{
    std::lock_guard guard(TableLock());
    return WithBuiltIns(Table());
}

std::wstring SeverityWord(int severity)
{
    switch (severity) {
    case kPassed: return L"Passed";
    case kFailed: return L"Failed";
    case kSkipped: return L"Skipped";
    case kStopped: return L"Stopped";
    case kWarning: return L"Warning";
    default: return {};
    }
}

const std::wstring& AttributeMap::operator[](const std::wstring& name) const
{
    static const std::wstring none;
    const auto found = m_values.find(name);
    return found == m_values.end() ? none : found->second;
}

std::wstring AttributeMap::targetId() const
{
    const std::wstring& id = (*this)[L"targetid"];
    return id.empty() ? std::wstring(L"0") : id;
}

const ChildElement& ChildElementMap::operator[](const std::wstring& name) const
{
    static const ChildElement none;
    const auto found = m_elements.find(name);
    return found == m_elements.end() ? none : found->second;
}

std::vector<ChildElement> ChildElementMap::all(const std::wstring& name) const
{
    std::vector<ChildElement> elements;
    const auto [first, last] = m_elements.equal_range(name);
    for (auto it = first; it != last; ++it)
        elements.push_back(it->second);
    return elements;
}

CInterpreter::CInterpreter() : m_steps(CurrentStepTable()) { Trace(L"CInterpreter::CInterpreter()"); }

CInterpreter::~CInterpreter()
{
    Trace(L"CInterpreter::~CInterpreter() - Begin()");
    try {
        m_logger.reset();
    } catch (...) {
        Trace(L"CInterpreter::~CInterpreter() - an exception was thrown.");
    }
    Trace(L"CInterpreter::~CInterpreter() - End()");
}

void CInterpreter::SetLinks(PlaybackThreadInfo& info)
{
    m_info = &info;
    m_workerThreadId = info.workerThreadId;
    m_watcherThreadId = info.watcherThreadId;
    m_crashFlag = info.crashFlag;
    m_interpreterStopped = &info.interpreterStopped;
    m_stopEvent = &info.stopEvent;
}

bool CInterpreter::ScannerMode() const
{
    std::lock_guard guard(ProcessState().lock);
    return ProcessState().scannerMode;
}

bool CInterpreter::Initialize(const std::wstring& logFileName, const bool& continuation, BrowserSettings* browser)
{
    if (!browser || logFileName.empty()) {
        Trace(L"CInterpreter::Initialize() an invalid parameter was passed in.");
        return false;
    }
    m_packageFailed = false;
    m_packageScriptAttempts = m_scriptAttempts = m_attempt = 1;
    m_browser = browser;
    try {
        bool corvisk = false;
        {
            std::lock_guard guard(ProcessState().lock);
            corvisk = ProcessState().corviskMode;
        }
        std::wstring name = logFileName;
        m_logger = std::make_unique<CScriptLogger>(name, !continuation && !corvisk, corvisk);
        if (continuation)
            m_logger->ReOpenLogFile();
        {
            std::lock_guard guard(ProcessState().lock);
            ProcessState().currentLogName = m_logger->fileName();
        }
        for (const std::wstring& file : {m_logger->m_secondName, m_logger->fileName()})
            if (!file.empty())
                m_resultLogFiles.push_back(file);
        m_masterColumns = m_resultLogFiles;
        return true;
    } catch (const std::exception&) {
        Trace(L"CInterpreter::Initialize() - an exception was thrown trying to initialize.");
        m_logger.reset();
        return false;
    }
}

DWORD CInterpreter::SendAndWait(UINT message, MessageParam wParam, bool eventInLParam, DWORD timeoutMs,
                                std::wstring text)
{
    Event done(false);
    const auto event = reinterpret_cast<MessageParam>(&done);
    ThreadMessage m{message, eventInLParam ? wParam : event, eventInLParam ? event : 0, std::move(text), {}};
    if (!PostThreadMessage(m_workerThreadId, std::move(m)))
        return WAIT_FAILED;
    return done.Wait(timeoutMs);
}

void CInterpreter::SendFeedback(const std::wstring& text, bool wait)
{
    if (text.empty())
        return;
    // The message owns its copy: texts sent back to back stay whole.
    if (wait)
        SendAndWait(WM_SENDFEEDBACK_TO_CLIENT, 0, true, Waits().replyMs, text);
    else
        PostThreadMessage(m_workerThreadId, ThreadMessage{WM_SENDFEEDBACK_TO_CLIENT, 0, 0, text, {}});
}

void CInterpreter::UpdateScriptableReturnCode(LONG code)
{
    Trace(L"CInterpreter::UpdateScriptableReturnCode() - Updating the return code: %d", code);
    SendAndWait(WM_UPDATESCRIPTABLERETURNCODE, static_cast<MessageParam>(code), true, Waits().replyMs);
    Trace(L"CInterpreter::UpdateScriptableReturnCode() - wait satisfied");
}

bool CInterpreter::RequestFreshBrowser()
{
    // A worker that cannot start a browser stops the run instead of answering.
    Event done(false);
    if (!PostThreadMessage(m_workerThreadId, WM_STARTBROWSER_MSG, reinterpret_cast<MessageParam>(&done), 0))
        return false;
    kirva::kernel::WaitSet doneOrStop;
    doneOrStop.Add(done);
    if (m_stopEvent)
        doneOrStop.Add(*m_stopEvent);
    const DWORD result = doneOrStop.Wait(false, Waits().replyMs);
    if (result == WAIT_TIMEOUT)
        Trace(L"Interpreter Thread() - Waiting for main thread to initialize timed out");
    return result == WAIT_OBJECT_0;
}

bool CInterpreter::StopRequested() { return StopRequestedWithin(1); }

bool CInterpreter::StopRequestedWithin(DWORD ms) { return m_stopEvent && m_stopEvent->Wait(ms) == WAIT_OBJECT_0; }

void CInterpreter::CleanupFromStopRequest()
{
    Trace(L"CInterpreter::CleanupFromStopRequest() - Begin");
    Trace(L"Interpreter thread signaling main thread that we have stopped.");
    if (m_interpreterStopped)
        m_interpreterStopped->Set();
    Trace(L"CInterpreter::CleanupFromStopRequest() - End");
}

void CInterpreter::RecordFailedOperation(const std::wstring& operation, const std::wstring& details)
{
    if (!m_report)
        return;
    m_report->failedOperation = operation;
    m_report->failedOperationDetails = details;
    m_report->timeOfFailure = std::time(nullptr);
}

bool CInterpreter::ReadAttributes(LONG attributes, AttributeMap& map)
{
    if (!m_parser || attributes <= 0)
        return false;
    BSTR name, value;
    INT more = 0;
    while (m_parser->GetAttribNameandValue(attributes, &name, &value, &more) == S_OK && more)
        map.set(Lower(name), value);
    return true;
}

bool CInterpreter::ReadChildElements(LONG node, ChildElementMap& map)
{
    if (!m_parser)
        return false;
    LONG hasChildren = 0;
    if (node <= 0 || (m_parser->HasChildren(node, &hasChildren) == S_OK && !hasChildren))
        return false;
    ForEachChild(m_parser, node, [&](LONG child, const std::wstring& name, LONG attributes) {
        ChildElement element{name, {}, attributes, child, 0};
        BSTR text;
        if (m_parser->GetNodeValue(child, &text) == S_OK)
            element.text = text;
        m_parser->HasChildren(child, &element.hasChildren);
        map.add(std::move(element));
        return true;
    });
    return true;
}

bool CInterpreter::BeginPackage(IParser* parser, LONG root, bool resume, int resumeScript, bool continuation,
                                LONG taskLogId)
{
    m_taskLogId = taskLogId;
    Trace(L"CInterpreter::BeginPackage");
    SendFeedback(L"Beginning Package ");
    m_restartAtPackageLevel = false;
    if (!parser || root < 1) {
        Trace(L"CInterpreter::BeginPackage() An invalid parameter was passed in.");
        return false;
    }
    m_parser = parser;
    // The rule tests of the package go to the target table's reader.
    if (!continuation) {
        std::vector<std::pair<std::wstring, std::wstring>> attributes;
        const std::wstring version = FourPartVersion(PlayerVersion());
        if (!version.empty())
            attributes.emplace_back(L"Dralcet-Version", version);
        m_logger->WriteXMLTag(L"KIRVALog", L"", attributes);
    }
    // After the log's root: a malformed node is reported inside it.
    if (!continuation)
        ResetPlaybackSentrels();
    // The package's metadata, read on every begin, names its contacts: none
    // of an earlier package or run of the process stays.
    ClearSystemFailureContacts();
    if (m_parser->FindAllSentrels() == S_OK) {
        LONG sentrel = 0;
        while (m_parser->GetNextSentrel(&sentrel) == S_OK && sentrel > 0) {
            Trace(L"CInterpreter::BeginPackage() - Sentrel node %d", sentrel);
            AddSentrelTests(sentrel);
        }
    }
    if (taskLogId > 0) {
        // A run continued after a browser crash keeps the record of the run
        // it continues, so that its row is still written.
        if (!continuation || !m_info || !m_info->report)
            m_report = std::make_shared<DBReportInfo>();
        else
            m_report = m_info->report;
        m_report->taskLogId = taskLogId;
        if (m_info)
            m_info->report = m_report;
    }

    // The package node: the first child of the root named "package".
    LONG package = 0;
    {
        LONG node = 0, attributes = 0;
        BSTR name;
        INT more = 1;
        HRESULT hr = m_parser->GetChild(root, &node, &name, &more, &attributes);
        while (hr == S_OK && more && !SameNoCase(name, L"package")) {
            more = 0;
            hr = m_parser->GetNextSibling(node, &node, &name, &more, &attributes);
        }
        if (hr == S_OK && more && node > 0) {
            package = node;
            AttributeMap map;
            ReadAttributes(attributes, map);
            if (SameNoCase(map[L"ierestart"], L"Package")) {
                m_restartAtPackageLevel = true;
                m_attempt = 1;
                Trace(L"CInterpreter::BeginPackage() - Setting IE Restart to the Package Level.");
                if (!PostThreadMessage(m_workerThreadId, WM_SETRESTART_AT_PACKAGELEVEL))
                    Trace(L"Failed to notify main thread that we want to restart at the package level");
            }
            if (map.has(L"script_attempts")) {
                m_packageScriptAttempts = ToInt(map[L"script_attempts"]);
                Trace(L"CInterpreter::BeginPackage() - Setting Package Level Script Attempts to: %d",
                      m_packageScriptAttempts);
            }
        }
    }

    int scriptNumber = 0;
    // The first script of a package, where a package-level restart goes on.
    const auto firstScript = [&](LONG packageNode, LONG& attributes) {
        LONG found = 0;
        ForEachChild(m_parser, packageNode, [&](LONG child, const std::wstring& name, LONG childAttributes) {
            if (name != L"script")
                return true;
            found = child;
            attributes = childAttributes;
            return false;
        });
        return found;
    };
    // Plays the elements of one package node; false ends the run at once.
    const auto walk = [&](LONG packageNode) {
        LONG node = 0, attributes = 0;
        BSTR name;
        INT more = 1;
        HRESULT hr = m_parser->GetChild(packageNode, &node, &name, &more, &attributes);
        while (hr == S_OK && more && node > 0) {
            std::wstring word = Lower(name);
            bool advance = true;
            if (word == L"metadata") {
                if (DoMetaData(node, continuation) && m_taskLogId > 0 && !m_report) {
                    m_errorText = L"Memory Problem trying to create DBReportInfo object. Will be unable to write to "
                                  L"DB. Solution: Reboot Server";
                    return false;
                }
            } else if (word == L"script") {
                // A stopped run plays no further script.
                if (m_stopEvent && m_stopEvent->IsSet())
                    break;
                ++scriptNumber;
                bool ended = false;
                // The script a retry resumes at needs the fresh browser the
                // first script would have had.
                const bool resumed = resume;
                if (resume) {
                    resume = false;
                    while (scriptNumber != resumeScript) {
                        Trace(L"CInterpreter::BeginPackage skipping script: %d", scriptNumber);
                        more = 0;
                        hr = m_parser->GetNextSibling(node, &node, &name, &more, &attributes);
                        if (hr != S_OK || !more || node <= 0) {
                            ended = true;
                            break;
                        }
                        if (SameNoCase(name, L"script"))
                            ++scriptNumber;
                    }
                }
                if (ended)
                    break;
                Trace(L"CInterpreter::BeginPackage running script: %d", scriptNumber);
                const bool first = scriptNumber == 1 || resumed;
                bool failed = false;
                if (m_restartAtPackageLevel) {
                    if (!DoScript(node, attributes, first)) {
                        if (m_attempt < m_packageScriptAttempts) {
                            ++m_attempt;
                            if (RequestFreshBrowser()) {
                                // The package is played again from its first script.
                                if (const LONG again = firstScript(packageNode, attributes)) {
                                    node = again;
                                    scriptNumber = 0;
                                    advance = false;
                                }
                            }
                        } else {
                            failed = true;
                        }
                    }
                } else {
                    m_scriptAttempts = m_packageScriptAttempts;
                    m_attempt = 1;
                    for (;;) {
                        const bool passed = DoScript(node, attributes, first);
                        ++m_attempt;
                        if (passed)
                            break;
                        if (m_attempt > m_scriptAttempts) {
                            failed = true;
                            break;
                        }
                        m_parser->SetPosition(node, &attributes);
                    }
                }
                if (failed) {
                    Trace(L"Script failed therefor package has failed.");
                    m_packageFailed = true;
                }
            } else if (word == L"completion") {
                m_steps.completion(*this, node, attributes);
            } else {
                Trace(L"A unrecognized tag was discovered in the script");
            }
            if (advance) {
                more = 0;
                hr = m_parser->GetNextSibling(node, &node, &name, &more, &attributes);
            } else {
                // Back to the first script: it is met again as a script element.
                hr = S_OK;
                more = 1;
                m_parser->SetPosition(node, &attributes);
            }
        }
        return true;
    };

    LONG packageNode = package;
    for (;;) {
        if (packageNode && !walk(packageNode))
            return false;
        Trace(L"CInterpreter::BeginPackage() - Script complete starting cleanup.");
        WritePackageResult(m_packageFailed);
        if (m_report)
            WritePackageResultsToDatabase(m_report->scriptName, m_report->browserVersion, m_report->failedOperation,
                                          m_report->failedOperationDetails, m_report->timeOfFailure);
        if (!ScannerMode())
            break;
        // Scanner mode: the engine takes the results and names the next
        // address. It reads the package's outcome from the return code as
        // soon as it has the results.
        UpdateScriptableReturnCode(m_packageFailed ? 2 : 0);
        packageNode = 0;
        while (!packageNode) {
            Trace(L"send urls and cookies processed to scanner and wait for scanner ");
            Event& next = m_info->handOverContinue;
            next.Reset();
            PostThreadMessage(m_workerThreadId,
                              ThreadMessage{WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0,
                                            m_steps.handOverText(*this), {}});
            kirva::kernel::WaitSet nextOrStop;
            nextOrStop.Add(next);
            nextOrStop.Add(*m_stopEvent);
            if (nextOrStop.Wait(false, INFINITE) != WAIT_OBJECT_0) {
                // The worker ends the run.
                CleanupFromStopRequest();
                return true;
            }
            Trace(L"event triggered ..looking for next script to run  ");
            std::wstring url;
            {
                std::lock_guard guard(ProcessState().lock);
                url = ProcessState().nextUrl;
            }
            LONG found = 0;
            if (m_parser->FindNextPackage(url, &found) == S_OK && found > 0) {
                packageNode = found;
                m_packageFailed = false;
            } else {
                UpdateScriptableReturnCode(4);
                Trace(L"Failed to find script ..terminating  ");
            }
        }
    }
    if (StopRequested())
        CleanupFromStopRequest();
    else
        PackageDone(m_packageFailed);
    Trace(L"CInterpreterthread - Main thread has acknowledged we are done.");
    return true;
}

void CInterpreter::WritePackageResult(bool failed)
{
    m_logger->WriteXMLTag(L"PackageResult", failed ? L"Failed" : L"Success");
    m_logger->WriteTimeStamp(L"StopTimeStamp");
    WriteSentrelResults();
    // In scanner mode the log stays open for the session's later packages;
    // the worker closes it when the engine ends the session.
    if (!ScannerMode()) {
        Trace(L"close log: %s", m_logger->fileName());
        m_logger->WriteXMLTag(L"/KIRVALog");
        m_logger->CloseLog();
    }
}

void CInterpreter::PackageDone(bool failed)
{
    if (failed)
        UpdateScriptableReturnCode(2);
    SendFeedback(failed ? L"Package: Failed" : L"Package: Succeeded", true);
    if (!m_completionText.empty())
        SendAndWait(WM_SETCOMPLETIONTEXT_MSG, 0, true, Waits().replyMs, m_completionText);
    SendAndWait(WM_DESTROYWINDOWCOLLECTION_MSG, 0, false, Waits().replyMs);
    Trace(L"Telling IE Spy Thread to quit");
    if (!PostThreadMessage(m_watcherThreadId, WM_EXITINTERNETEXPLORER_MSG))
        CKirvaRunTime::Error(L"Unable to post WM_EXITINTERNETEXPLORER_MSG Message to IE SPY Thread");
    Trace(L"CInterpreterthread - notify main thread that we are done.");
    SendAndWait(WM_INTERPRETERDONE_MSG, 0, true, 6000);
}

void CInterpreter::WriteMasterLine(const std::wstring& scriptName, const std::wstring& result)
{
    if (m_masterLogFile.empty())
        return;
    // A name without a folder is kept with the run's own logs.
    std::wstring path = m_masterLogFile;
    if (path.front() != L'/')
        path = PlayerTempFolder() + L"/" + path;
    std::vector<std::wstring> fields{scriptName};
    fields.insert(fields.end(), m_masterColumns.begin(), m_masterColumns.end());
    fields.push_back(result);
    CMasterExecutionLog(path, L"KIRVADralcetMasterRun").WriteFields(fields);
}

bool CInterpreter::DoScript(LONG node, LONG& attributes, bool initialiseBrowser)
{
    m_scriptFailed = false;
    AttributeMap map;
    ReadAttributes(attributes, map);
    std::wstring name = map[L"name"];
    Trace(L"CInterpreter::DoScript: \"%s\"", name);
    if (map.has(L"script_attempts") && !map[L"script_attempts"].empty()) {
        m_scriptAttempts = ToInt(map[L"script_attempts"]);
        Trace(L"CInterpreter::DoScript() - Setting Script Level Script Attempts to: %d", m_scriptAttempts);
    }
    if (name.empty())
        name = L"No script name provided.";
    if (m_report)
        m_report->scriptName = name;
    SendFeedback(L"Running Script: " + name);
    const std::vector<std::pair<std::wstring, std::wstring>> scriptAttributes{{L"Name", name}};

    if (m_scriptAttempts == 0) {
        SendFeedback(kirva::fmt::Wide(L"Script: %s number: %d is being skipped", name, m_attempt));
        m_logger->WriteXMLTag(L"Script", L"", scriptAttributes);
        WriteScriptResult(kSkipped, L"The script was skipped because the script_attempts attribute was set to zero.");
        WriteMasterLine(name, L"");
        return true;
    }
    m_logger->WriteXMLTag(L"Script", L"", scriptAttributes);
    m_logger->WriteTimeStamp(L"StartTimeStamp");

    if (initialiseBrowser && !RequestFreshBrowser()) {
        m_errorText = L"Unable to Initialize Script Block-IE in bad state?";
        SendFeedback(m_errorText);
        WriteScriptResult(kFailed, L"Initialize Script Block -I.E. in a bad state?");
        return false;
    }

    ForEachChild(m_parser, node, [&](LONG child, const std::wstring& word, LONG childAttributes) {
        if (word == L"action") {
            if (!DoAction(child, childAttributes))
                m_scriptFailed = true;
        } else if (word == L"completion") {
            if (!m_steps.completion(*this, child, childAttributes)) {
                const std::wstring text = L"Result = Warning, Info: A Script completion block failed.";
                m_logger->LogResult(text);
                SendFeedback(text);
            }
        }
        return true;
    });

    std::wstring word;
    int severity = kPassed;
    std::wstring description;
    // Once a rule failed on a page, every script counts as failed.
    if (!FailedSentrelText().empty())
        m_scriptFailed = true;
    if (!m_scriptFailed) {
        word = L"Passed";
    } else {
        const int limit = m_restartAtPackageLevel ? m_packageScriptAttempts : m_scriptAttempts;
        if (m_attempt < limit) {
            word = L"Warning";
            severity = kWarning;
            description = kirva::fmt::Wide(L"Script attempt: %d Failed will be retried %d more times.", m_attempt,
                                           limit - m_attempt);
        } else {
            word = L"Failed";
            severity = kFailed;
        }
    }
    WriteScriptResult(severity, description);
    if (!SameNoCase(word, L"Warning"))
        WriteMasterLine(name, word);

    if (m_stopEvent->Wait(Waits().scriptEndMs) != WAIT_OBJECT_0) {
        SendFeedback(kirva::fmt::Wide(L"%s : %s", L"ScriptResult", word));
        Event stopped(false);
        if (PostThreadMessage(m_watcherThreadId, WM_STOPWATCHING_MSG, reinterpret_cast<MessageParam>(&stopped)))
            stopped.Wait(Waits().replyMs);
        PostThreadMessage(m_workerThreadId, WM_CURRENTSCRIPT_COMPLETE);
    }
    return !m_scriptFailed;
}

bool CInterpreter::DoAction(LONG node, LONG)
{
    Trace(L"CInterpreter::DoAction()");
    bool result = true;
    LONG child = 0, attributes = 0;
    BSTR name;
    INT more = 1;
    HRESULT hr = m_parser->GetChild(node, &child, &name, &more, &attributes);
    while (hr == S_OK && more && child > 0) {
        const std::wstring word = Lower(name);
        if (word == L"browseto") {
            result = m_steps.browseTo(*this, child, attributes) && result;
        } else if (word == L"mouseover") {
            Trace(L"Performing MouseOver Action");
            result = m_steps.mouseOver(*this, child, attributes) && result;
        } else if (word == L"singleclick") {
            Trace(L"Performing SingleClick Action");
            result = m_steps.singleClick(*this, child, attributes) && result;
        } else if (word == L"form") {
            Trace(L"Performing Form Action");
            result = m_steps.forms(*this, child, attributes) && result;
        } else if (word == L"test") {
            Trace(L"Moving into Test Block");
            if (!DoTestBlock(child, attributes)) {
                m_scriptFailed = true;
                result = false;
            }
        } else if (word == L"sleep") {
            if (!m_steps.sleep(*this, child, attributes)) {
                m_scriptFailed = true;
                result = false;
            }
        }
        if (crashed()) {
            Trace(L"CInterpreter() - IEWatcher Thread has set IECrashed Flag to true - stopping current execution");
            HandleInternetExplorerCrashed();
        }
        if (StopRequested() || !result)
            break;
        more = 0;
        hr = m_parser->GetNextSibling(child, &child, &name, &more, &attributes);
    }
    return result;
}

bool CInterpreter::DoTestBlock(LONG node, LONG attributes)
{
    AttributeMap map;
    ReadAttributes(attributes, map);
    if (!map[L"name"].empty() && m_logger) {
        // "--" would end the comment early and break the log.
        std::wstring name = map[L"name"];
        for (auto at = name.find(L"--"); at != std::wstring::npos; at = name.find(L"--", at))
            name.replace(at, 2, L"- -");
        m_logger->WriteXMLComment(kirva::fmt::Wide(L"Test Name: %s", name));
    }
    bool result = true;
    ForEachChild(m_parser, node, [&](LONG child, const std::wstring& word, LONG childAttributes) {
        if (word == L"image") {
            Trace(L"Performing Image Test");
            result = m_steps.imageTest(*this, child, childAttributes);
        } else if (word == L"textstring") {
            result = m_steps.textStringTest(*this, child, childAttributes);
        } else if (word == L"date") {
            result = DoDateTest(child, childAttributes);
        }
        return result;
    });
    return result;
}

bool CInterpreter::DoDateTest(LONG node, LONG attributes)
{
    AttributeMap map;
    ReadAttributes(attributes, map);
    const std::wstring targetId = map.targetId();
    ChildElementMap children;
    ReadChildElements(node, children);
    const std::wstring& type = children[L"type"].text;
    const std::wstring& format = children[L"format"].text;
    if (type.empty() || format.empty()) {
        Trace(L"CInterpreter::DoDateTest() - the script is incomplete.");
        m_errorText = L"The date test is incomplete";
        return false;
    }
    if (SameNoCase(type, L"today"))
        return m_steps.today(*this, format, children[L"offset"].text, L"", targetId);
    if (SameNoCase(type, L"bd"))
        return m_steps.businessDate(*this, format, children[L"offset"].text, children[L"holiday"].text, targetId);
    return false;
}

bool CInterpreter::DoMetaData(LONG node, bool continuation)
{
    Trace(L"CInterpreter::DoMetaData()");
    ChildElementMap map;
    std::wstring packageName, author, creationDate;
    if (ReadChildElements(node, map)) {
        packageName = map[L"packagename"].text;
        if (!packageName.empty()) {
            m_masterColumns.insert(m_masterColumns.begin(), packageName);
            std::lock_guard guard(ProcessState().lock);
            ProcessState().packageName = packageName;
        }
        author = map[L"author"].text;
        creationDate = map[L"creationdate"].text;
        // Some options are read in their exact case, others in any case.
        const std::wstring& warn = map[L"warnonurlvalidation"].text;
        if (warn == L"yes" || warn == L"true")
            m_warnOnUrlValidation = true;
        m_masterLogFile = map[L"masterlogfile"].text;
        const ChildElement& failure = map[L"systemfailure"];
        if (!failure.text.empty())
            ReadSystemFailureBlock(failure.node);
        if (const std::wstring& session = map[L"sessionvariables"].text; !session.empty()) {
            std::lock_guard guard(ProcessState().lock);
            ProcessState().sessionVariables = session;
        }
        bool engineRun = false;
        {
            std::lock_guard guard(ProcessState().lock);
            engineRun = ProcessState().scannerMode;
        }
        const std::wstring& visible = map[L"ievisible"].text;
        m_browser->visible = (visible == L"yes" || visible == L"true") && !engineRun;
        const std::wstring& silent = map[L"runsilent"].text;
        CKirvaRunTime::Trace(0x20, L"RunSilent Meta tag reads: %s", silent);
        m_browser->runSilent = SameNoCase(silent, L"true") || SameNoCase(silent, L"yes");
        const std::wstring& dump = map[L"dumpbuffers"].text;
        m_browser->dumpBuffers = dump == L"yes" || dump == L"Yes";
        if (const std::wstring& timeout = map[L"settimeout"].text; !timeout.empty())
            m_browser->idleLimitSeconds = ToInt(timeout);
    }
    const std::wstring version = GetIEVersionString();
    if (!continuation) {
        if (!packageName.empty())
            m_logger->WriteXMLTag(L"PackageName", packageName);
        if (!author.empty())
            m_logger->WriteXMLTag(L"Author", author);
        if (!creationDate.empty())
            m_logger->WriteXMLTag(L"CreationDate", creationDate);
        // The path is outside text like any other: escaped.
        if (!m_masterLogFile.empty())
            m_logger->WriteXMLTag(L"MasterLogFile", m_masterLogFile);
        m_logger->WriteXMLTag(L"IE_VERSION", version);
        m_logger->WriteTimeStamp(L"StartTimeStamp");
    }
    if (m_report)
        m_report->browserVersion = version;
    return true;
}

bool CInterpreter::ReadSystemFailureBlock(LONG node)
{
    ChildElementMap map;
    if (!ReadChildElements(node, map))
        return true;
    for (const ChildElement& email : map.all(L"email")) {
        ChildElementMap fields;
        if (ReadChildElements(email.node, fields))
            AddToSystemFailureContactList(
                {fields[L"to"].text, fields[L"from"].text, fields[L"server"].text, fields[L"subject"].text});
    }
    if (const std::wstring& limit = map[L"max_execution_time"].text; !limit.empty())
        PostThreadMessage(m_workerThreadId, WM_SETMAXEXECUTIONTIME_MSG, 0,
                          static_cast<MessageParam>(static_cast<unsigned>(ToInt(limit))));
    return true;
}

bool CInterpreter::WriteScriptResult(int severity, const std::wstring& description)
{
    m_logger->WriteXMLTag(L"ScriptResult");
    m_logger->WriteXMLTag(L"Severity", SeverityWord(severity), {}, true);
    if (!description.empty())
        m_logger->WriteXMLTag(L"Description", description);
    m_logger->WriteXMLTag(L"/ScriptResult");
    m_logger->WriteTimeStamp(L"StopTimeStamp");
    m_logger->WriteXMLTag(L"/Script");
    return true;
}

void CInterpreter::HandleInternetExplorerCrashed()
{
    SendFeedback(L"Intenet Explorer has crashed, Please wait while Dralcet Resets.", true);
    m_logger->WriteXMLTag(L"ScriptResult");
    m_logger->WriteXMLTag(L"Severity", L"Internet Explorer Crashed", {}, true);
    m_logger->WriteXMLTag(L"Description", L"Internet Explorer had an irrecoverable error.");
    m_logger->WriteXMLTag(L"/ScriptResult");
    m_logger->WriteTimeStamp(L"StopTimeStamp");
    m_logger->WriteXMLTag(L"/Script");
    m_logger->CloseLog();
    PostThreadMessage(m_workerThreadId, WM_IECRASHED_MSG);
    // The thread's procedure destroys the interpreter and ends the thread.
    throw InterpreterCrashed{};
}

void CInterpreter::WritePackageResultsToDatabase(const std::wstring& scriptName, const std::wstring& browserVersion,
                                                 const std::wstring& failedOperation, const std::wstring& details,
                                                 std::time_t timeOfFailure)
{
    Trace(L"calling NewConnection()");
    kvtdb::ConnectionPtr database(kvtdb::NewDefaultConnection());
    if (!database) {
        CKirvaRunTime::Error(L"CInterpreter::BeginPackage() - Unable to connect to the database.");
        return;
    }
    try {
        CScriptDetailsTable table(database.get());
        const std::size_t at = table.CreateRow();
        CScriptDetailsRow& row = table.at(at);
        row.m_taskLogId = static_cast<DWORD>(m_taskLogId);
        row.m_scriptName = scriptName;
        row.m_ieVersion = browserVersion;
        row.m_failedOperation = failedOperation;
        row.m_failedOperationDetails = details;
        row.m_timeOfFailedOperation.setTime64(static_cast<std::int64_t>(timeOfFailure));
        std::wstring log;
        if (!m_logger || !ReadWholeFile(m_logger->fileName(), log))
            log = L"Failed to read log file from disk.";
        row.m_logFile = log;
        if (table.FlushToDatabase(at) == S_OK)
            Trace(L"CInterpreter::BeginPackage() - Record successfully written to db");
        else
            CKirvaRunTime::Error(L"CInterpreter::BeginPackage() - Record UnSuccessfully written to db:%s",
                                 table.lastError());
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"CInterpreter::WritePackageResultsToDatabase() - unable to create a new row!!!");
    }
    Trace(L"kvtdb::Close()");
}

namespace {

bool InitializeXMLParser(const std::wstring& text, kirva::com::ComPtr<IParser>& parser, LONG& root)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(scriptparser_identity::kProgId, &clsid)) ||
        FAILED(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, parser)) || !parser) {
        CKirvaRunTime::Error(
            L"InitializeXMLParser() - Unable to create the Script Parser. Has it been properly registered?");
        return false;
    }
    return parser->Initialize(text, &root) == S_OK && root > 0;
}

}  // namespace

DWORD RunInterpreter(PlaybackThreadInfo& info)
{
    Trace(L"Interpreter thread created");
    const bool continuation = info.continuation;
    for (int attempt = 0;; ++attempt) {
        if (PostThreadMessage(info.watcherThreadId, WM_UPDATE_INTERPRETERTHREADID,
                              static_cast<MessageParam>(kirva::kernel::CurrentThreadId()))) {
            Trace(L"PostThreadMessage to IESpyThread Suceeded");
            break;
        }
        // The watcher exists when the interpreter starts: give up after a while.
        if (attempt == 10)
            break;
        Trace(L"PostThreadMessage to IESpyThread Failed will retry in 2 seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(Waits().postRetryMs));
    }
    int result = 1;
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    kirva::com::ComPtr<IParser> parser;
    LONG root = 0;
    std::unique_ptr<CInterpreter> interpreter;
    if (FAILED(co)) {
        result = 2;
    } else if (!InitializeXMLParser(info.packageText, parser, root)) {
        Trace(L"parser initialization failed");
        result = 3;
    } else {
        interpreter = std::make_unique<CInterpreter>();
        interpreter->SetLinks(info);
        std::wstring logName = info.logFileName;
        if (continuation) {
            std::lock_guard guard(ProcessState().lock);
            logName = ProcessState().currentLogName;
        }
        if (!interpreter->Initialize(logName, continuation, &info.browser)) {
            result = 5;
        } else {
            info.continuation = false;
            try {
                interpreter->BeginPackage(parser.get(), root, info.resume, info.startScriptNumber, continuation,
                                          info.taskId);
            } catch (const InterpreterCrashed&) {
                interpreter.reset();
                parser.reset();
                Trace(L"CInterpreter::HandleInternetExplorerCrashed() - Interpreter thread Exiting");
                if (SUCCEEDED(co))
                    CoUninitialize();
                return 1;
            }
        }
    }
    Trace(L"RunInterpreter thread cleanup - Start.");
    interpreter.reset();
    parser.reset();
    if (result != 1) {
        info.playback->SetReturnCode(4);
        // Nothing was played: the worker is told, so that the run ends
        // instead of waiting for a package that never comes.
        Event done(false);
        if (PostThreadMessage(info.workerThreadId, WM_INTERPRETERDONE_MSG, 0, reinterpret_cast<MessageParam>(&done)))
            done.Wait(6000);
    }
    if (SUCCEEDED(co))
        CoUninitialize();
    Trace(L"RunInterpreter thread cleanup - Finished.");
    return 1;
}

}  // namespace dralcet
