// CStdStr: the system's wide string, a std::wstring with the editing and
// formatting operations the rest of the code relies on.
#pragma once

#include "platform/core/Format.h"

#include <string>
#include <string_view>
#include <vector>

// A string-resource id given where a text is expected.
struct ResourceId
{
    unsigned id;
};

class CStdStr : public std::wstring
{
public:
    using std::wstring::wstring;
    CStdStr() = default;
    CStdStr(const std::wstring& s) : std::wstring(s) {}
    CStdStr(std::wstring&& s) noexcept : std::wstring(std::move(s)) {}
    CStdStr(std::wstring_view s) : std::wstring(s) {}
    // The text of string resource `id` (id 0: empty); a missing one leaves the
    // string empty with two TRACE records in category 1.
    explicit CStdStr(ResourceId id);
    // Narrow text is taken from the ANSI code page (null gives an empty string).
    explicit CStdStr(const char* narrow);
    CStdStr& operator=(const char* narrow);
    CStdStr& operator=(const wchar_t* text)
    {
        assign(text ? text : L"");
        return *this;
    }
    CStdStr& operator=(const std::wstring& s)
    {
        std::wstring::operator=(s);
        return *this;
    }
    CStdStr& operator=(wchar_t c)
    {
        assign(1, c);
        return *this;
    }

    // Replaces the content with the formatted text: tries rooms of 2048, 6144,
    // 12288, 20480, 30720 and 43008 characters and cuts at the last one.
    template <class... A>
    void Format(const wchar_t* format, const A&... a)
    {
        const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
        FormatArgs(format, std::span<const kirva::fmt::FormatArg>(args, sizeof...(A)));
    }
    void FormatArgs(const wchar_t* format, std::span<const kirva::fmt::FormatArg> args);

    // Appends the formatted text only when it has 1 to 1023 characters.
    template <class... A>
    void AppendFormat(const wchar_t* format, const A&... a)
    {
        const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
        AppendFormatArgs(format, std::span<const kirva::fmt::FormatArg>(args, sizeof...(A)));
    }
    void AppendFormatArgs(const wchar_t* format, std::span<const kirva::fmt::FormatArg> args);

    // The text of string resource `id` formatted with the arguments; unchanged
    // when the resource is missing.
    template <class... A>
    void FormatResource(unsigned id, const A&... a)
    {
        const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
        FormatResourceArgs(id, std::span<const kirva::fmt::FormatArg>(args, sizeof...(A)));
    }
    void FormatResourceArgs(unsigned id, std::span<const kirva::fmt::FormatArg> args);
    // Loads string resource `id`; false (string unchanged) when it is missing.
    bool Load(unsigned id);

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }

    // Grows to at least n characters (new ones zero) and returns the buffer; the
    // caller writes a zero-terminated text and then calls ReleaseBuffer.
    wchar_t* GetBuffer(int n);
    // Cuts the string at its first zero character (or at newLength when given).
    void ReleaseBuffer(int newLength = -1);

    CStdStr Mid(int first) const;
    CStdStr Mid(int first, int count) const;
    CStdStr Left(int count) const;
    CStdStr Right(int count) const;

    int Find(wchar_t c, int start = 0) const;
    int Find(const wchar_t* text, int start = 0) const;
    // Last position of the text at or before `start` (-1: search from the end).
    int ReverseFind(wchar_t c) const;
    int ReverseFind(const wchar_t* text, int start = -1) const;

    int Replace(wchar_t from, wchar_t to);
    // Replaces every occurrence (searching on behind each replacement) and
    // returns the count; 0 for an empty search text.
    int ReplaceAll(const wchar_t* from, const wchar_t* to);

    CStdStr& MakeLower();
    CStdStr& MakeUpper();
    CStdStr& TrimLeft();
    CStdStr& TrimRight();
    CStdStr& Trim();

    int CompareNoCase(std::wstring_view other) const;

    CStdStr& operator+=(const wchar_t* text);
    // The whole string, embedded zero characters included (rows are padded with them).
    CStdStr& operator+=(const std::wstring& text)
    {
        append(text);
        return *this;
    }
    CStdStr& operator+=(wchar_t c)
    {
        push_back(c);
        return *this;
    }
};

CStdStr operator+(const CStdStr& a, const CStdStr& b);
CStdStr operator+(const CStdStr& a, const wchar_t* b);
CStdStr operator+(const wchar_t* a, const CStdStr& b);
CStdStr operator+(const CStdStr& a, wchar_t c);

// Appends a zero-terminated text; null appends nothing; a text inside the
// string itself is copied first.
void SafeAppend(CStdStr& target, const wchar_t* text);
// Appends the value in decimal with at least minDigits digits (zeros in
// front), without the formatter: for texts made many times a second.
void AppendDecimal(CStdStr& target, long long value, int minDigits = 1);
// The text converted from the ANSI code page; null gives an empty string.
void AssignAnsiToWide(CStdStr& target, const char* narrow);

// Appends `part` so exactly one `separator` stands between path and part.
CStdStr& AppendPathPart(CStdStr& path, const CStdStr& part, wchar_t separator);
CStdStr& AppendBackslashPath(CStdStr& path, const CStdStr& part);
CStdStr appendPath(const CStdStr& folder, const CStdStr& name);
// Copies at most n-1 characters into a buffer of n, zero-filled behind the text.
void copyWideString(wchar_t* destination, const wchar_t* source, std::size_t n);

// Cuts the text at every run of delimiter characters into non-empty pieces.
void SplitString(const CStdStr& text, std::vector<CStdStr>& list, const wchar_t* delimiters, bool clearFirst);
// Field text for the tab-separated data files: tabs become blanks, CR LF one CR.
void MakeBcpSafe(CStdStr& text);
// The store's filter for bulk-load fields: the same cleaning.
inline void DatFieldFilter(CStdStr& text) { MakeBcpSafe(text); }
