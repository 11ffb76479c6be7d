#include "platform/codepage/CodePage.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace kirva::codepage {
namespace {

struct NamedCodePage
{
    UINT codePage;
    const char* iconvName;
};

// Sorted by code page.
constexpr NamedCodePage kCodePages[] = {
    {37, "IBM037"},        {437, "IBM437"},        {500, "IBM500"},         {737, "CP737"},
    {775, "IBM775"},       {850, "IBM850"},        {852, "IBM852"},         {855, "IBM855"},
    {857, "IBM857"},       {858, "IBM00858"},      {860, "IBM860"},         {861, "IBM861"},
    {862, "IBM862"},       {863, "IBM863"},        {864, "IBM864"},         {865, "IBM865"},
    {866, "IBM866"},       {869, "IBM869"},        {874, "CP874"},          {875, "CP875"},
    {932, "CP932"},        {936, "CP936"},         {949, "CP949"},          {950, "CP950"},
    {1026, "IBM1026"},     {1047, "IBM1047"},      {1200, "UTF-16LE"},      {1201, "UTF-16BE"},
    {1250, "CP1250"},      {1251, "CP1251"},       {1252, "CP1252"},        {1253, "CP1253"},
    {1254, "CP1254"},      {1255, "CP1255"},       {1256, "CP1256"},        {1257, "CP1257"},
    {1258, "CP1258"},      {1361, "JOHAB"},        {10000, "MACINTOSH"},    {10006, "MAC-GREEK"},
    {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"}, {10081, "MAC-TURKISH"},
    {12000, "UTF-32LE"},   {12001, "UTF-32BE"},    {20127, "ASCII"},        {20866, "KOI8-R"},
    {20932, "EUC-JP"},     {20936, "GB2312"},      {21866, "KOI8-U"},       {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP-1"},
    {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"}, {51932, "EUC-JP"},
    {51936, "EUC-CN"},     {51949, "EUC-KR"},      {54936, "GB18030"},      {65000, "UTF-7"},
    {65001, "UTF-8"},
};

constexpr UINT kFlagless[] = {42, 50220, 50221, 50222, 50225, 50227, 50229, 52936, 54936, 65000, 65001};

bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == CP_THREAD_ACP; }

struct IconvCloser
{
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from)
{
    iconv_t cd = ::iconv_open(to, from);
    return IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Runs iconv over the whole input; an input unit it cannot convert is
// replaced (or refused when strict) and skipped.
template <class Unit>
DWORD RunIconv(iconv_t cd, const char* input, std::size_t inputBytes, std::size_t skipBytes, bool strict,
               Unit replacement, std::basic_string<Unit>& out)
{
    char* src = const_cast<char*>(input);
    std::size_t left = inputBytes;
    Unit chunk[1024];
    for (bool flushing = false;;) {
        char* dst = reinterpret_cast<char*>(chunk);
        std::size_t room = sizeof chunk;
        const std::size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &room) : ::iconv(cd, &src, &left, &dst, &room);
        out.append(chunk, static_cast<std::size_t>(reinterpret_cast<Unit*>(dst) - chunk));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            if (flushing || (errno != EILSEQ && errno != EINVAL))
                return ERROR_INVALID_PARAMETER;
            if (strict)
                return ERROR_NO_UNICODE_TRANSLATION;
            out.push_back(replacement);
            const std::size_t skip = std::min(skipBytes, left);
            src += skip;
            left -= skip;
            continue;
        }
        if (flushing)
            return ERROR_SUCCESS;
        if (left == 0)
            flushing = true;  // stateful encodings return to their initial state
    }
}

}  // namespace

bool IsAsciiCompatible(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == 20127 || (codePage >= 1250 && codePage <= 1254) ||
           codePage == 1256 || codePage == 1257 || (codePage >= 28591 && codePage <= 28605);
}

bool IsFlaglessCodePage(UINT codePage)
{
    return std::find(std::begin(kFlagless), std::end(kFlagless), codePage) != std::end(kFlagless) ||
           (codePage >= 57002 && codePage <= 57011);
}

const char* IconvName(UINT codePage)
{
    const auto* end = std::end(kCodePages);
    const auto* it = std::lower_bound(std::begin(kCodePages), end, codePage,
                                      [](const NamedCodePage& e, UINT cp) { return e.codePage < cp; });
    return it != end && it->codePage == codePage ? it->iconvName : nullptr;
}

namespace {

// The checks both directions make before converting.
DWORD CheckRequest(UINT codePage, DWORD flags, bool emptyInput)
{
    if (emptyInput)
        return ERROR_INVALID_PARAMETER;
    if (flags != 0 && IsFlaglessCodePage(codePage))
        return ERROR_INVALID_FLAGS;
    return ERROR_SUCCESS;
}

template <class Unit>
DWORD Finish(DWORD result, std::size_t produced, std::size_t room, std::basic_string<Unit>& out)
{
    if (result == ERROR_SUCCESS && produced > room)
        result = ERROR_INSUFFICIENT_BUFFER;
    if (result != ERROR_SUCCESS)
        out.clear();
    return result;
}

}  // namespace

DWORD MultiByteToWide(UINT codePage, DWORD flags, std::string_view bytes, std::wstring& out, std::size_t maxUnits)
{
    out.clear();
    DWORD result = CheckRequest(codePage, flags, bytes.empty());
    if (result != ERROR_SUCCESS)
        return result;
    if (IsAnsi(codePage)) {
        out = AnsiToWide(bytes);
    } else if (const char* name = IconvName(codePage); name && IsAsciiCompatible(codePage) && AsciiToWide(bytes, out)) {
        // One unit a character, widened in one pass into room made at once.
        return Finish(result, out.size(), maxUnits, out);
    } else if (codePage == CP_UTF8 && TryUtf8ToWide(bytes, out)) {
        // Valid UTF-8 decodes alike here and in iconv; only invalid input
        // needs iconv's replacement or refusal.
    } else {
        IconvHandle cd = name ? OpenIconv("WCHAR_T", name) : nullptr;
        if (!cd)
            return ERROR_INVALID_PARAMETER;
        const std::size_t unitBytes = codePage == CP_UTF16LE || codePage == CP_UTF16BE ? 2 : 1;
        result = RunIconv(static_cast<iconv_t>(cd.get()), bytes.data(), bytes.size(), unitBytes,
                          (flags & MB_USEGLYPHCHARS) != 0, L'\xFFFD', out);
    }
    return Finish(result, Utf16Length(out), maxUnits, out);
}

DWORD WideToMultiByte(UINT codePage, DWORD flags, std::wstring_view text, std::string& out, std::size_t maxBytes)
{
    out.clear();
    DWORD result = CheckRequest(codePage, flags, text.empty());
    if (result != ERROR_SUCCESS)
        return result;
    if (IsAnsi(codePage)) {
        out = WideToAnsi(text);
    } else {
        const char* name = IconvName(codePage);
        IconvHandle cd = name ? OpenIconv(name, "WCHAR_T") : nullptr;
        if (!cd)
            return ERROR_INVALID_PARAMETER;
        result = RunIconv(static_cast<iconv_t>(cd.get()), reinterpret_cast<const char*>(text.data()),
                          text.size() * sizeof(wchar_t), sizeof(wchar_t), false, '?', out);
    }
    return Finish(result, out.size(), maxBytes, out);
}

}  // namespace kirva::codepage
