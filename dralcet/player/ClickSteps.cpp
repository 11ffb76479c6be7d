// The single-click and mouse-over steps: an element found by its tag, its
// recorded position and its hash is clicked (then the loads it causes are
// waited for and checked as after a browse-to) or gets a mouse-over event.
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/NavigationWait.h"
#include "dralcet/player/StepText.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <chrono>

namespace dralcet {
namespace {

using kirva::kernel::Event;
using kirva::kernel::MessageParam;
using kirva::kernel::PostThreadMessage;
using kirva::kernel::ThreadMessage;

constexpr DWORD kCatSteps = 0x40000000;
constexpr DWORD kCatLoads = 0x10;

constexpr const wchar_t* kClickOperation = L"SingleClick";
constexpr const wchar_t* kBadWindowText = L"SingleClick script has specified an invalid target window %s";
constexpr const wchar_t* kIncompleteText = L"SingleClick script does not contain enough information to continue.";
constexpr const wchar_t* kTimedOutText = L"DoSingleClick - Timed Out waiting for Internet Explorer.";
constexpr const wchar_t* kNoItemText = L"DoSingleClick - Item does not exist.";
constexpr const wchar_t* kWrongTypeText = L"DoSingleClick - Item Types do not match.";
constexpr const wchar_t* kIncompleteDetails = L"Not enough information in the script.";
constexpr const wchar_t* kNoFrameDetails = L"The specified frame/window does not exist.";
constexpr const wchar_t* kWrongTypeDetails = L"The specified item type does not match.";
constexpr const wchar_t* kValidationOperation = L"URL Validation";
constexpr const wchar_t* kValidationFailedText = L"URL Validation Failed";
constexpr const wchar_t* kMovedText = L"WARNING - SingleClicked on %s position %d (Script position is %d)";

constexpr const wchar_t* kMouseOverText = L"MouseOver on %s at %d";
constexpr const wchar_t* kMouseOverIncomplete = L"The script does not contain enough information for a mouse over.";
constexpr const wchar_t* kMouseOverFailed = L"MouseOver on element %d failed.";
constexpr const wchar_t* kMouseOverOperation = L"MouseOver";
constexpr const wchar_t* kMouseOverDetails = L"MouseOver - Script does not contain enough information.";

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return kirva::CompareNoCase(a, b) == 0; }

}  // namespace

browser::CBrowserActions CInterpreter::BrowserActions() const
{
    browser::CBrowserActions actions;
    std::lock_guard guard(ProcessState().lock);
    actions.SetSessionVariables(ProcessState().sessionVariables);
    return actions;
}

void CInterpreter::AnnounceDialog(const ExpectedDialog& dialog, const wchar_t* trace)
{
    CKirvaRunTime::Trace(kCatSteps, trace, dialog.windowTitle);
    PostThreadMessage(m_workerThreadId,
                      ThreadMessage{WM_CLICK_MODAL_DIALOG, 0, 0, dialog.windowTitle + L"\n" + dialog.buttonId, {}});
}

void CInterpreter::RefreshTargetTable()
{
    Event updated(false);
    if (PostThreadMessage(m_workerThreadId, WM_UPDATE_TARGET_IDTABLE, reinterpret_cast<MessageParam>(&updated)))
        updated.Wait(Waits().replyMs);
}

bool CInterpreter::ReportFailedStep(const std::wstring& text, const std::wstring& stamp,
                                    const std::wstring& responseTime, const std::wstring& operation,
                                    const std::wstring& details)
{
    ReportAction(EscapeXmlValue(text), text, false, stamp, responseTime);
    m_errorText = text;
    RecordFailedOperation(operation, details);
    return false;
}

bool CInterpreter::DoSingleClick(LONG& node, LONG attributes)
{
    CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoSingleClick");
    const std::wstring startStamp = ElementStamp();
    const auto stepStart = std::chrono::steady_clock::now();
    AttributeMap map;
    ReadAttributes(attributes, map);
    const std::wstring targetId = map.targetId();

    std::wstring description = L"SingleClick";
    std::wstring type, hash;
    int position = 0;
    ChildElementMap children;
    if (ReadChildElements(node, children)) {
        type = children[L"elementtype"].text;
        description += L" on " + type;
        const std::wstring& id = children[L"elementid"].text;
        position = PackageNumber(id);
        description += L" elementid " + id;
        hash = children[L"elementhash"].text;
        if (const std::wstring& limit = children[L"settimeout"].text; !limit.empty()) {
            // For this step and every later one, also in a browser started afresh.
            if (auto* table = TargetTable())
                table->SetIdleLimit(PackageNumber(limit));
            if (m_browser)
                m_browser->idleLimitSeconds = PackageNumber(limit);
        }
    }
    ExpectedLoads loads;
    ExpectedDialog dialog;
    const unsigned completes = ReadTrailingNodes(node, loads, dialog);

    if (type.empty()) {
        CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoSingleClick() - Failed not enough information in the script.");
        return ReportFailedStep(kIncompleteText, ElementStamp(), L"n/a", kClickOperation, kIncompleteDetails);
    }
    const browser::WindowPtr window = GetBrowserPointer(targetId);
    if (!window) {
        const std::wstring text = kirva::fmt::Wide(kBadWindowText, targetId);
        return ReportFailedStep(text, ElementStamp(), L"n/a", kClickOperation, kNoFrameDetails);
    }
    auto clickStart = stepStart;
    if (const browser::DocumentPtr document = window->Document()) {
        if (auto* table = TargetTable())
            table->SetExpectedDocCompletes(completes);
        browser::CBrowserActions actions = BrowserActions();
        // "submit" names no tag: whatever element the recording points at is searched for.
        std::wstring searchTag = type;
        if (SameNoCase(type, L"submit"))
            if (const auto at = document->ElementAt(position))
                searchTag = kirva::AnsiToWide(at->tag);
        const auto element = actions.FindAnElement(document.get(), position, searchTag, hash);
        if (!element) {
            CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoSingleClick() - Failed. The item %d does not exist. TargetId: %s",
                                 position, targetId);
            return ReportFailedStep(kNoItemText, ElementStamp(), L"n/a", kClickOperation, kNoItemText);
        }
        if (!SameNoCase(kirva::AnsiToWide(element->tag), type) && !SameNoCase(type, L"submit")) {
            CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoSingleClick() - Failed. Found Item Type is: %s",
                                 element->outerHtml.value_or(element->tag));
            return ReportFailedStep(kWrongTypeText, ElementStamp(), L"n/a", kClickOperation, kWrongTypeDetails);
        }
        clickStart = std::chrono::steady_clock::now();
        const int sourceIndex = element->position;
        // Announced before the click that opens it.
        if (!dialog.windowTitle.empty())
            AnnounceDialog(dialog, L"CInterpreter::DoSingleClick() - Modal Dialog Box titled: \"%s\" expected Posting "
                                   L"WM_CLICK_MODAL_DIALOG");
        if (!StopRequested()) {
            CKirvaRunTime::Trace(kCatSteps, L"Click html=%s", element->outerHtml.value_or(element->tag));
            document->Click(sourceIndex);
            CKirvaRunTime::Trace(kCatSteps, L"click2");
        }
        if (sourceIndex != position) {
            CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoSingleClick() - Element has been moved from %d to %d",
                                 position, sourceIndex);
            description = kirva::fmt::Wide(kMovedText, type, sourceIndex, position);
        }
    }
    if (completes == 0)
        return true;
    if (WaitForNavigationToComplete(window) != kNavigationDone) {
        CKirvaRunTime::Trace(kCatLoads, L"CInterpreter::DoSingleClick() - WaitForMultipleObjects timed out.");
        return ReportFailedStep(kTimedOutText, startStamp, L"", kClickOperation, kTimedOutText);
    }
    if (auto* table = TargetTable())
        CKirvaRunTime::Trace(kCatLoads, L"CInterpreter::DoSingleClick() - WaitForMultipleObjects timed out.%d",
                             table->DocCompletesReceived());
    RefreshTargetTable();
    CKirvaRunTime::Trace(kCatLoads, L"CInterpreter::DoSingleClick() - Browser has finished navigation");
    ReportAction(EscapeXmlValue(description), description, true, startStamp, ElapsedText(clickStart));
    if (!loads.empty() && !VerifyLoadedURL(loads) && !m_warnOnUrlValidation) {
        m_errorText = kValidationOperation;
        RecordFailedOperation(kValidationOperation, kValidationFailedText);
        return false;
    }
    return true;
}

bool CInterpreter::DoMouseOver(LONG node, LONG attributes)
{
    const std::wstring stamp = ElementStamp();
    CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoMouseOver()");
    AttributeMap map;
    ReadAttributes(attributes, map);
    // An empty target id names no window here.
    const std::wstring targetId = map[L"targetid"];
    ChildElementMap children;
    ReadChildElements(node, children);
    const std::wstring& type = children[L"elementtype"].text;
    const int position = PackageNumber(children[L"elementid"].text);
    const std::wstring& hash = children[L"elementhash"].text;
    if (type.empty()) {
        m_errorText = kMouseOverIncomplete;
        CKirvaRunTime::Trace(kCatSteps, L"%s", m_errorText);
        RecordFailedOperation(kMouseOverOperation, kMouseOverDetails);
        return false;
    }
    const std::wstring text = kirva::fmt::Wide(kMouseOverText, type, position);
    bool fired = false;
    if (const browser::WindowPtr window = GetBrowserPointer(targetId))
        if (const browser::DocumentPtr document = window->Document()) {
            browser::CBrowserActions actions = BrowserActions();
            if (const auto element = actions.FindAnElement(document.get(), position, type, hash))
                fired = actions.FireHTMLElementEvent(document.get(), element->position, L"onmouseover");
        }
    if (fired) {
        CKirvaRunTime::Trace(kCatSteps, L"CInterpreter:::DoMouseOver() - Succeeded(%d)", position);
    } else {
        m_errorText = kirva::fmt::Wide(kMouseOverFailed, position);
        CKirvaRunTime::Trace(kCatSteps, L"%s", m_errorText);
    }
    ReportAction(EscapeXmlValue(text), text, fired, stamp, L"n/a");
    if (!fired && m_report) {
        // The details of an earlier failure stay.
        m_report->failedOperation = kMouseOverOperation;
        m_report->timeOfFailure = std::time(nullptr);
    }
    return fired;
}

}  // namespace dralcet
