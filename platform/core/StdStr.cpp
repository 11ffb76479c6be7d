#include "platform/core/StdStr.h"

#include "platform/core/TextConv.h"

#include <cwctype>
#include <iterator>

namespace {
constexpr std::size_t kFormatRooms[] = {2048, 6144, 12288, 20480, 30720, 43008};
}

CStdStr::CStdStr(const char* narrow) { AssignAnsiToWide(*this, narrow); }

CStdStr& CStdStr::operator=(const char* narrow)
{
    AssignAnsiToWide(*this, narrow);
    return *this;
}

void CStdStr::FormatArgs(const wchar_t* format, std::span<const kirva::fmt::FormatArg> args)
{
    std::wstring text = kirva::fmt::FormatWide(format, args);
    // The rooms only decide where an over-long text is cut: the last one.
    constexpr std::size_t last = kFormatRooms[std::size(kFormatRooms) - 1];
    if (text.size() > last)
        text.resize(last);
    assign(std::move(text));
}

void CStdStr::AppendFormatArgs(const wchar_t* format, std::span<const kirva::fmt::FormatArg> args)
{
    const std::wstring text = kirva::fmt::FormatWide(format, args);
    if (!text.empty() && text.size() <= 1023)
        append(text);
}

wchar_t* CStdStr::GetBuffer(int n)
{
    if (n > 0 && static_cast<std::size_t>(n) > size())
        resize(static_cast<std::size_t>(n), L'\0');
    return data();
}

void CStdStr::ReleaseBuffer(int newLength)
{
    if (newLength >= 0 && static_cast<std::size_t>(newLength) <= size()) {
        resize(static_cast<std::size_t>(newLength));
        return;
    }
    const auto zero = find(L'\0');
    if (zero != npos)
        resize(zero);
}

CStdStr CStdStr::Mid(int first) const { return CStdStr(substr(static_cast<std::size_t>(first))); }

CStdStr CStdStr::Mid(int first, int count) const
{
    return CStdStr(substr(static_cast<std::size_t>(first), count < 0 ? 0 : static_cast<std::size_t>(count)));
}

CStdStr CStdStr::Left(int count) const { return CStdStr(substr(0, count < 0 ? 0 : static_cast<std::size_t>(count))); }

CStdStr CStdStr::Right(int count) const
{
    if (count <= 0)
        return CStdStr();
    const std::size_t n = static_cast<std::size_t>(count);
    return n >= size() ? *this : CStdStr(substr(size() - n));
}

int CStdStr::Find(wchar_t c, int start) const
{
    if (start < 0)
        start = 0;
    const auto pos = find(c, static_cast<std::size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int CStdStr::Find(const wchar_t* text, int start) const
{
    if (!text)
        return -1;
    if (start < 0)
        start = 0;
    const auto pos = find(text, static_cast<std::size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int CStdStr::ReverseFind(wchar_t c) const
{
    const auto pos = rfind(c);
    return pos == npos ? -1 : static_cast<int>(pos);
}

int CStdStr::ReverseFind(const wchar_t* text, int start) const
{
    if (!text)
        return -1;
    const auto pos = rfind(text, start < 0 ? npos : static_cast<std::size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int CStdStr::Replace(wchar_t from, wchar_t to)
{
    int count = 0;
    for (auto& c : *this)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

int CStdStr::ReplaceAll(const wchar_t* from, const wchar_t* to)
{
    if (!from || !*from)
        return 0;
    const std::wstring search(from);
    const std::wstring replacement(to ? to : L"");
    int count = 0;
    for (std::size_t pos = find(search); pos != npos; pos = find(search, pos)) {
        replace(pos, search.size(), replacement);
        pos += replacement.size();
        ++count;
    }
    return count;
}

CStdStr& CStdStr::MakeLower()
{
    for (auto& c : *this)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return *this;
}

CStdStr& CStdStr::MakeUpper()
{
    for (auto& c : *this)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return *this;
}

CStdStr& CStdStr::TrimLeft()
{
    std::size_t i = 0;
    while (i < size() && std::iswspace(static_cast<wint_t>((*this)[i])))
        ++i;
    erase(0, i);
    return *this;
}

CStdStr& CStdStr::TrimRight()
{
    std::size_t n = size();
    while (n > 0 && std::iswspace(static_cast<wint_t>((*this)[n - 1])))
        --n;
    resize(n);
    return *this;
}

CStdStr& CStdStr::Trim() { return TrimRight().TrimLeft(); }

int CStdStr::CompareNoCase(std::wstring_view other) const { return kirva::CompareNoCase(*this, other); }

CStdStr& CStdStr::operator+=(const wchar_t* text)
{
    SafeAppend(*this, text);
    return *this;
}

CStdStr operator+(const CStdStr& a, const CStdStr& b)
{
    CStdStr r(a);
    r.append(b);
    return r;
}

CStdStr operator+(const CStdStr& a, const wchar_t* b)
{
    CStdStr r(a);
    SafeAppend(r, b);
    return r;
}

CStdStr operator+(const wchar_t* a, const CStdStr& b)
{
    CStdStr r(a ? a : L"");
    r.append(b);
    return r;
}

CStdStr operator+(const CStdStr& a, wchar_t c)
{
    CStdStr r(a);
    r.push_back(c);
    return r;
}

void SafeAppend(CStdStr& target, const wchar_t* text)
{
    if (!text)
        return;
    const wchar_t* begin = target.data();
    if (text >= begin && text <= begin + target.size()) {
        const std::wstring copy(text);  // the append may move the buffer
        target.append(copy);
    } else {
        target.append(text);
    }
}

void AssignAnsiToWide(CStdStr& target, const char* narrow)
{
    if (!narrow) {
        target.clear();
        return;
    }
    target.assign(kirva::AnsiToWide(narrow));
}

CStdStr& AppendPathPart(CStdStr& path, const CStdStr& part, wchar_t separator)
{
    const CStdStr piece(part);  // the part may be the path itself
    const bool pathEnds = !path.empty() && path.back() == separator;
    const bool partBegins = !piece.empty() && piece.front() == separator;
    if (path.empty() && piece.empty()) {
        path.assign(1, separator);
    } else if (path.empty()) {
        path = partBegins ? piece : CStdStr(1, separator) + piece;
    } else if (piece.empty()) {
        if (!pathEnds)
            path.push_back(separator);
    } else if (pathEnds && partBegins) {
        path.pop_back();
        path.append(piece);
    } else if (!pathEnds && !partBegins) {
        path.push_back(separator);
        path.append(piece);
    } else {
        path.append(piece);
    }
    return path;
}

CStdStr& AppendBackslashPath(CStdStr& path, const CStdStr& part) { return AppendPathPart(path, part, L'\\'); }

CStdStr appendPath(const CStdStr& folder, const CStdStr& name)
{
    CStdStr r(folder);
    return AppendBackslashPath(r, name);
}

void copyWideString(wchar_t* destination, const wchar_t* source, std::size_t n)
{
    if (!destination || n == 0)
        return;
    std::size_t i = 0;
    if (source)
        for (; i + 1 < n && source[i]; ++i)
            destination[i] = source[i];
    for (; i < n; ++i)
        destination[i] = L'\0';
}

void SplitString(const CStdStr& text, std::vector<CStdStr>& list, const wchar_t* delimiters, bool clearFirst)
{
    if (clearFirst)
        list.clear();
    const std::wstring delims(delimiters ? delimiters : L"");
    std::size_t pos = text.find_first_not_of(delims);
    while (pos != std::wstring::npos) {
        const std::size_t end = text.find_first_of(delims, pos);
        list.emplace_back(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
        pos = end == std::wstring::npos ? end : text.find_first_not_of(delims, end);
    }
}

void AppendDecimal(CStdStr& target, long long value, int minDigits)
{
    wchar_t digits[24];
    wchar_t* end = digits + std::size(digits);
    wchar_t* p = end;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (end - p < minDigits && p > digits + 1)
        *--p = L'0';
    if (value < 0)
        *--p = L'-';
    target.append(p, end);
}

void MakeBcpSafe(CStdStr& text)
{
    text.Replace(L'\t', L' ');
    text.ReplaceAll(L"\r\n", L"\r");
}
