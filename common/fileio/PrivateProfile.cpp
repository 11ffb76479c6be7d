#include "common/fileio/PrivateProfile.h"

#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cwctype>
#include <fstream>
#include <optional>
#include <vector>

namespace kirva::profile {

namespace {

std::wstring Trimmed(std::wstring_view text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos)
        return {};
    const auto last = text.find_last_not_of(L" \t\r");
    return std::wstring(text.substr(first, last - first + 1));
}

bool SameName(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::vector<std::wstring> ReadLines(const std::wstring& file)
{
    std::ifstream in(kirva::WideToUtf8(file), std::ios::binary);
    std::vector<std::wstring> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(kirva::AnsiToWide(line));
    }
    return lines;
}

bool WriteLines(const std::vector<std::wstring>& lines, const std::wstring& file)
{
    std::string bytes;
    for (const auto& line : lines)
        bytes += kirva::WideToUtf8(line) + "\r\n";
    CFileIO io;
    return SaveFileAtomically(io, file.c_str(), [&](base_transform_io& out) {
        return bytes.empty() || out.fwrite_(bytes.data(), 1, bytes.size()) == bytes.size();
    });
}

// The section name of a "[name]" line.
std::optional<std::wstring> SectionOf(const std::wstring& line)
{
    const std::wstring text = Trimmed(line);
    if (text.size() < 2 || text.front() != L'[')
        return std::nullopt;
    const auto close = text.find(L']');
    return Trimmed(std::wstring_view(text).substr(1, (close == std::wstring::npos ? text.size() : close) - 1));
}

// The key of a "key=value" line.
std::optional<std::wstring> KeyOf(const std::wstring& line)
{
    const auto equals = line.find(L'=');
    if (equals == std::wstring::npos || SectionOf(line))
        return std::nullopt;
    return Trimmed(std::wstring_view(line).substr(0, equals));
}

// The lines [begin, end) of a section, the header included; begin is npos when
// there is none.
struct SectionRange
{
    std::size_t begin = std::wstring::npos;
    std::size_t end = 0;
};

SectionRange FindSection(const std::vector<std::wstring>& lines, const std::wstring& section)
{
    SectionRange range;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name)
            continue;
        if (range.begin != std::wstring::npos) {
            range.end = i;
            return range;
        }
        if (SameName(*name, section))
            range.begin = i;
    }
    range.end = lines.size();
    return range;
}

std::optional<std::size_t> FindKey(const std::vector<std::wstring>& lines, const SectionRange& range,
                                   const std::wstring& key)
{
    for (std::size_t i = range.begin + 1; i < range.end; ++i)
        if (const auto name = KeyOf(lines[i]); name && SameName(*name, key))
            return i;
    return std::nullopt;
}

std::wstring ValueOf(const std::wstring& line)
{
    std::wstring value = Trimmed(std::wstring_view(line).substr(line.find(L'=') + 1));
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::wstring> ReadValue(const std::wstring& section, const std::wstring& key, const std::wstring& file)
{
    const std::vector<std::wstring> lines = ReadLines(file);
    const SectionRange range = FindSection(lines, section);
    if (range.begin == std::wstring::npos)
        return std::nullopt;
    const auto at = FindKey(lines, range, key);
    if (!at)
        return std::nullopt;
    return ValueOf(lines[*at]);
}

std::vector<std::wstring>::iterator At(std::vector<std::wstring>& lines, std::size_t index)
{
    return lines.begin() + static_cast<std::ptrdiff_t>(index);
}

}  // namespace

DWORD GetPrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                              std::wstring& value, DWORD size, const std::wstring& file)
{
    value = ReadValue(section, key, file).value_or(Trimmed(defaultValue));
    if (size == 0)
        value.clear();
    else if (value.size() > size - 1)
        value.resize(size - 1);
    return static_cast<DWORD>(value.size());
}

UINT ProfileInt(const std::wstring& text)
{
    std::size_t i = text.find_first_not_of(L" \t");
    if (i == std::wstring::npos)
        return 0;
    const bool negative = text[i] == L'-';
    if (text[i] == L'-' || text[i] == L'+')
        ++i;
    unsigned long long number = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        number = (number * 10 + static_cast<unsigned>(text[i] - L'0')) & 0xFFFFFFFFULL;
    return static_cast<UINT>(negative ? 0 - number : number);
}

UINT GetPrivateProfileInt(const std::wstring& section, const std::wstring& key, INT defaultValue,
                          const std::wstring& file)
{
    const auto text = ReadValue(section, key, file);
    return text ? ProfileInt(*text) : static_cast<UINT>(defaultValue);
}

bool WritePrivateProfileString(const std::wstring& section, const wchar_t* key, const wchar_t* value,
                               const std::wstring& file)
{
    std::vector<std::wstring> lines = ReadLines(file);
    const SectionRange range = FindSection(lines, section);
    if (!key) {
        if (range.begin == std::wstring::npos)
            return true;
        lines.erase(At(lines, range.begin), At(lines, range.end));
        return WriteLines(lines, file);
    }
    if (range.begin == std::wstring::npos) {
        if (!value)
            return true;
        lines.push_back(L"[" + section + L"]");
        lines.push_back(std::wstring(key) + L"=" + value);
        return WriteLines(lines, file);
    }
    const auto at = FindKey(lines, range, key);
    if (!value) {
        if (!at)
            return true;
        lines.erase(At(lines, *at));
    } else if (at) {
        lines[*at] = std::wstring(key) + L"=" + value;
    } else {
        // After the section's last non-blank line.
        std::size_t end = range.end;
        while (end > range.begin + 1 && Trimmed(lines[end - 1]).empty())
            --end;
        lines.insert(At(lines, end), std::wstring(key) + L"=" + value);
    }
    return WriteLines(lines, file);
}

ProfileEntries GetPrivateProfileSection(const std::wstring& section, const std::wstring& file)
{
    const std::vector<std::wstring> lines = ReadLines(file);
    const SectionRange range = FindSection(lines, section);
    ProfileEntries entries;
    if (range.begin == std::wstring::npos)
        return entries;
    for (std::size_t i = range.begin + 1; i < range.end; ++i)
        if (const auto key = KeyOf(lines[i]))
            entries.emplace_back(*key, ValueOf(lines[i]));
    return entries;
}

bool WritePrivateProfileSection(const std::wstring& section, const ProfileEntries& entries, const std::wstring& file)
{
    std::vector<std::wstring> lines = ReadLines(file);
    SectionRange range = FindSection(lines, section);
    if (range.begin == std::wstring::npos) {
        range.begin = lines.size();
        lines.push_back(L"[" + section + L"]");
    } else {
        lines.erase(At(lines, range.begin + 1), At(lines, range.end));
    }
    std::vector<std::wstring> body;
    for (const auto& [key, value] : entries)
        body.push_back(key + L"=" + value);
    lines.insert(At(lines, range.begin + 1), body.begin(), body.end());
    return WriteLines(lines, file);
}

std::wstring SettingsFilePath(const std::wstring& name)
{
    return kirva::AnsiToWide(kirva::kernel::PrivateFolder(kirva::kernel::SettingsFolder())) + L"/" + name;
}

}  // namespace kirva::profile
