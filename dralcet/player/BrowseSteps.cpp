// The browse-to step, the completion block, the navigation wait and the
// check that each window shows the URL a step expected.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/NavigationWait.h"
#include "dralcet/player/StepText.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <chrono>

namespace dralcet {
namespace {

constexpr DWORD kCatSteps = 0x40000000;
constexpr DWORD kCatDocComplete = 0x4;
constexpr DWORD kCatBrowseTo = 0x10;
constexpr DWORD kCatVerify = 0x80;

// The step texts; a backslash keeps the next character as log markup.
constexpr const wchar_t* kBrowseToText = L"BrowseTo: \\<URL\\> %s \\</URL\\>";
constexpr const wchar_t* kBrowseFailedText = L"Browse To URL: %s failed. Reason: %s.";
constexpr const wchar_t* kTimedOutText = L"Timed Out";
constexpr const wchar_t* kValidationFailedText = L"URL Validation Failed";
constexpr const wchar_t* kValidationOperation = L"URL Validation";
constexpr const wchar_t* kValidateText = L"Validate URL: \\<URL\\> %s \\</URL\\> \\<TARGETID\\> %s \\</TARGETID\\>";

std::wstring Lower(const std::wstring& text) { return kirva::AsciiLower(text); }

std::wstring WithoutTrailingSlash(std::wstring url)
{
    if (!url.empty() && url.back() == L'/')
        url.pop_back();
    return url;
}

}  // namespace

playback::CMasterTargetIdTable* CInterpreter::TargetTable() const { return m_info ? m_info->table.load() : nullptr; }

browser::WindowPtr CInterpreter::GetBrowserPointer(const std::wstring& targetId)
{
    auto* table = TargetTable();
    if (!table)
        return nullptr;
    const playback::WindowCookie cookie = table->GetWindowFrameCookie(targetId);
    return cookie == playback::kNoCookie ? nullptr : playback::WindowCookieTable::Instance().Get(cookie);
}

void CInterpreter::ReportAction(const std::wstring& markup, const std::wstring& plain, bool success,
                                const std::wstring& timeStamp, const std::wstring& responseTime)
{
    if (m_logger)
        m_logger->WriteActionTag(markup, success, timeStamp, responseTime, true);
    SendFeedback(plain);
}

bool CInterpreter::doDocCompleteTag(LONG attributes, std::wstring& url, std::wstring& targetId)
{
    CKirvaRunTime::Trace(kCatDocComplete, L"CInterpreter::doDocCompleteTag()");
    if (attributes < 0)
        return false;
    AttributeMap map;
    ReadAttributes(attributes, map);
    targetId = map.targetId();
    url = map[L"url"];
    return true;
}

unsigned CInterpreter::ReadTrailingNodes(LONG& node, ExpectedLoads& loads, ExpectedDialog& dialog)
{
    unsigned completes = 0;
    LONG at = node;
    for (;;) {
        LONG next = 0, attributes = 0;
        BSTR name;
        INT more = 0;
        if (m_parser->GetNextSibling(at, &next, &name, &more, &attributes) != S_OK || !more || next <= 0)
            break;
        const std::wstring word = Lower(name);
        if (word == L"documentcomplete") {
            ++completes;
            std::wstring url, targetId;
            if (doDocCompleteTag(attributes, url, targetId) && !url.empty() && !targetId.empty())
                loads[targetId] = url;
        } else if (word == L"dialogclick") {
            DoDialogClick(attributes, dialog);
        } else {
            // Not consumed: the action walk goes on from it.
            break;
        }
        at = next;
    }
    node = at;
    return completes;
}

int CInterpreter::WaitForNavigationToComplete(const browser::WindowPtr& /*window*/)
{
    auto* table = TargetTable();
    if (!table)
        return kNavigationNotDone;
    return WaitForNavigation(*table, m_stopEvent, Waits().navigationCycleMs, Waits().requestReportMs);
}

bool CInterpreter::DoBrowseTo(LONG& node, LONG attributes)
{
    AttributeMap map;
    std::wstring targetId, url;
    StepText description{L"BrowseTo ", L"BrowseTo "};
    if (ReadAttributes(attributes, map)) {
        targetId = map[L"targetid"];
        url = map[L"urlreference"];
        description = FillStepText(kBrowseToText, {url});
    }
    if (targetId.empty())
        targetId = L"0";
    ExpectedLoads loads;
    ExpectedDialog dialog;
    const unsigned completes = ReadTrailingNodes(node, loads, dialog);
    if (auto* table = TargetTable())
        table->SetExpectedDocCompletes(completes);
    CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoBrowseTo: \"%s\" in TargetId: %s DocumentCompletes: %d", url,
                         targetId, static_cast<int>(completes));

    const browser::WindowPtr window = GetBrowserPointer(targetId);
    if (!window) {
        RecordFailedOperation(L"BrowseTo", L"");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::wstring startStamp = ElementStamp();
    // The browser refuses an empty address.
    if (url.empty() || !window->Navigate(kirva::WideToUtf8(url))) {
        RecordFailedOperation(L"BrowseTo", L"");
        return false;
    }
    if (WaitForNavigationToComplete(window) != kNavigationDone) {
        ReportAction(description.markup, description.plain, false, startStamp, ElapsedText(start));
        const std::wstring reason = kirva::fmt::Wide(kBrowseFailedText, url, kTimedOutText);
        m_errorText = reason;
        RecordFailedOperation(L"BrowseTo", reason);
        return false;
    }
    if (auto* table = TargetTable())
        CKirvaRunTime::Trace(kCatBrowseTo, L"CInterpreter::DoBrowseTo() - WaitForMultipleObjects timed out.%d",
                             table->DocCompletesReceived());
    RefreshTargetTable();
    if (!dialog.windowTitle.empty())
        AnnounceDialog(dialog, L"CInterpreter::::DoBrowseTo() - Modal Dialog Box titled: \"%s\" expected Posting "
                               L"WM_CLICK_MODAL_DIALOG");
    ReportAction(description.markup, description.plain, true, startStamp, ElapsedText(start));
    if (loads.empty() || VerifyLoadedURL(loads) || m_warnOnUrlValidation)
        return true;
    const std::wstring reason = kirva::fmt::Wide(kBrowseFailedText, url, kValidationFailedText);
    m_errorText = reason;
    RecordFailedOperation(kValidationOperation, reason);
    return false;
}

bool CInterpreter::VerifyLoadedURL(ExpectedLoads expected)
{
    if (expected.empty()) {
        CKirvaRunTime::Trace(kCatVerify, L"CInterpreter:::VerifyLoadedURL() - Failed the collection is empty!");
        return false;
    }
    bool result = true;
    std::wstring expectedUrl, browserUrl;
    try {
        for (const auto& [targetId, url] : expected) {
            expectedUrl = url;
            browserUrl.clear();
            bool verified = false;
            const std::wstring stamp = ElementStamp();
            if (kirva::CompareNoCase(url, L"na") == 0) {
                verified = true;
            } else if (!targetId.empty() && !url.empty()) {
                CKirvaRunTime::Trace(kCatVerify, L"CInterpreter:::VerifyLoadedURL() - Validating URL: %s  - TargetID: %s",
                                     url, targetId);
                auto* table = TargetTable();
                if (table && table->Find(targetId)) {
                    const browser::WindowPtr window = GetBrowserPointer(targetId);
                    if (!window) {
                        CKirvaRunTime::Trace(kCatVerify,
                                             L"CInterpreter:::VerifyLoadedURL - Failed to get the objects WebBrowser "
                                             L"pointer.");
                        result = false;
                    } else {
                        browserUrl = playback::WideText(window->DocumentUrl());
                        if (browserUrl.empty()) {
                            CKirvaRunTime::Warning(0x80, L"CInterpreter::VerifyLoadedURL() tring to verify a url for a "
                                                         L"page that has not finished loading");
                            result = false;
                        } else {
                            const std::wstring shown = WithoutTrailingSlash(browserUrl);
                            const std::wstring wanted = WithoutTrailingSlash(url);
                            const auto uri = createURIObject(shown, {}, false, false, 0);
                            const bool same = uri ? uri->equalsText(wanted, 0) : shown == wanted;
                            if (same) {
                                CKirvaRunTime::Trace(kCatVerify, L"CInterpreter:::VerifyLoadedURL: %s - Verified ", url);
                                verified = true;
                            } else {
                                if (!uri)
                                    CKirvaRunTime::Trace(kCatVerify,
                                                         L"CInterpreter:::VerifyLoadedURL() - The browser returned an "
                                                         L"invalid URL");
                                result = false;
                            }
                        }
                    }
                }
            }
            const StepText text = FillStepText(kValidateText, {browserUrl, targetId});
            ReportAction(text.markup, text.plain, verified, stamp, L"n/a");
        }
    } catch (...) {
        if (m_logger)
            m_logger->WriteXMLComment(EscapeXmlValue(kirva::fmt::Wide(
                L"CInterpreter:::VerifyLoadedURL() threw an exception. Browser URL: %s Test URL: %s", browserUrl,
                expectedUrl)));
        return result;
    }
    if (!result) {
        m_errorText = L"Url validation failed";
        CKirvaRunTime::Trace(kCatVerify, L"CInterpreter:::VerifyLoadedURL(%s) - No Match %s ", expectedUrl, browserUrl);
    }
    return result;
}

bool CInterpreter::DoCompletion(LONG node, bool& /*flag*/)
{
    CKirvaRunTime::Trace(kCatSteps, L"CInterpreter::DoCompletion");
    LONG child = 0, attributes = 0;
    BSTR name;
    INT more = 1;
    HRESULT hr = m_parser->GetChild(node, &child, &name, &more, &attributes);
    while (hr == S_OK && more && child > 0) {
        const std::wstring word = Lower(name);
        if (word == L"reportline") {
            BSTR text;
            std::wstring line;
            if (m_parser->GetNodeValue(child, &text) == S_OK)
                line = text;
            if (m_logger)
                m_logger->WriteXMLTag(L"ReportLine", line);
        } else {
            CKirvaRunTime::Trace(kCatSteps, L"Unrecognized Completion Command: %s\n", word);
        }
        more = 0;
        hr = m_parser->GetNextSibling(child, &child, &name, &more, &attributes);
    }
    return true;
}

}  // namespace dralcet
