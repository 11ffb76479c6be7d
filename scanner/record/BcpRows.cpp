#include "scanner/record/BcpRows.h"

#include "common/util/BinaryFile.h"

#include <bit>
#include <charconv>

namespace {

// Nearly every text needs no more than its characters narrowed (the links'
// texts are most of an export's bytes): that goes without a branch, in blocks
// of a fixed length the compiler turns into vector instructions. A text with
// a tab or CR to make safe, or a character beyond the first plane, is made
// again a character at a time.
bool AppendPlainUnits(std::u16string& out, std::wstring_view text, bool safe)
{
    const std::size_t at = out.size();
    out.resize(at + text.size());
    char16_t* units = out.data() + at;
    // No character matches 0x110000 that is not beyond the first plane anyway.
    const char32_t tab = safe ? U'\t' : 0x110000;
    const char32_t cr = safe ? U'\r' : 0x110000;
    const auto narrow = [&](std::size_t i) {
        const char32_t c = static_cast<char32_t>(text[i]);
        units[i] = static_cast<char16_t>(c);
        return (c >> 16) | (c == tab) | (c == cr);
    };
    constexpr std::size_t kBlock = 16;
    char32_t special = 0;
    std::size_t i = 0;
    for (; i + kBlock <= text.size(); i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k)
            special |= narrow(i + k);
    for (; i < text.size(); ++i)
        special |= narrow(i);
    if (special != 0)
        out.resize(at);
    return special == 0;
}

void AppendUnits(std::u16string& out, std::wstring_view text, bool safe)
{
    if (AppendPlainUnits(out, text, safe))
        return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = static_cast<char32_t>(text[i]);
        if (safe && c == U'\t') {
            out.push_back(u' ');
        } else if (safe && c == U'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            out.push_back(u'\r');
            ++i;
        } else if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(u'\uFFFD');  // beyond Unicode, as the text conversions do
        }
    }
}

void AppendNumber(std::u16string& out, long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

void CBcpRows::clear()
{
    m_text.clear();
    m_numbers.clear();
    m_nRows = 0;
    m_nRowStart = 0;
}

void CBcpRows::beginRow()
{
    ++m_nRows;
    m_nRowStart = m_text.size();
}

void CBcpRows::rowNumber() { m_numbers.push_back({m_text.size(), m_nRows}); }

void CBcpRows::dropRow()
{
    m_text.resize(m_nRowStart);
    while (!m_numbers.empty() && m_numbers.back().row == m_nRows)
        m_numbers.pop_back();
    --m_nRows;
}

void CBcpRows::text(std::wstring_view text) { AppendUnits(m_text, text, false); }

void CBcpRows::field(std::wstring_view text) { AppendUnits(m_text, text, true); }

void CBcpRows::number(long value) { AppendNumber(m_text, value); }

void CBcpRows::appendTo(std::u16string& out, LONG& rowCounter) const
{
    const LONG first = rowCounter;
    rowCounter += m_nRows;
    std::size_t from = 0;
    for (const Number& n : m_numbers) {
        out.append(m_text, from, n.at - from);
        AppendNumber(out, first + n.row);
        from = n.at;
    }
    out.append(m_text, from);
}

bool CBcpRows::writeTo(CBinaryFile& file, LONG& rowCounter) const
{
    static_assert(std::endian::native == std::endian::little, "the data files are UTF-16LE");
    std::u16string text;
    appendTo(text, rowCounter);
    return text.empty() || file.write(text.data(), 2, text.size());
}
