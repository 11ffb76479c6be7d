#include "dralcet/browser/BrowserActions.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/DomSearch.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <cwctype>
#include <thread>

namespace dralcet::browser {

namespace {

constexpr DWORD kActionTrace = 0x20000000;

// The player's texts of a failed navigation.
constexpr const wchar_t* kBadArgumentReason = L"An Invalid Argument was passed to Navigate. Possibly a bad URL?";
constexpr const wchar_t* kOutOfMemoryReason = L"Internet Explorer is out of memory.";
constexpr const wchar_t* kUnexpectedReason = L"Unexpected error. Please report to KIRVA Software.";
constexpr const wchar_t* kBrowseToFailed = L"BrowseTo: %s Failed: %s hr=%lx";

std::wstring Wide(std::string_view text) { return kirva::AnsiToWide(text); }
std::string Narrow(std::wstring_view text) { return kirva::WideToUtf8(text); }

bool SameNoCase(std::wstring_view a, std::wstring_view b) { return kirva::CompareNoCase(a, b) == 0; }
bool SameNoCase(const std::string& a, std::wstring_view b) { return SameNoCase(Wide(a), b); }

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

CBrowserActions::CBrowserActions(Pause pause) : m_pause(std::move(pause))
{
    if (!m_pause)
        m_pause = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

bool CBrowserActions::GoToUrl(const std::wstring& url, BrowserWindow* window, std::wstring& error)
{
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::GoToUrl()");
    error.clear();
    if (!window || url.empty()) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::GoToUrl() - An invalid parameter has been passed in.");
        return false;
    }
    HRESULT result = S_OK;
    for (int calls = 1;; ++calls) {
        result = window->NavigateNoCache(Narrow(url));
        if (result != kRpcServerUnavailable)
            break;
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::GoToUrl() %s recieved a RPC Server is busy will retry.",
                             url);
        m_pause(std::chrono::milliseconds(1000));
        if (calls >= 3)
            break;
    }
    if (result >= 0) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::GoToUrl \"%s\" worked", url);
        return true;
    }
    const wchar_t* reason = result == kOutOfMemory       ? kOutOfMemoryReason
                            : result == kInvalidArgument ? kBadArgumentReason
                                                         : kUnexpectedReason;
    const auto code = static_cast<std::uint32_t>(result);
    error = kirva::fmt::Wide(kBrowseToFailed, url, reason, code);
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::GoToUrl \"%s\" failed hr=%lx", url, code);
    return false;
}

std::optional<DomElement> CBrowserActions::Find(DomDocument* document, int position, const std::string& tag,
                                                const std::wstring& hash, bool tagTest)
{
    if (!hash.empty()) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement() pos=%d using DOM Search", position);
        CDomSearch search;
        search.SetSessionVariables(m_sessionVariables);
        if (auto found = search.DoDOMSearch(document, position, Wide(tag), hash, false))
            return found;
    }
    auto element = document->ElementAt(position);
    if (element && tagTest && !SameNoCase(element->tag, Wide(tag))) {
        CKirvaRunTime::Trace(kActionTrace,
                             L"CBrowserActions::FindAnElement() -tag types do not match. Pos: \"%d\" Script: \"%s\" "
                             L"Found: \"%s\"",
                             position, tag, element->tag);
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement() html at pos: %d is \"%s\"", position,
                             element->outerHtml.value_or(std::string()));
        element.reset();
    }
    if (!element)
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement() pos=%d Failed - Element does not exist.",
                             position);
    return element;
}

std::optional<DomElement> CBrowserActions::FindAnElement(DomDocument* document, int position, const std::wstring& tag,
                                                         const std::wstring& hash)
{
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement pos=%d", position);
    if (!document || position < 0) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement() pos=%d Failed", position);
        return std::nullopt;
    }
    return Find(document, position, Narrow(tag), hash, true);
}

bool CBrowserActions::InsertTextIntoForm(DomDocument* document, int position, const std::wstring& text,
                                         const std::wstring& hash)
{
    return InsertText(document, position, text, hash, text);
}

bool CBrowserActions::InsertPasswordIntoForm(DomDocument* document, int position, const std::wstring& password,
                                             const std::wstring& hash)
{
    return InsertText(document, position, password, hash, L"********");
}

bool CBrowserActions::InsertText(DomDocument* document, int position, const std::wstring& text,
                                 const std::wstring& hash, const std::wstring& shown)
{
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertTextIntoForm() %s Collection Position = %d", shown,
                         position);
    if (!document || position < 0) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertTextIntoForm() %s Failed bad parameters ", shown);
        return false;
    }
    // The input's type test does the tag test's job.
    auto element = Find(document, position, "INPUT", hash, false);
    if (!element)
        return false;
    auto field = document->Field(element->position);
    if (!field || !SameNoCase(field->tag, L"INPUT"))
        return false;
    if (!SameNoCase(field->type, L"text") && !SameNoCase(field->type, L"password"))
        return false;
    if (!document->SetValue(element->position, Narrow(text)))
        return false;
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertTextIntoForm() %s Succeeded", shown);
    return true;
}

bool CBrowserActions::InsertIntoTextArea(DomDocument* document, int position, const std::wstring& text)
{
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertIntoTextArea() %s Collection Position = %d ", text,
                         position);
    if (!document || position < 0) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertIntoTextArea() %s Failed bad parameters ", text);
        return false;
    }
    auto field = document->Field(position);
    if (field && SameNoCase(field->type, L"textarea") && document->SetValue(position, Narrow(text))) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertIntoTextArea() %s Succeeded", text);
        return true;
    }
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::InsertIntoTextArea() %s Failed", text);
    return false;
}

bool CBrowserActions::SetBox(DomDocument* document, int position, bool checked, const wchar_t* type,
                             const BoxTexts& texts)
{
    CKirvaRunTime::Trace(kActionTrace, texts.start, position);
    if (!document || position < 0) {
        CKirvaRunTime::Trace(kActionTrace, texts.badArguments, position);
        return false;
    }
    auto field = document->Field(position);
    if (!field || !SameNoCase(field->tag, L"INPUT") || !SameNoCase(field->type, type) ||
        !document->SetChecked(position, checked))
        return false;
    CKirvaRunTime::Trace(kActionTrace, texts.done, position);
    return true;
}

bool CBrowserActions::ChangeCheckBoxState(DomDocument* document, int position, bool checked)
{
    return SetBox(document, position, checked, L"checkbox",
                  {L"CBrowserActions::ChangeCheckBoxState() Position = %d",
                   L"CBrowserActions::ChangeCheckBoxState() Position = %d - failed not enough information",
                   L"CBrowserActions::ChangeCheckBoxState() Position = %d - succeeded"});
}

bool CBrowserActions::SelectRadioButton(DomDocument* document, int position, bool checked)
{
    return SetBox(document, position, checked, L"radio",
                  {L"CBrowserActions::SelectRadioButton() Position = %d",
                   L"CBrowserActions::SelectRadioButton() Position = %d - failed",
                   L"CBrowserActions::SelectRadioButton() Position = %d - Succeeded "});
}

bool CBrowserActions::SelectPullDownItem(DomDocument* document, int position, int index, const std::wstring& hash)
{
    if (!document || position < 0 || index < 0) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::SelectPullDownItem() - Invalid parameters were passed in.");
        return false;
    }
    std::optional<DomElement> element;
    if (!hash.empty()) {
        // A list recorded with a hash is taken only when the hash finds it.
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FindAnElement() pos=%d using DOM Search", position);
        CDomSearch search;
        search.SetSessionVariables(m_sessionVariables);
        element = search.DoDOMSearch(document, position, L"SELECT", hash, false);
        if (!element)
            return false;
    }
    const int at = element ? element->position : position;
    auto field = document->Field(at);
    if (!field || !SameNoCase(field->tag, L"SELECT")) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::SelectPullDownItem(%d) is %s", position,
                             field ? field->outerHtml : std::string());
        return false;
    }
    if (!document->SetSelectedIndex(at, index))
        return false;
    FireElementEvents(document, at, {L"onchange", L"onclick"});
    return true;
}

bool CBrowserActions::FireHTMLElementEvent(DomDocument* document, int position, const std::wstring& event)
{
    if (!document || position < 0 || event.empty()) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FireHTMLElementEvent() An invalid parameter was passed in.");
        return false;
    }
    CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::FireHTMLElementEvent() %s\n", event);
    return document->FireEvent(position, Narrow(event));
}

void CBrowserActions::FireElementEvents(DomDocument* document, int position, const std::vector<std::wstring>& events)
{
    if (!document)
        return;
    for (const auto& event : events)
        if (document->HasHandler(position, Narrow(event)))
            FireHTMLElementEvent(document, position, event);
}

std::optional<std::wstring> CBrowserActions::PageText(DomDocument* document, bool caseSensitive)
{
    auto text = document->BodyText();
    if (!text)
        return std::nullopt;
    return caseSensitive ? Wide(*text) : Lower(Wide(*text));
}

bool CBrowserActions::PresenceOfText(DomDocument* document, bool caseSensitive, const std::wstring& text)
{
    if (!document) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::PresenceOfText() an invalid parameter was passed in.");
        return false;
    }
    auto page = PageText(document, caseSensitive);
    const bool found = page && page->find(caseSensitive ? text : Lower(text)) != std::wstring::npos;
    CKirvaRunTime::Trace(kActionTrace,
                         found ? L"CBrowserActions::PresenceOfText() found string %s\n"
                               : L"CBrowserActions::PresenceOfText() failed to find string %s\n",
                         text);
    return found;
}

bool CBrowserActions::AbsenceOfText(DomDocument* document, bool caseSensitive, const std::wstring& text)
{
    if (!document) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::AbsenceOfText() - an invalid parameter was passed in.");
        return false;
    }
    // A page whose text cannot be read fails the test either way.
    auto page = PageText(document, caseSensitive);
    if (!page)
        return false;
    const bool found = page->find(caseSensitive ? text : Lower(text)) != std::wstring::npos;
    CKirvaRunTime::Trace(kActionTrace,
                         found ? L"CBrowserActions::AbsenceOfText() found string %s\n"
                               : L"CBrowserActions::AbsenceOfText() failed to find string %s\n",
                         text);
    return !found;
}

bool CBrowserActions::ImageOnPage(DomDocument* document, const std::wstring& url)
{
    if (!document || url.empty()) {
        CKirvaRunTime::Trace(kActionTrace, L"CBrowserActions::ImageOnPage - Invalid parameters");
        return false;
    }
    auto images = document->ImageSources();
    if (!images)
        return false;
    if (!images->background.empty() && Wide(images->background) == url)
        return true;
    const std::wstring wanted = Lower(url);
    for (const auto& source : images->sources)
        if (Lower(Wide(source)) == wanted)
            return true;
    return false;
}

}  // namespace dralcet::browser
