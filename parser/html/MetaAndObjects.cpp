// The META scan over the page text, with regular expressions, and the
// OBJECT/APPLET processor over an element and its children. Every expression
// is compiled once per process (function-local statics, whose initialisation
// is thread-safe).
#include "parser/html/MSHTMLCore.h"
#include "parser/html/TagAttribute.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/UriUtils.h"
#include "common/webio/MimeTypes.h"
#include "platform/core/TextConv.h"

#include <boost/regex.hpp>

#include <cwctype>
#include <optional>
#include <string_view>

namespace msHtm {

namespace {

using Expression = boost::wregex;
constexpr auto kNoCase = boost::regex::perl | boost::regex::icase;

// The opening of a META tag; the tag goes on to its first '>', with no '<'
// before it (as "<\s*meta[^<>]*>" reads, without that set tried character
// by character).
const Expression& MetaTagOpeningExpression()
{
    static const Expression e(L"<\\s*meta", kNoCase);
    return e;
}
const Expression& RefreshExpression()
{
    static const Expression e(L"[0-9]+[^uU]*[uU][rR][lL] *= *['\"]?([^'\">]+)", boost::regex::perl);
    return e;
}
// The attribute's value in a tag's text; found tells whether the attribute
// was there at all.
CStdStr WordAttribute(std::wstring_view text, std::wstring_view lowerWord, bool* found = nullptr)
{
    const std::optional<std::wstring_view> value = TagAttribute(text, lowerWord);
    if (found)
        *found = value.has_value();
    return value ? CStdStr(*value) : CStdStr();
}

// Whether the META tag expression can match at this '<': it needs white
// space or the "m" of "meta" next. Letters, digits and the marks that begin
// other tags, which are never white space, rule it out at once.
template <class Char>
bool MayOpenMetaTag(std::basic_string_view<Char> text, std::size_t open)
{
    if (open + 1 >= text.size())
        return false;
    const Char next = text[open + 1];
    const bool asciiWord = (next >= '0' && next <= '9') || ((next | 0x20) >= 'a' && (next | 0x20) <= 'z');
    if (next == '/' || next == '!' || (asciiWord && (next | 0x20) != 'm'))
        return false;
    return true;
}

// The characters of part of the page: the text's own, or those decoded
// from its UTF-8 form into `decoded`.
std::wstring_view Characters(std::wstring_view part, std::wstring&) { return part; }
std::wstring_view Characters(std::string_view part, std::wstring& decoded)
{
    decoded.clear();
    kirva::TryUtf8ToWide(part, decoded);
    return decoded;
}

// The next META tag at or after `from`, which moves past it: as a search
// for "<\s*meta[^<>]*>" over the text finds it, but the opening's expression
// runs only where a tag can begin, and only on the characters up to the
// next '<' or '>', which hold any match. The page is the text, or its UTF-8
// form (whose '<' and '>' are the text's): a tag found there is decoded
// into `decoded`.
template <class Char>
std::optional<std::wstring_view> NextMetaTag(std::basic_string_view<Char> page, std::size_t& from,
                                             std::wstring& decoded)
{
    static constexpr Char kMarks[] = {'<', '>', 0};
    constexpr auto npos = std::basic_string_view<Char>::npos;
    for (std::size_t open = page.find('<', from); open != npos; open = page.find('<', open + 1)) {
        if (!MayOpenMetaTag(page, open))
            continue;
        const std::size_t close = page.find_first_of(kMarks, open + 1);
        if (close == npos)
            break;
        if (page[close] != '>')
            continue;
        const std::wstring_view tag = Characters(page.substr(open, close + 1 - open), decoded);
        boost::wcmatch match;
        if (!boost::regex_search(tag.data(), tag.data() + tag.size(), match, MetaTagOpeningExpression(),
                                 boost::match_continuous))
            continue;
        from = close + 1;
        return tag;
    }
    from = page.size();
    return std::nullopt;
}

// META names whose content is a list of terms: their order and repeats carry
// no meaning, so the list is normalised. Free text (a description) is not.
bool IsCommaListMeta(const CStdStr& name) { return name == L"keywords" || name == L"news_keywords"; }

void Lower(CStdStr& text) { text.MakeLower(); }

}  // namespace

std::set<CStdStr> CMSHTMLCore::SplitCommaList(const CStdStr& text)
{
    std::set<CStdStr> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L',', start);
        if (end == CStdStr::npos)
            end = text.size();
        CStdStr item;
        for (std::size_t i = start; i < end; ++i) {
            const wchar_t c = text[i];
            if (!std::iswspace(c))
                item += c;
            else if (!item.empty() && item.back() != L' ')
                item += L' ';
        }
        if (!item.empty() && item.back() == L' ')
            item.pop_back();
        if (!item.empty())
            items.insert(item);
        start = end + 1;
    }
    return items;
}

CStdStr CMSHTMLCore::JoinCommaList(const std::set<CStdStr>& items)
{
    CStdStr text;
    for (const CStdStr& item : items) {
        if (!text.empty())
            text += L", ";
        text += item;
    }
    return text;
}

void CMSHTMLCore::processMetaTags()
{
    // An expression that gives up on a pathological page (the library's
    // complexity limit) must not cost the page the links of its elements.
    try {
        std::wstring decoded;
        const auto nextTag = [&](std::size_t& from) {
            return m_utf8Text.empty() ? NextMetaTag(m_text, from, decoded) : NextMetaTag(m_utf8Text, from, decoded);
        };
        for (std::size_t from = 0; const auto tag = nextTag(from);) {
            const CStdStr content = WordAttribute(*tag, L"content");
            bool hasEquiv = false;
            CStdStr key = WordAttribute(*tag, L"http-equiv", &hasEquiv);
            if (hasEquiv) {
                Lower(key);
                m_pCaddy->addMetaTag(key, content);
                boost::wsmatch refresh;
                if (key == L"refresh" && boost::regex_search(static_cast<const std::wstring&>(content), refresh,
                                                             RefreshExpression())) {
                    CStdStr address(refresh[1].str());
                    address.Trim();
                    if (!address.empty())
                        m_pCaddy->resolveLinkAndInsert(address, m_strBase, true, 0, 0, 0, nullptr,
                                                       L"META HTTP-Equiv=\"Refresh\" CONTENT", kParserName);
                }
                continue;
            }
            bool hasName = false;
            key = WordAttribute(*tag, L"name", &hasName);
            if (!hasName)
                continue;
            Lower(key);
            m_pCaddy->addMetaTag(key, IsCommaListMeta(key) ? JoinCommaList(SplitCommaList(content)) : content);
        }
    } catch (const std::runtime_error& e) {
        CKirvaRunTime::Error(L"The META tags of the page could not be searched: %s", CStdStr(kirva::AnsiToWide(e.what())));
    }
}

HRESULT CMSHTMLCore::processObjectElement(const CHtmlElement& element)
{
    const auto record = [&](const CStdStr& address, const wchar_t* place) { link(address, true, place); };
    const auto uriText = [](const CStdStr& text) {
        uriUtils::UriComponents components;
        return uriUtils::parseUri(text, components) == 1;
    };
    // .class is Java, .cab ActiveX, .swf Flash.
    const auto flagsOf = [&](CStdStr text) {
        text.MakeLower();
        if (text.find(L".class") != CStdStr::npos)
            m_pCaddy->setHasJavaContent();
        else if (text.find(L".cab") != CStdStr::npos)
            m_pCaddy->setHasActivexContent();
        else if (text.find(L".swf") != CStdStr::npos)
            m_pCaddy->setHasFlashContent();
    };

    if (element.offers(ElementInterface::kApplet)) {
        const CStdStr codeBase = element.attribute("codebase");
        CStdStr value = element.attribute("code");
        if (!value.empty()) {
            record(value, L"APPLET CODE");
            m_pCaddy->setHasJavaContent();
        }
        if (element.hasAttribute("src")) {
            value = element.attribute("src");
            if (!value.empty()) {
                record(value, L"APPLET SRC");
                m_pCaddy->setHasJavaContent();
            }
        }
        if (!value.empty() && !codeBase.empty()) {
            record(codeBase, L"APPLET CODEBASE");
            m_pCaddy->setHasJavaContent();
        }
        // Not a match: the walk offers the element on, and nothing else takes it.
        return E_FAIL;
    }
    if (!element.offers(ElementInterface::kObject))
        return E_NOINTERFACE;

    const CStdStr codeBase = element.attribute("codebase");
    if (!codeBase.empty())
        record(codeBase, L"OBJECT CODEBASE");
    CStdStr classId = element.attribute("classid");
    if (!classId.empty()) {
        CStdStr lower = classId;
        lower.MakeLower();
        if (lower.rfind(L"clsid:", 0) == 0) {
            m_pCaddy->setHasActivexContent();
        } else {
            if (lower.rfind(L"java:", 0) == 0) {
                classId.erase(0, 5);
                m_pCaddy->setHasJavaContent();
            }
            if (!classId.empty() && uriText(classId))
                record(classId, L"OBJECT CLASSID");
        }
    }
    for (const auto& [attribute, place] : {std::pair{"code", L"OBJECT CODE"}, std::pair{"data", L"OBJECT DATA"}}) {
        const CStdStr value = element.attribute(attribute);
        if (!value.empty() && uriText(value)) {
            record(value, place);
            flagsOf(value);
        }
    }

    // The object's own PARAM and EMBED children: the last source parameter,
    // else the first EMBED's source; a nested object reads its own.
    CStdStr mimeType = element.attribute("codetype");
    CStdStr media;
    std::optional<CHtmlElement> embed;
    std::optional<CHtmlElement> typedEmbed;
    const GumboVector& children = element.node()->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const CHtmlElement child(static_cast<const GumboNode*>(children.data[i]));
        if (child.tag() == GUMBO_TAG_EMBED) {
            if (!embed && child.hasAttribute("src"))
                embed = child;
            if (!typedEmbed && child.hasAttribute("type"))
                typedEmbed = child;
            continue;
        }
        if (child.tag() != GUMBO_TAG_PARAM)
            continue;
        const CStdStr name = child.attribute("name");
        if (name.empty())
            continue;
        const CStdStr value = child.attribute("value");
        if (name.CompareNoCase(L"src") == 0 || name.CompareNoCase(L"movie") == 0 || name.CompareNoCase(L"href") == 0) {
            if (!value.empty())
                media = value;
        } else if (name.CompareNoCase(L"type") == 0 && mimeType.empty()) {
            mimeType = value;
        }
    }
    if (embed) {
        const CStdStr embedSource = embed->attribute("src");
        if (!embedSource.empty())
            media = embedSource;
    }
    if (mimeType.empty() && typedEmbed)
        mimeType = typedEmbed->attribute("type");

    if (!media.empty()) {
        record(media, L"EMBED SRC");
        if (!mimeType.empty()) {
            switch (GetResourceKindForMimeType(mimeType)) {
            case kkjava: m_pCaddy->setHasJavaContent(); break;
            case kkactivex_kind: m_pCaddy->setHasActivexContent(); break;
            case kkflash_document: m_pCaddy->setHasFlashContent(); break;
            default: break;
            }
        }
        if (!element.hasAlternativeContent())
            m_pCaddy->addMissingAlt(media);
    }
    return S_OK;
}

}  // namespace msHtm
