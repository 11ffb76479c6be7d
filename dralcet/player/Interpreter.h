// The interpreter: plays one script package on the interpreter thread. It
// walks the package through the package parser, plays each script with its
// attempts, writes the results to the XML log, the master run log and, for a
// database task, one ScriptDetails row, and talks to the worker thread only by
// thread messages.
#pragma once

#include "dralcet/browser/BrowserActions.h"
#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/ScriptLogger.h"
#include "dralcet/player/StepTable.h"
#include "dralcet/scriptparser/ParserInterfaces.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dralcet {

// The result record of a database task's package run (one ScriptDetails row).
struct DBReportInfo
{
    LONG taskLogId = 0;
    std::wstring scriptName;
    std::wstring browserVersion;
    std::wstring failedOperation;
    std::wstring failedOperationDetails;
    std::time_t timeOfFailure = 0;
};

// Severities of a script's result block.
enum ScriptSeverity : int { kPassed = 0, kFailed = 1, kSkipped = 2, kStopped = 3, kWarning = 4 };
// The word of a severity; an unknown one has none.
std::wstring SeverityWord(int severity);

// A node's attributes by lower-cased name; an absent name reads empty.
class AttributeMap
{
public:
    const std::wstring& operator[](const std::wstring& name) const;
    bool has(const std::wstring& name) const { return m_values.count(name) != 0; }
    void set(const std::wstring& name, const std::wstring& value) { m_values[name] = value; }
    // The step's window: "0" when none is named.
    std::wstring targetId() const;

private:
    std::map<std::wstring, std::wstring> m_values;
};

// One child element of a node, read by its lower-cased name.
struct ChildElement
{
    std::wstring name;
    std::wstring text;
    LONG attributes = 0;
    LONG node = 0;
    LONG hasChildren = 0;
};
class ChildElementMap
{
public:
    // The first element of the name, or an empty record.
    const ChildElement& operator[](const std::wstring& name) const;
    std::vector<ChildElement> all(const std::wstring& name) const;
    void add(ChildElement element) { m_elements.emplace(element.name, std::move(element)); }

private:
    std::multimap<std::wstring, ChildElement> m_elements;
};

// A browser crash met during a step: it unwinds the interpreter thread to
// its procedure, which ends the thread.
struct InterpreterCrashed
{};

class CInterpreter
{
public:
    CInterpreter();
    ~CInterpreter();
    CInterpreter(const CInterpreter&) = delete;
    CInterpreter& operator=(const CInterpreter&) = delete;

    // The links to the run's other threads and its record (not owned).
    void SetLinks(PlaybackThreadInfo& info);
    bool Initialize(const std::wstring& logFileName, const bool& continuation, BrowserSettings* browser);
    bool BeginPackage(IParser* parser, LONG root, bool resume, int resumeScript, bool continuation, LONG taskLogId);

    // The step commands and what they share.
    bool DoScript(LONG node, LONG& attributes, bool initialiseBrowser);
    bool DoAction(LONG node, LONG attributes);
    bool DoTestBlock(LONG node, LONG attributes);
    bool DoDateTest(LONG node, LONG attributes);
    bool DoMetaData(LONG node, bool continuation);
    bool ReadSystemFailureBlock(LONG node);
    bool WriteScriptResult(int severity, const std::wstring& description);
    [[noreturn]] void HandleInternetExplorerCrashed();
    void WritePackageResultsToDatabase(const std::wstring& scriptName, const std::wstring& browserVersion,
                                       const std::wstring& failedOperation, const std::wstring& details,
                                       std::time_t timeOfFailure);

    bool ReadAttributes(LONG attributes, AttributeMap& map);
    bool ReadChildElements(LONG node, ChildElementMap& map);

    // Services of the steps.
    void SendFeedback(const std::wstring& text, bool wait = false);
    void UpdateScriptableReturnCode(LONG code);
    bool RequestFreshBrowser();
    bool StopRequested();
    bool StopRequestedWithin(DWORD ms);
    void CleanupFromStopRequest();
    void RecordFailedOperation(const std::wstring& operation, const std::wstring& details);
    void SetErrorText(const std::wstring& text) { m_errorText = text; }
    const std::wstring& errorText() const { return m_errorText; }
    void SetCompletionText(const std::wstring& text) { m_completionText = text; }
    IParser* parser() const { return m_parser; }
    CScriptLogger* logger() const { return m_logger.get(); }
    BrowserSettings* browser() const { return m_browser; }
    bool warnOnUrlValidation() const { return m_warnOnUrlValidation; }
    bool crashed() const { return m_crashFlag && m_crashFlag->load(); }
    std::atomic<bool>* crashFlag() const { return m_crashFlag; }
    const std::wstring& masterLogFile() const { return m_masterLogFile; }
    DBReportInfo* report() const { return m_report.get(); }

    // Browse-to, completion blocks, the navigation wait and the URL checks
    // (BrowseSteps.cpp). The expected loads: target id -> the URL its window
    // must show, in ascending order of the ids.
    using ExpectedLoads = std::map<std::wstring, std::wstring>;
    struct ExpectedDialog
    {
        std::wstring windowTitle;
        std::wstring buttonId;
    };
    bool DoBrowseTo(LONG& node, LONG attributes);
    // A dialogclick node into the step's expected dialog (DialogSteps.cpp):
    // true when it names both the title and the button.
    bool DoDialogClick(LONG attributes, ExpectedDialog& dialog);
    bool DoSleep(LONG node, LONG attributes);
    // A Sentrel node of the package into its match pairs (SentrelSteps.cpp).
    bool AddSentrelTests(LONG sentrel);
    void ReportSentrelNodeFailure(const std::wstring& text);
    // The package result's rule, test and failure entries, when a rule failed.
    void WriteSentrelResults();
    bool doDocCompleteTag(LONG attributes, std::wstring& url, std::wstring& targetId);
    // The trailing documentcomplete and dialogclick nodes of a step: their
    // count; `node` is left on the last one consumed.
    unsigned ReadTrailingNodes(LONG& node, ExpectedLoads& loads, ExpectedDialog& dialog);
    bool VerifyLoadedURL(ExpectedLoads expected);
    bool DoCompletion(LONG node, bool& flag);
    // 0 once the browser finished loading, 2 on a stop or when it stayed busy.
    int WaitForNavigationToComplete(const browser::WindowPtr& window);
    browser::WindowPtr GetBrowserPointer(const std::wstring& targetId);
    playback::CMasterTargetIdTable* TargetTable() const;
    // The step report: the action entry (its text is log markup), the
    // feedback (the plain text) and, when given, the last failure text.
    void ReportAction(const std::wstring& markup, const std::wstring& plain, bool success,
                      const std::wstring& timeStamp, const std::wstring& responseTime);

    // Clicks, mouse-overs and forms (ClickSteps.cpp, FormSteps.cpp), the
    // text and image tests (TestSteps.cpp) and the date tests (DateSteps.cpp).
    bool DoSingleClick(LONG& node, LONG attributes);
    bool DoMouseOver(LONG node, LONG attributes);
    bool DoForms(LONG node, LONG attributes);
    bool DoTextStringTest(LONG node, LONG attributes);
    bool DoImageTest(LONG node, LONG attributes);
    bool DoToday(const std::wstring& format, const std::wstring& offset, const std::wstring& targetId);
    bool DoBusinessDate(const std::wstring& format, const std::wstring& offset, const std::wstring& holiday,
                        const std::wstring& targetId);
    // The script's date notation as a strftime format, and a date shifted by
    // an offset ("+1d", "-2m", "+1y").
    static std::wstring ConvertDateFormat(const std::wstring& format);
    static std::tm ApplyDateOffset(std::tm time, const std::wstring& offset);
    // The actions with the package's session-variable rules.
    browser::CBrowserActions BrowserActions() const;
    // Tells the worker of the dialog a step expects (it gets its own copy).
    void AnnounceDialog(const ExpectedDialog& dialog, const wchar_t* trace);
    // Has the worker name the windows and frames the pages opened, and waits for it.
    void RefreshTargetTable();

private:
    // A node's text; empty when it has none.
    std::wstring NodeText(LONG node);
    // A failed step's report: action entry, feedback, last failure text and
    // failure record; false.
    bool ReportFailedStep(const std::wstring& text, const std::wstring& stamp, const std::wstring& responseTime,
                          const std::wstring& operation, const std::wstring& details);
    void PackageDone(bool failed);
    void WritePackageResult(bool failed);
    // Sends a message to the worker with an event and waits for it.
    DWORD SendAndWait(UINT message, kirva::kernel::MessageParam wParam, bool eventInLParam, DWORD timeoutMs,
                      std::wstring text = {});
    // The master run log line of a script (nothing without a master log).
    void WriteMasterLine(const std::wstring& scriptName, const std::wstring& result);
    bool ScannerMode() const;

    DWORD m_workerThreadId = 0;
    DWORD m_watcherThreadId = 0;
    std::atomic<bool>* m_crashFlag = nullptr;
    kirva::kernel::Event* m_interpreterStopped = nullptr;
    kirva::kernel::Event* m_stopEvent = nullptr;
    PlaybackThreadInfo* m_info = nullptr;

    IParser* m_parser = nullptr;
    std::unique_ptr<CScriptLogger> m_logger;
    BrowserSettings* m_browser = nullptr;
    StepTable m_steps;

    bool m_packageFailed = false;
    bool m_restartAtPackageLevel = false;
    bool m_scriptFailed = false;
    bool m_warnOnUrlValidation = false;
    std::vector<std::wstring> m_resultLogFiles;
    // The package name (when the metadata names one) and the result logs:
    // the columns of a master run log line between the name and the result.
    std::vector<std::wstring> m_masterColumns;
    std::wstring m_masterLogFile = L"MasterRunLog.csv";
    std::wstring m_errorText;
    std::wstring m_completionText;
    int m_packageScriptAttempts = 1;
    int m_scriptAttempts = 1;
    int m_attempt = 1;
    LONG m_taskLogId = 0;
    // Shared with the run's record, so that a run continued after a browser
    // crash still writes its row.
    std::shared_ptr<DBReportInfo> m_report;
};

// The interpreter thread's procedure: plays the run's package and returns 1.
DWORD RunInterpreter(PlaybackThreadInfo& info);

}  // namespace dralcet
