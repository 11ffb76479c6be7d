#include "dralcet/browser/DomSearch.h"

#include "common/crypt/MD5.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <cstdio>
#include <cwctype>

namespace dralcet::browser {

namespace {

constexpr DWORD kSearchTrace = 0x10000000;

std::wstring Wide(std::string_view text) { return kirva::AnsiToWide(text); }

bool SameNoCase(std::wstring_view a, std::wstring_view b) { return kirva::CompareNoCase(a, b) == 0; }

std::wstring Trimmed(const std::wstring& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::atomic<int> g_dumps{0};

}  // namespace

CDomSearch::CDomSearch() { BuildTable(false); }

const std::vector<std::string>& CDomSearch::EventAttributes()
{
    static const std::vector<std::string> events = {
        "onblur",    "onclick",     "ondblclick",  "onfocus",    "onhelp",      "onkeydown", "onkeypress",
        "onkeyup",   "onmousedown", "onmousemove", "onmouseout", "onmouseover", "onmouseup"};
    return events;
}

void CDomSearch::BuildTable(bool formFields)
{
    m_table.clear();
    m_table["A"] = {{"charset", false}, {"href", true}, {"name", false}, {"id", false}, {"target", false}};
    m_table["AREA"] = {{"alt", false}, {"href", true}, {"target", false}};
    m_table["IMG"] = {{"id", false},    {"name", false},   {"src", true},
                      {"usemap", true}, {"dynsrc", true},  {"lowsrc", true}};
    m_table["INPUT"] = {{"id", false}, {"name", false}, {"src", true}, {"type", false}, {"usemap", true}};
    if (!formFields)
        m_table["INPUT"].push_back({"value", false});
    m_table["SPAN"] = {{"linktext", true}};
    m_table["SELECT"] = {{"ID", false}, {"NAME", false}};
}

const std::vector<CDomSearch::Identifying>* CDomSearch::AttributesOf(const std::string& tag) const
{
    auto it = m_table.find(tag);
    return it == m_table.end() ? nullptr : &it->second;
}

std::vector<std::string> CDomSearch::NamesOf(const std::string& tag) const
{
    std::vector<std::string> names;
    const auto* list = AttributesOf(tag);
    if (!list)
        return names;
    for (const auto& attribute : *list)
        names.push_back(kirva::WideToUtf8(kirva::AsciiLower(Wide(attribute.name))));
    for (const auto& event : EventAttributes())
        names.push_back(event);
    return names;
}

std::wstring CDomSearch::HashOfIdentity(std::wstring_view identity)
{
    if (identity.empty())
        return {};
    const std::string bytes = kirva::WideToAnsi(identity);
    return MD5DigestOfBytes(bytes.data(), bytes.size()).toHex();
}

std::wstring CDomSearch::Normalise(const std::wstring& text, const std::wstring& documentUrl) const
{
    if (text.empty())
        return {};
    const auto scheme = text.find(L"://");
    const bool absolute = scheme != std::wstring::npos && scheme > 0;
    CStdStr target(text);
    if (!absolute) {
        CStdStr resolved;
        uriUtils::resolveRelativePath(documentUrl, text, resolved, L"");
        target = resolved;
    }
    uriUtils::setSessionIdRules(m_sessionVariables.c_str());
    const auto uri = createURIObject(target, L"", false, false, 0);
    if (!uri)
        return {};
    if (absolute && !uri->query().empty())
        return uri->authority() + uri->path();
    std::wstring canonical = uri->key();
    if (const auto cut = canonical.find(L";$"); cut != std::wstring::npos && cut > 0)
        canonical.resize(cut);
    return canonical;
}

bool CDomSearch::Identity(DomDocument* document, const DomElement& element, const std::wstring& documentUrl,
                          std::wstring& identity)
{
    identity.clear();
    CKirvaRunTime::Trace(kSearchTrace, L"GenerateUniqueString::get_tagName %lx", element.tag.empty() ? 1 : 0);
    if (const auto* list = AttributesOf(element.tag)) {
        for (const auto& attribute : *list) {
            const std::string* value = element.Attribute(attribute.name);
            if (!value)
                continue;
            if (!attribute.url) {
                identity += Wide(*value);
                continue;
            }
            const std::wstring url = Normalise(Wide(*value), documentUrl);
            if (url.empty()) {
                identity.clear();
                return false;
            }
            identity += url;
        }
        if (!m_formFields && SameNoCase(Wide(element.tag), L"INPUT") && element.inForm &&
            !element.formAction.empty())
            identity += Normalise(Wide(element.formAction), documentUrl);
        for (const auto& event : EventAttributes())
            if (const std::string* value = element.Attribute(event))
                identity += Wide(*value);
    }
    if (identity.empty()) {
        CKirvaRunTime::Trace(kSearchTrace, L"CDomSearch::GenerateUniqueString() using enitre tag for hash!!!");
        if (element.outerHtml) {
            identity = Wide(*element.outerHtml);
        } else if (document) {
            if (auto whole = document->ElementAt(element.position); whole && whole->outerHtml)
                identity = Wide(*whole->outerHtml);
        }
    }
    identity = Trimmed(identity);
    return true;
}

std::wstring CDomSearch::Hash(DomDocument* document, const DomElement& element, const std::wstring& documentUrl,
                              std::wstring& identity)
{
    if (!Identity(document, element, documentUrl, identity))
        return {};
    std::wstring hash = HashOfIdentity(identity);
    CKirvaRunTime::Trace(kSearchTrace, L"genenerating hash string from %s hash = %s", identity, hash);
    return hash;
}

std::wstring CDomSearch::GenerateUniqueString(DomDocument* document, const DomElement* element,
                                              std::wstring& identity, bool formFields)
{
    m_formFields = formFields;
    BuildTable(formFields);
    identity.clear();
    if (!element) {
        CKirvaRunTime::Warning(32, L"CDomSearch::GenerateUniqueString() Someone passed in a NULL pointer!");
        return {};
    }
    const std::wstring url = document ? Wide(document->Url()) : std::wstring();
    return Hash(document, *element, url, identity);
}

std::optional<DomElement> CDomSearch::DoDOMSearch(DomDocument* document, int position, const std::wstring& tag,
                                                  const std::wstring& hash, bool formFields)
{
    m_formFields = formFields;
    BuildTable(formFields);
    if (!document || hash.empty() || position == -1) {
        CKirvaRunTime::Trace(kSearchTrace, L"CDomSearch::DoDOMSearch() Invalid Parameter exiting method.");
        return std::nullopt;
    }
    const std::string wanted = kirva::WideToUtf8(tag);
    // Elements are compared by tag first, so only those of the tag are read.
    // A tag outside the table is identified by its outer HTML alone.
    std::vector<std::string> names;
    for (const auto& [name, list] : m_table)
        if (SameNoCase(Wide(name), tag))
            names = NamesOf(name);
    auto page = document->ElementsOfTag(wanted, names);
    std::wstring lastAbove;
    auto notFound = [&] {
        CKirvaRunTime::Trace(kSearchTrace,
                             L"CDomSearch::DOMSearch() - Unable to locate element. Type = %s, DOM = %d, Hash = %s "
                             L"string = %s",
                             tag, position, hash, lastAbove);
        return std::nullopt;
    };
    const int n = page ? page->count : 0;
    if (position > n || position < 0) {
        CKirvaRunTime::Trace(kSearchTrace,
                             L"CDomSearch::DoDOMSearch() The starting DOM Position of %d is > number of \t\t\t\t\t\t"
                             L"\t  elements in the page. Changing the starting DOM Position to %d",
                             position, n / 2);
        position = n / 2;
    }
    if (!page || n == 0)
        return notFound();
    const std::wstring url = Wide(page->url);
    // Which element of the tag stands at each position (-1: one of another tag).
    std::vector<int> atPosition(static_cast<std::size_t>(n), -1);
    for (std::size_t i = 0; i < page->elements.size(); ++i) {
        const int at = page->elements[i].position;
        if (at >= 0 && at < n && SameNoCase(Wide(page->elements[i].tag), tag))
            atPosition[static_cast<std::size_t>(at)] = static_cast<int>(i);
    }
    // The candidate at a position when its hash is the wanted one.
    auto matches = [&](int at, std::wstring& identity) -> const DomElement* {
        identity.clear();
        if (at < 0 || at >= n || atPosition[static_cast<std::size_t>(at)] < 0)
            return nullptr;
        const DomElement& candidate = page->elements[static_cast<std::size_t>(atPosition[static_cast<std::size_t>(at)])];
        const std::wstring found = Hash(document, candidate, url, identity);
        return SameNoCase(found, hash) ? &candidate : nullptr;
    };
    std::wstring identity;
    if (position < n && atPosition[static_cast<std::size_t>(position)] >= 0) {
        const DomElement& start = page->elements[static_cast<std::size_t>(atPosition[static_cast<std::size_t>(position)])];
        CKirvaRunTime::Trace(kSearchTrace, L"CDomSearch::get_tagName() -%d %s %s", position, start.tag,
                             start.outerHtml.value_or(std::string()));
    }
    auto located = [&](const DomElement& found, const wchar_t* format) {
        CKirvaRunTime::Trace(kSearchTrace, format, tag, hash, position, found.position);
        return std::optional<DomElement>(found);
    };
    static constexpr const wchar_t* kLocated =
        L"CDomSearch::DOMSearch() - Located %s element (%s) , Starting Position = %d Found at Pos = %d.";
    if (const DomElement* found = matches(position, identity))
        return located(*found, kLocated);
    CKirvaRunTime::Trace(kSearchTrace,
                         L"CDomSearch::DOMSearch() - Not at expected position ..Beginning search for element");
    int lower = position - 1, upper = position + 1, steps = 0;
    for (;;) {
        if (lower < 0 && upper >= n)
            break;
        if (m_formFields) {
            if (steps > 20)
                break;
            ++steps;
        }
        if (lower >= 0) {
            if (const DomElement* found = matches(lower, identity))
                return located(*found, L"CDomSearch::DOMSearch() - Located %s element (%s), Starting Position = %d "
                                       L"Found at Pos = %d.");
            --lower;
        }
        if (upper < n) {
            const bool candidate = atPosition[static_cast<std::size_t>(upper)] >= 0;
            if (const DomElement* found = matches(upper, identity))
                return located(*found, kLocated);
            if (candidate) {
                lastAbove = identity;
                CKirvaRunTime::Trace(kSearchTrace,
                                     L"CDomSearch::DOMSearch() - failed %s element (%s) , Starting Position = %d "
                                     L"string = %s.",
                                     tag, HashOfIdentity(identity), position, identity);
            }
            ++upper;
        }
    }
    return notFound();
}

std::wstring CDomSearch::DumpAllElements(DomDocument& document, const std::wstring& pageUrl)
{
    const int number = g_dumps.fetch_add(1);
    auto elements = document.OuterHtmls();
    std::wstring text =
        L"<HTML><HEAD><TITLE>Dump All</TITLE></HEAD><BODY><TABLE BORDER=\"2\"><TR><TH>Collection Position</TH>"
        L"<TH> Element </TH></TR>";
    text += pageUrl;
    if (elements) {
        int position = 0;
        for (const auto& html : *elements) {
            const std::wstring whole = Wide(html);
            const auto close = whole.find(L'>');
            const std::wstring start = close == std::wstring::npos ? whole : whole.substr(0, close + 1);
            std::wstring shown;
            for (wchar_t c : start) {
                if (c == L'<')
                    shown += L"&lt;";
                else if (c == L'>')
                    shown += L"&gt;";
                else
                    shown += c;
            }
            text += L"<TR><TD> " + std::to_wstring(position++) + L" </TD><TD><code> " + shown + L" </code></TD></TR>";
        }
    }
    text += L"</TABLE></BODY></HTML>";
    CStdStr path;
    GetTempFolder().makeTempFileName(path, 1, nullptr,
                                     (L"dump_all_page" + std::to_wstring(number) + L".htm").c_str());
    std::FILE* file = OpenFileNoFollow(path, "wb");
    if (!file)
        return {};
    const std::string units = kirva::WideToUtf16LE(text);
    const bool written = std::fwrite(units.data(), 1, units.size(), file) == units.size();
    if (std::fclose(file) != 0 || !written)
        return {};
    return path;
}

}  // namespace dralcet::browser
