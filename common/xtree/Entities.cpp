#include "common/xtree/Entities.h"

#include "common/runtime/KirvaRunTime.h"

#include <cwchar>
#include <cwctype>
#include <string_view>

namespace kirva::xtree {
namespace {

constexpr std::pair<wchar_t, const wchar_t*> kReserved[] = {
    {L'&', L"&amp;"}, {L'"', L"&quot;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"}};
constexpr std::size_t kLongestEntity = 6;
constexpr DWORD kEntityCategory = 4;  // G-03

// HTML 4 names of U+00C0 ... U+00FF, in code order.
constexpr const wchar_t* kLatin1Names[64] = {
    L"Agrave", L"Aacute", L"Acirc",  L"Atilde", L"Auml",   L"Aring",  L"AElig",  L"Ccedil", L"Egrave", L"Eacute",
    L"Ecirc",  L"Euml",   L"Igrave", L"Iacute", L"Icirc",  L"Iuml",   L"ETH",    L"Ntilde", L"Ograve", L"Oacute",
    L"Ocirc",  L"Otilde", L"Ouml",   L"times",  L"Oslash", L"Ugrave", L"Uacute", L"Ucirc",  L"Uuml",   L"Yacute",
    L"THORN",  L"szlig",  L"agrave", L"aacute", L"acirc",  L"atilde", L"auml",   L"aring",  L"aelig",  L"ccedil",
    L"egrave", L"eacute", L"ecirc",  L"euml",   L"igrave", L"iacute", L"icirc",  L"iuml",   L"eth",    L"ntilde",
    L"ograve", L"oacute", L"ocirc",  L"otilde", L"ouml",   L"divide", L"oslash", L"ugrave", L"uacute", L"ucirc",
    L"uuml",   L"yacute", L"thorn",  L"yuml"};

const std::map<CStdStr, wchar_t>& NamedEntityMap()
{
    static const std::map<CStdStr, wchar_t> map = [] {
        std::map<CStdStr, wchar_t> m(EntityMap());
        for (int i = 0; i < 64; ++i)
            m.emplace(CStdStr(L"&") + kLatin1Names[i] + L";", static_cast<wchar_t>(0xC0 + i));
        return m;
    }();
    return map;
}

thread_local bool t_encoding = false;

// Replaces each "&...;" (with ';' at most maxDistance characters behind '&')
// that `lookup` knows; the scan goes on behind the inserted character.
template <class Lookup>
bool ReplaceReferences(CStdStr& text, std::size_t maxDistance, Lookup lookup)
{
    bool replaced = false;
    for (std::size_t amp = text.find(L'&'); amp != std::wstring::npos; amp = text.find(L'&', amp + 1)) {
        const std::size_t semi = text.find(L';', amp + 1);
        if (semi == std::wstring::npos)
            break;
        if (semi - amp > maxDistance)
            continue;
        wchar_t c;
        if (lookup(std::wstring_view(text).substr(amp, semi - amp + 1), c)) {
            text.replace(amp, semi - amp + 1, 1, c);
            replaced = true;
        }
    }
    return replaced;
}

// Both converters report an empty text with the same words.
bool WarnWhenEmpty(const CStdStr& text)
{
    if (!text.empty())
        return false;
    CKirvaRunTime::Warning(kEntityCategory, L"Empty string passed to convertEntityNumbersToChar()");
    return true;
}

}  // namespace

const std::map<wchar_t, CStdStr>& ReservedSymbolMap()
{
    static const std::map<wchar_t, CStdStr> map(std::begin(kReserved), std::end(kReserved));
    return map;
}

const std::map<CStdStr, wchar_t>& EntityMap()
{
    static const std::map<CStdStr, wchar_t> map = [] {
        std::map<CStdStr, wchar_t> m;
        for (const auto& [c, entity] : kReserved)
            m.emplace(entity, c);
        return m;
    }();
    return map;
}

CEncodingScope::CEncodingScope() : m_previous(t_encoding) { t_encoding = true; }
CEncodingScope::~CEncodingScope() { t_encoding = m_previous; }

}  // namespace kirva::xtree

using namespace kirva::xtree;

void ConvertReservedSymbols(CStdStr& text)
{
    if (t_encoding)
        EncodeReservedSymbols(text);
    else
        DecodeReservedSymbols(text);
}

void EncodeReservedSymbols(CStdStr& text)
{
    const auto& symbols = ReservedSymbolMap();
    for (std::size_t pos = text.find_first_of(L"&\"<>"); pos != std::wstring::npos;
         pos = text.find_first_of(L"&\"<>", pos)) {
        const CStdStr& entity = symbols.at(text[pos]);
        text.replace(pos, 1, entity);
        pos += entity.size();
    }
}

void DecodeReservedSymbols(CStdStr& text)
{
    const auto& entities = EntityMap();
    ReplaceReferences(text, kLongestEntity, [&](std::wstring_view reference, wchar_t& c) {
        const auto it = entities.find(CStdStr(reference));
        if (it == entities.end())
            return false;
        c = it->second;
        return true;
    });
}

void FormatEventXml(CStdStr& out, int code, const wchar_t* text)
{
    if (!text || !*text) {
        out.Format(L"<E><C>%d</C><D/></E>", code);
        return;
    }
    CStdStr encoded(text);
    EncodeReservedSymbols(encoded);
    out = kirva::fmt::Wide(L"<E><C>%d</C><D>%s</D></E>", code, encoded);
}

bool ParseEventXml(const CStdStr& record, int& code, CStdStr& text)
{
    const std::wstring_view r(record);
    constexpr std::wstring_view head = L"<E><C>", codeEnd = L"</C>", empty = L"<D/></E>", open = L"<D>",
                                close = L"</D></E>";
    if (!r.starts_with(head))
        return false;
    const std::size_t end = r.find(codeEnd, head.size());
    if (end == std::wstring_view::npos)
        return false;
    const std::wstring digits(r.substr(head.size(), end - head.size()));
    wchar_t* stop = nullptr;
    const long value = std::wcstol(digits.c_str(), &stop, 10);
    if (digits.empty() || *stop != L'\0')
        return false;
    const std::wstring_view rest = r.substr(end + codeEnd.size());
    if (rest == empty) {
        text.clear();
    } else if (rest.starts_with(open) && rest.ends_with(close) && rest.size() >= open.size() + close.size()) {
        text = CStdStr(std::wstring(rest.substr(open.size(), rest.size() - open.size() - close.size())));
        DecodeReservedSymbols(text);
    } else {
        return false;
    }
    code = static_cast<int>(value);
    return true;
}

bool convertEntityNumbersToChar(CStdStr& text)
{
    if (WarnWhenEmpty(text))
        return false;
    // "&#" and up to three digits: the ';' stands at most 5 characters behind '&'.
    return ReplaceReferences(text, 5, [](std::wstring_view reference, wchar_t& c) {
        if (reference.size() < 4 || reference[1] != L'#')
            return false;
        unsigned value = 0;
        for (wchar_t d : reference.substr(2, reference.size() - 3)) {
            if (d < L'0' || d > L'9')
                return false;
            value = value * 10 + static_cast<unsigned>(d - L'0');
        }
        c = static_cast<wchar_t>(value);
        return true;
    });
}

bool convertEntityNamesToChar(CStdStr& text)
{
    if (WarnWhenEmpty(text))
        return false;
    const auto& names = NamedEntityMap();
    return ReplaceReferences(text, 8, [&](std::wstring_view reference, wchar_t& c) {
        const auto it = names.find(CStdStr(reference));
        if (it == names.end())
            return false;
        c = it->second;
        return true;
    });
}
