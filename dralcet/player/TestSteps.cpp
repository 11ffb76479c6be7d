// The text and image tests of a test block: a text that is (or is not) on
// the page of a window, with or without regard to case, and an image the
// page shows.
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/StepText.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

namespace dralcet {
namespace {

constexpr DWORD kCatTests = 0x40000000;

constexpr const wchar_t* kNoTextText = L"TextString Test - Script does not contain enough information.";
constexpr const wchar_t* kUnknownWindowText = L"TextString Test - Script specified unknown window: %s.";
constexpr const wchar_t* kNoDocumentText = L"Internal Error Getting DOM Document pointer.";
constexpr const wchar_t* kTextOperation = L"TextTest";

constexpr const wchar_t* kImageText = L"ImageTest src: \\<URL\\>%s\\</URL\\> in %s ";
constexpr const wchar_t* kImagePassedText = L"Testing for Image \"%s\" succeeded.";
constexpr const wchar_t* kImageFailedText = L"Testing for Image \"%s\" failed.";
constexpr const wchar_t* kImageOperation = L"ImageTest";

// The four checks: presence or absence, case-sensitive or not.
struct TextCheck
{
    const wchar_t* trace;
    const wchar_t* action;
};
constexpr TextCheck kPresenceNoCase{L"TextString Test(CIS)%s\n", L"CIS for presence of \"%s\" in window %s. "};
constexpr TextCheck kPresenceCase{L"TextString Test(CS) %s\n", L"CS for presence of \"%s\" in window %s."};
constexpr TextCheck kAbsenceNoCase{L"TextString Test(CIS)(%s\n)", L"CIS for absence of \"%s\" in window %s. "};
constexpr TextCheck kAbsenceCase{L"TextString Test(CS)(%s\n)", L"CS for absence of \"%s\" in window %s."};

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return kirva::CompareNoCase(a, b) == 0; }

}  // namespace

std::wstring CInterpreter::NodeText(LONG node)
{
    BSTR text;
    if (!m_parser || node <= 0 || m_parser->GetNodeValue(node, &text) != S_OK)
        return {};
    return text;
}

bool CInterpreter::DoTextStringTest(LONG node, LONG attributes)
{
    const std::wstring stamp = ElementStamp();
    CKirvaRunTime::Trace(kCatTests, L"DoTextStringTest()");
    std::wstring targetId = L"0";
    bool caseSensitive = true;
    bool presence = true;
    AttributeMap map;
    if (ReadAttributes(attributes, map)) {
        targetId = map.targetId();
        caseSensitive = !SameNoCase(map[L"cs"], L"no");
        presence = map[L"exists"].empty() || SameNoCase(map[L"exists"], L"true");
    }
    const std::wstring text = NodeText(node);

    bool passed = false;
    StepText action;
    if (text.empty()) {
        action = FillStepText(kNoTextText, {});
    } else if (const browser::WindowPtr window = GetBrowserPointer(targetId); !window) {
        action = FillStepText(kUnknownWindowText, {targetId});
    } else {
        const browser::DocumentPtr document = window->Document();
        if (!document) {
            if (m_logger)
                m_logger->WriteXMLComment(kNoDocumentText);
            return false;
        }
        const TextCheck& check = presence ? (caseSensitive ? kPresenceCase : kPresenceNoCase)
                                          : (caseSensitive ? kAbsenceCase : kAbsenceNoCase);
        CKirvaRunTime::Trace(kCatTests, check.trace, text);
        action = FillStepText(check.action, {text, targetId});
        browser::CBrowserActions actions;
        passed = presence ? actions.PresenceOfText(document.get(), caseSensitive, text)
                          : actions.AbsenceOfText(document.get(), caseSensitive, text);
    }
    ReportAction(action.markup, action.plain, passed, stamp, L"n/a");
    m_errorText = action.plain;
    if (!passed)
        RecordFailedOperation(kTextOperation, action.plain);
    return passed;
}

bool CInterpreter::DoImageTest(LONG node, LONG attributes)
{
    bool found = false;
    const std::wstring stamp = ElementStamp();
    CKirvaRunTime::Trace(kCatTests, L"CInterpreter::DoImageTest()");
    AttributeMap map;
    ReadAttributes(attributes, map);
    const std::wstring targetId = map.targetId();
    const std::wstring url = NodeText(node);
    if (!url.empty()) {
        const browser::WindowPtr window = GetBrowserPointer(targetId);
        if (!window) {
            CKirvaRunTime::Error(L"Internal Error Getting Browser pointer");
            return false;
        }
        const browser::DocumentPtr document = window->Document();
        if (!document) {
            CKirvaRunTime::Error(L"Internal Error Getting DOM Document pointer");
            return false;
        }
        browser::CBrowserActions actions;
        found = actions.ImageOnPage(document.get(), url);
    }
    const std::wstring result = kirva::fmt::Wide(found ? kImagePassedText : kImageFailedText, url);
    m_errorText = result;
    const StepText action = FillStepText(kImageText, {url, targetId});
    ReportAction(action.markup, action.plain, found, stamp, L"n/a");
    if (!found)
        RecordFailedOperation(kImageOperation, kirva::fmt::Wide(kImageFailedText, url));
    CKirvaRunTime::Trace(kCatTests, L"%s", result);
    return found;
}

}  // namespace dralcet
