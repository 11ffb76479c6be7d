#include "parser/html/MSHTMLCore.h"

#include "parser/html/NestingBound.h"
#include "parser/html/UnreadText.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "common/webio/MimeTypes.h"
#include "parser/chain/BuiltInParsers.h"
#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <span>

namespace msHtm {

namespace {

constexpr DWORD kDisplay = 0x8000;
constexpr std::wstring_view kAboutBlank = L"about:blank";

std::mutex g_hookDoor;
std::function<bool()> g_hangHook;

long long TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void StripAboutBlank(CStdStr& text)
{
    if (text.compare(0, kAboutBlank.size(), kAboutBlank) == 0)
        text.erase(0, kAboutBlank.size());
}

bool IsLanguage(const CStdStr& language, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        if (language.CompareNoCase(name) == 0)
            return true;
    return false;
}

// _wtol: leading white space, a sign, then the leading digits; 0 without any.
LONG LeadingNumber(const CStdStr& text) { return static_cast<LONG>(std::wcstol(text.c_str(), nullptr, 10)); }

// White space trimmed at both ends and every run of it inside made one blank.
CStdStr Collapsed(const CStdStr& text)
{
    CStdStr out;
    for (const wchar_t c : text)
        if (!std::iswspace(c))
            out += c;
        else if (!out.empty() && out.back() != L' ')
            out += L' ';
    if (!out.empty() && out.back() == L' ')
        out.pop_back();
    return out;
}

std::wstring UpToZero(std::wstring text)
{
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// The page as text, a view of the record's text form or of `own` when it is
// made here. The record's text form decodes the declared charset; a
// page with a byte-order mark is UTF-16 whatever it declares, and a page whose
// declared charset lies (the decoding gives nothing) is read as UTF-8 when it
// is valid UTF-8, else as windows-1252, so that its links are still found.
std::wstring_view PageText(IAggregateData::CaddyBuffer* buffer, std::wstring& own)
{
    own.clear();
    if (!buffer)
        return {};
    const CDynBinBuffer* raw = buffer->content(kRawForm);
    const std::string_view bytes = raw && raw->size()
                                       ? std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size())
                                       : std::string_view();
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        std::string units(bytes.substr(2, (bytes.size() - 2) & ~std::size_t{1}));
        if (bytes[0] == '\xFE')
            for (std::size_t i = 0; i + 1 < units.size(); i += 2)
                std::swap(units[i], units[i + 1]);
        own = UpToZero(kirva::Utf16LEToWide(units.data(), units.size()));
        return own;
    }
    const std::wstring_view text = buffer->text();
    if (!text.empty() || bytes.empty())
        return text;
    const std::string_view page = bytes.substr(0, bytes.find('\0'));
    if (!kirva::TryUtf8ToWide(page, own))
        own = kirva::Cp1252ToWide(page);
    return own;
}

// The largest prefix the scan allows to be parsed.
std::size_t MaxParseCharacters(IAggregateData* caddy)
{
    const CStartupParms2* parameters = caddy ? caddy->getStartupParameters() : nullptr;
    const long limit = parameters && parameters->max_download_size > 0 ? parameters->max_download_size
                                                                        : kDefaultMaxParseBytes;
    return static_cast<std::size_t>(limit);
}

}  // namespace

CMSHTMLCore::CMSHTMLCore(parser::IJobManagement* jobs) : m_pJobs(jobs) {}

CMSHTMLCore::~CMSHTMLCore() = default;

void CMSHTMLCore::setHangHook(std::function<bool()> hook)
{
    std::lock_guard lock(g_hookDoor);
    g_hangHook = std::move(hook);
}

HRESULT CMSHTMLCore::Activate(IAggregateData::CaddyBuffer* buffer, UINT completionMessage, IAggregateData* caddy,
                              int loadMode)
{
    m_pCaddyBuffer = buffer;
    m_nCompletionMessage = completionMessage;
    m_pCaddy = caddy;
    m_nLoadMode = loadMode;
    m_strBase.clear();
    m_bActivated = true;
    return S_OK;
}

void CMSHTMLCore::reset(IAggregateData::CaddyBuffer* buffer, IAggregateData* caddy)
{
    m_pCaddyBuffer = buffer;
    m_pCaddy = caddy;
    m_strBase.clear();
}

HRESULT CMSHTMLCore::Passivate()
{
    try {
        m_pDocument.reset();
        m_utf8 = {};
        m_bounded = {};
        m_shortened = {};
        m_text = {};
        m_utf8Text = {};
        m_ownText = {};
        m_bActivated = false;
        return S_OK;
    } catch (...) {
        CKirvaRunTime::Error(L"CMSHTMLCore::Passivate() threw an exception and aborted.");
        return E_ABORT;
    }
}

void CMSHTMLCore::stage(const wchar_t* name)
{
    const long long now = TickCount();
    const CStdStr stageName(name);
    if (m_nLastStageTick < 0)
        CKirvaRunTime::Group1Trace(L"Couldn't calculate elapsed time to stage '%s'", stageName);
    else
        CKirvaRunTime::Group1Trace(L"Elapsed time to stage '%s' was %d ms", stageName,
                                   static_cast<int>(now - m_nLastStageTick));
    m_nLastStageTick = now;
}

HRESULT CMSHTMLCore::LoadURLFromBuffer()
{
    // A page above the maximum download size is parsed up to that size only,
    // which bounds both the parse time and the memory of the tree.
    const std::size_t limit = MaxParseCharacters(m_pCaddy);
    m_pDocument.reset();
    m_text = {};
    m_ownText.clear();
    // Bytes that are the text's UTF-8 form, and within the limit (they hold
    // no more characters than bytes), are parsed and searched as they are:
    // the text is not made.
    const std::string_view raw = m_pCaddyBuffer ? m_pCaddyBuffer->textUtf8() : std::string_view();
    std::string_view utf8 = raw.size() <= limit ? raw : std::string_view();
    m_utf8Text = utf8;
    if (utf8.empty()) {
        const std::wstring_view text = PageText(m_pCaddyBuffer, m_ownText);
        if (text.empty()) {
            CKirvaRunTime::Error(L"CMSHTMLCore::LoadURLFromBuffer() was passed an empty caddy buffer.");
            return E_ABORT;
        }
        m_text = text.substr(0, limit);
        // The page's bytes, when they are the whole text's UTF-8 form, are
        // parsed in place.
        utf8 = m_ownText.empty() && m_text.size() == text.size() ? raw : std::string_view();
        const bool made = utf8.empty();
        if (made) {
            m_utf8 = kirva::WideToUtf8(m_text);
            utf8 = m_utf8;
        }
        // UTF-8 made here stands for the text in the META scan when it is
        // ASCII, one byte a character.
        m_utf8Text = !made || utf8.size() == m_text.size() ? utf8 : std::string_view();
    }
    m_nReadyState = kLoading;
    stage(L"READYSTATE_LOADING");
    {
        std::function<bool()> hook;
        {
            std::lock_guard lock(g_hookDoor);
            hook = g_hangHook;
        }
        if (hook && hook())
            return E_PENDING;
    }
    const std::string_view page = ShortenUnreadText(BoundNesting(utf8, m_bounded), m_shortened);
    m_pDocument = std::make_unique<CHtmlDocument>(page);
    m_nReadyState = kComplete;
    return S_OK;
}

HRESULT CMSHTMLCore::Run()
{
    if (!m_bActivated)
        return E_FAIL;
    const long long start = TickCount();
    HRESULT result = E_FAIL;
    if (m_nLoadMode >= 1 && m_nLoadMode <= 5)
        result = LoadURLFromBuffer();
    if (result < 0 && result != E_PENDING)
        return result;
    if (m_nReadyState != kComplete) {
        // The parse never completed: the engine is treated as hung.
        CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                               L"The parser has waited on mshtml to finish processing a buffer for more than 30sec. "
                               L"Bailing.");
        m_bTimedOut = true;
        return E_FAIL;
    }
    if (TickCount() - start > kParseLimitMs)
        // A parse that overran still produced a whole document: walk it.
        CKirvaRunTime::Warning(1, L"Document was loaded successfully but READYSTATE_COMPLETE message was never "
                                  L"received.");
    else
        stage(L"READYSTATE_COMPLETE");
    const HRESULT walked = ProcessDocument();
    // The text and the bytes the document was parsed from may be the
    // record's, which the core does not keep past the page.
    m_text = {};
    m_utf8Text = {};
    m_pDocument.reset();
    return walked;
}

void CMSHTMLCore::link(CStdStr text, bool contained, const wchar_t* place, LONG height, LONG width,
                       const CStdStr* method)
{
    m_pCaddy->resolveLinkAndInsert(text, m_strBase, false, height, width, contained ? 1 : 0, method, place,
                                   kParserName);
}

HRESULT CMSHTMLCore::ProcessDocument()
{
    if (!m_pDocument)
        return E_UNEXPECTED;
    if (m_nReadyState != kComplete) {
        CKirvaRunTime::Group1Trace(L"Shouldn't get here 'til MSHTML changes readyState to READYSTATE_COMPLETE\n");
        return E_UNEXPECTED;
    }
    const std::vector<CHtmlElement>& all = m_pDocument->all();
    const int count = static_cast<int>(all.size());
    CKirvaRunTime::Group1Trace(L"get_all() returned %d elements on the page", count);
    processMetaTags();
    processEmbedElements();
    if (count <= 0)
        CKirvaRunTime::Group1Trace(L"get_all returned no elements");
    else if (processBaseElements() < 0)
        CKirvaRunTime::Group1Trace(L"Did not find a base href");

    using Processor = HRESULT (CMSHTMLCore::*)(const CHtmlElement&);
    struct Step
    {
        Processor process;
        const wchar_t* trace;
        std::initializer_list<ElementInterface> takes;  // the elements it may take
    };
    static const Step kSteps[] = {
        {&CMSHTMLCore::processTitleElement, L"Matched msthml title element: %s", {ElementInterface::kTitle}},
        {&CMSHTMLCore::processAnchorElement, L"Matched msthml anchor element: %s", {ElementInterface::kAnchor}},
        {&CMSHTMLCore::processBodyElement, L"Matched mshtml body element: %s", {ElementInterface::kBody}},
        {&CMSHTMLCore::processImageElement, L"Matched mshtml image element: %s", {ElementInterface::kImage}},
        {&CMSHTMLCore::processScriptElement, L"Matched mshtml script element: %s", {ElementInterface::kScript}},
        {&CMSHTMLCore::processLinkElement, L"Matched mshtml link element: %s", {ElementInterface::kLink}},
        {&CMSHTMLCore::processStyleSheetElement, L"Matched mshtml stylesheet element: %s",
         {ElementInterface::kStyleSheet}},
        {&CMSHTMLCore::processFrameElement, L"Matched mshtml frame element: %s", {ElementInterface::kFrame}},
        {&CMSHTMLCore::processAreaElement, L"Matched mshtml area element: %s", {ElementInterface::kArea}},
        {&CMSHTMLCore::processObjectElement, L"Matched mshtml object element: %s",
         {ElementInterface::kObject, ElementInterface::kApplet}},
        {&CMSHTMLCore::processFormElement, L"Matched mshtml form element: %s", {ElementInterface::kForm}},
        {&CMSHTMLCore::processImageInputElement, L"Matched mshtml image input element: %s",
         {ElementInterface::kImageInput}},
        {&CMSHTMLCore::processSelectOptionElements, L"Matched mshtml select element: %s", {ElementInterface::kSelect}},
    };
    // Per tag the first step that may take its elements: every step before it
    // would refuse them, and most tags (DIV, SPAN, LI...) have none.
    static const auto kFirstStep = [] {
        std::array<std::uint8_t, GUMBO_TAG_LAST + 1> first{};
        for (std::size_t tag = 0; tag < first.size(); ++tag) {
            const auto takes = [&](const Step& step) {
                return std::ranges::any_of(
                    step.takes, [&](ElementInterface what) { return TagOffers(static_cast<GumboTag>(tag), what); });
            };
            first[tag] = static_cast<std::uint8_t>(std::ranges::find_if(kSteps, takes) - std::begin(kSteps));
        }
        return first;
    }();
    const bool traceMatches = CKirvaRunTime::IsEnabled(1, kirva::log::TRACE);
    const bool parseOptions = m_pCaddy->getParseOption() != 0;
    const std::size_t steps = parseOptions ? std::size(kSteps) : std::size(kSteps) - 1;

    HRESULT result = S_OK;
    for (const CHtmlElement& element : all) {
        if (m_pJobs)
            m_pJobs->keepAlive(0);
        // The name itself is made only for a trace or an error.
        if (!element.hasTagName())
            continue;
        const std::size_t first = std::min<std::size_t>(kFirstStep[element.tag()], steps);
        // The steps skipped would each have refused the element.
        if (first > 0)
            result = E_NOINTERFACE;
        try {
            for (const Step& step : std::span(kSteps).subspan(first, steps - first)) {
                result = (this->*step.process)(element);
                if (result == S_OK) {
                    if (traceMatches)
                        CKirvaRunTime::Group1Trace(step.trace, element.tagName());
                    break;
                }
            }
            CStdStr id = element.attribute("id");
            if (!id.empty()) {
                CKirvaRunTime::Trace(kDisplay, L"<A ID=\"%s\">", id);
                m_pCaddy->addAnchor(id);
            }
        } catch (const std::exception&) {
            CKirvaRunTime::Error(L"An exception was raised while processing the %s mshtml element", element.tagName());
        }
    }
    return result;
}

HRESULT CMSHTMLCore::processTitleElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kTitle))
        return E_NOINTERFACE;
    const CStdStr text = element.text();
    if (!text.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"Title Element:\"%s\">", text);
        m_pCaddy->setTitle(text);
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processAnchorElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kAnchor))
        return E_NOINTERFACE;
    CStdStr name = element.attribute("name");
    if (!name.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<A NAME=\"%s\">", name);
        m_pCaddy->addAnchor(name);
    }
    CStdStr href = element.attribute("href");
    if (!href.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<A HREF=\"%s\">", href);
        link(std::move(href), false, L"A HREF");
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processBodyElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kBody))
        return E_NOINTERFACE;
    CStdStr background = element.attribute("background");
    if (!background.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<BODY BACKGROUND=\"%s\">", background);
        m_pCaddy->setBackground(background);
        link(std::move(background), true, L"BODY BACKGROUND");
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processImageElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kImage))
        return E_NOINTERFACE;
    CStdStr address = element.attribute("src");
    if (address.empty())
        return S_OK;
    const LONG height = element.hasAttribute("height") ? LeadingNumber(element.attribute("height")) : -1;
    const LONG width = element.hasAttribute("width") ? LeadingNumber(element.attribute("width")) : -1;
    const CStdStr alt = element.attribute("alt");
    StripAboutBlank(address);
    if (alt.empty())
        m_pCaddy->addMissingAlt(address);
    CKirvaRunTime::Trace(kDisplay, L"<IMG SRC=\"%s\">", address);
    link(std::move(address), true, L"IMG SRC", height, width);
    return S_OK;
}

HRESULT CMSHTMLCore::processScriptElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kScript))
        return E_NOINTERFACE;
    CStdStr src = element.attribute("src");
    const CStdStr language = element.attribute("language");
    const bool javascript = language.empty() || IsLanguage(language, {L"javascript"});
    const bool vbscript = IsLanguage(language, {L"vbscript", L"vbs"});
    if (!src.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<SCRIPT SRC=\"%s\">", src);
        link(std::move(src), true, L"SCRIPT SRC");
        if (javascript)
            m_pCaddy->setHasJavascriptContent();
        else if (vbscript)
            m_pCaddy->setHasVbscriptContent();
        return S_OK;
    }
    if (javascript) {
        const CStdStr text = element.text();
        if (!text.empty() && m_pJobs) {
            // The chain takes the script as UTF-16 bytes without a terminator.
            const std::string units = kirva::WideToUtf16LE(text);
            parser::CJData job;
            job.data = units.data();
            job.size = static_cast<DWORD>(units.size());
            job.kind = kkjavascript_kind;
            job.source = parser::kHtmlParserGuid;
            m_pJobs->createJob(job);
        }
        m_pCaddy->setHasJavascriptContent();
    } else if (vbscript) {
        m_pCaddy->setHasVbscriptContent();
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processLinkElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kLink))
        return E_NOINTERFACE;
    CStdStr href = element.attribute("href");
    if (!href.empty()) {
        CStdStr rel = element.attribute("rel");
        rel.MakeLower();
        CKirvaRunTime::Trace(kDisplay, L"<LINK REL=\"STYLESHEET\" HREF=\"%s\">", href);
        const CStdStr place = L"LINK REL=\"" + rel + L"\" HREF";
        link(std::move(href), rel == L"stylesheet" || rel == L"alternate", place.c_str());
        m_pCaddy->setHasCssContent();
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processStyleSheetElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kStyleSheet))
        return E_NOINTERFACE;
    const CStdStr href = element.attribute("href");
    if (!href.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<LINK REL=\"STYLESHEET\" HREF=\"%s\">", href);
        link(href, true, L"LINK REL=\"STYLESHEET\" HREF");
        m_pCaddy->setHasCssContent();
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processFrameElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kFrame))
        return E_NOINTERFACE;
    CStdStr src = element.attribute("src");
    if (!src.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<FRAME SRC=\"%s\">", src);
        link(std::move(src), true, L"FRAME SRC");
    }
    m_pCaddy->setHasFrameContent();
    return S_OK;
}

HRESULT CMSHTMLCore::processAreaElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kArea))
        return E_NOINTERFACE;
    CStdStr href = element.attribute("href");
    if (!href.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<AREA HREF=\"%s\">", href);
        link(std::move(href), false, L"AREA HREF");
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processFormElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kForm))
        return E_NOINTERFACE;
    const CStartupParms2* parameters = m_pCaddy->getStartupParameters();
    if (parameters && parameters->ignore_action_tag)
        return S_OK;
    const CStdStr action = element.attribute("action");
    // The method as written: a FORM without one passes no request method, so
    // the record applies its own default (GET).
    const CStdStr method = element.attribute("method");
    if (!action.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<FORM ACTION=\"%s\">", action);
        link(action, false, L"FORM ACTION", 0, 0, method.empty() ? nullptr : &method);
    }
    m_pCaddy->setHasFormContent();
    return S_OK;
}

HRESULT CMSHTMLCore::processImageInputElement(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kImageInput))
        return E_NOINTERFACE;
    CStdStr src = element.attribute("src");
    if (!src.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"Image Input Element:\"%s\">", src);
        link(std::move(src), true, L"INPUT TYPE=\"image\" SRC");
    }
    return S_OK;
}

HRESULT CMSHTMLCore::processSelectOptionElements(const CHtmlElement& element)
{
    if (!element.offers(ElementInterface::kSelect))
        return E_NOINTERFACE;
    try {
        CStdStr selectName;
        CStdStr selectOnChange;
        m_pCaddy->getSelectName(selectName);
        m_pCaddy->getSelectOnChange(selectOnChange);
        if (!selectName.empty() && selectName.CompareNoCase(element.attribute("name")) != 0)
            return S_OK;
        if (!selectOnChange.empty() && selectOnChange.CompareNoCase(element.attribute("onchange")) != 0)
            return S_OK;
        for (const CHtmlElement& option : element.options()) {
            // An OPTION without a value attribute has its text as its value,
            // white space trimmed and runs of it made one blank.
            const CStdStr value = option.hasAttribute("value") ? option.attribute("value") : Collapsed(option.text());
            link(value, false, L"OPTION VALUE");
        }
        return S_OK;
    } catch (...) {
        CKirvaRunTime::Error(L"CMSHTMLCore::processSelectOptionElements threw an exception and aborted.");
        return E_ABORT;
    }
}

void CMSHTMLCore::processEmbedElements()
{
    for (const CHtmlElement& embed : m_pDocument->embeds())
        link(embed.attribute("src"), true, L"EMBED SRC");
}

HRESULT CMSHTMLCore::processBaseElements()
{
    const CHtmlElement* element = m_pDocument->base();
    if (!element)
        return E_NOINTERFACE;
    CStdStr href = element->attribute("href");
    StripAboutBlank(href);
    if (!href.empty()) {
        CKirvaRunTime::Trace(kDisplay, L"<BASE HREF=\"%s\">", href);
        m_strBase = href;
        const std::unique_ptr<CUri> uri = createURIObject(href, {}, !m_pCaddy->isCaseSensitive(), false, 0);
        m_pCaddy->setBaseHref(href, !uri || !uri->isValid());
    }
    return S_OK;
}

}  // namespace msHtm
