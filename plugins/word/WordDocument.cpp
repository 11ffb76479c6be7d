#include "plugins/word/WordDocument.h"

#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <cwctype>

namespace wordlinks {

namespace {

constexpr std::uint16_t kWordIdent = 0xA5EC;
// The oldest file-information block of the 97-2003 format.
constexpr std::uint16_t kFirstFib = 0xC1;
constexpr std::uint16_t kEncrypted = 0x0100;
constexpr std::uint16_t kTableOne = 0x0200;
// Index of the piece table's (offset, size) pair among the block's pairs.
constexpr std::size_t kClxPair = 33;
constexpr wchar_t kFieldBegin = 0x13;
constexpr wchar_t kFieldSeparator = 0x14;
constexpr wchar_t kFieldEnd = 0x15;

[[noreturn]] void Fail(const char* what) { throw CWordFormatError(what); }

// 8-bit pieces hold windows-1252 text.
CStdStr DecodeCompressed(const Bytes& stream, std::size_t offset, std::size_t count)
{
    return kirva::Cp1252ToWide(std::string_view(reinterpret_cast<const char*>(stream.data()) + offset, count));
}

bool IsBlank(wchar_t c) { return c <= L' '; }

}  // namespace

CStdStr ReadDocumentText(const CCompoundFile& file)
{
    Bytes document;
    if (file.readStream(u"WordDocument", document) != S_OK)
        Fail("the file has no readable WordDocument stream");
    if (document.size() < 0x22 || Read16(document, 0) != kWordIdent)
        Fail("the WordDocument stream is not a Word document");
    if (Read16(document, 2) < kFirstFib)
        Fail("the document was written by a Word version before Word 97");
    const std::uint16_t flags = Read16(document, 0x0A);
    if (flags & kEncrypted)
        Fail("the document is encrypted");

    // Three arrays of variable length follow the fixed block; each starts with its count.
    std::size_t at = 0x20;
    at += 2 + 2 * std::size_t{Read16(document, at)};
    at += 2 + 4 * std::size_t{Read16(document, at)};
    const std::size_t pairs = Read16(document, at);
    at += 2;
    if (pairs <= kClxPair || at + 8 * pairs > document.size())
        Fail("the file-information block is cut short");
    const std::uint32_t clxOffset = Read32(document, at + 8 * kClxPair);
    const std::uint32_t clxSize = Read32(document, at + 8 * kClxPair + 4);

    Bytes table;
    if (file.readStream((flags & kTableOne) ? u"1Table" : u"0Table", table) != S_OK)
        Fail("the file has no readable table stream");
    if (clxOffset > table.size() || table.size() - clxOffset < clxSize)
        Fail("the piece table lies outside the table stream");

    // Formatting records come first, then the piece table itself.
    std::size_t pos = clxOffset;
    const std::size_t end = std::size_t{clxOffset} + clxSize;
    while (pos < end && table[pos] == 0x01)
        pos += 3 + std::size_t{Read16(table, pos + 1)};
    if (pos + 5 > end || table[pos] != 0x02)
        Fail("the piece table is missing");
    const std::size_t plcSize = Read32(table, pos + 1);
    const std::size_t plc = pos + 5;
    if (plcSize > end - plc || plcSize < 4 || (plcSize - 4) % 12 != 0)
        Fail("the piece table is damaged");
    const std::size_t pieces = (plcSize - 4) / 12;

    CStdStr text;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::uint32_t first = Read32(table, plc + 4 * i);
        const std::uint32_t last = Read32(table, plc + 4 * (i + 1));
        if (last < first)
            Fail("the piece table is damaged");
        const std::size_t count = last - first;
        const std::uint32_t where = Read32(table, plc + 4 * (pieces + 1) + 8 * i + 2);
        const bool compressed = (where & 0x40000000u) != 0;
        const std::size_t offset = compressed ? (where & 0x3FFFFFFFu) / 2 : (where & 0x3FFFFFFFu);
        const std::size_t bytes = compressed ? count : 2 * count;
        if (offset > document.size() || document.size() - offset < bytes)
            Fail("a piece of text lies outside the WordDocument stream");
        // Pieces never share bytes, so the text is never longer than the stream.
        if (count > document.size() - text.size())
            Fail("the piece table is damaged");
        if (compressed)
            text += DecodeCompressed(document, offset, count);
        else
            text += kirva::Utf16LEToWide(document.data() + offset, bytes);
    }
    return text;
}

std::optional<CStdStr> HyperlinkAddress(const CStdStr& instruction)
{
    std::vector<CStdStr> words;
    std::vector<bool> quoted;
    for (std::size_t i = 0; i < instruction.size();) {
        if (IsBlank(instruction[i])) {
            ++i;
            continue;
        }
        CStdStr word;
        const bool inQuotes = instruction[i] == L'"';
        if (inQuotes) {
            // A backslash inside quotes takes the next character as it is.
            for (++i; i < instruction.size() && instruction[i] != L'"'; ++i) {
                if (instruction[i] == L'\\' && i + 1 < instruction.size())
                    ++i;
                word += instruction[i];
            }
            ++i;
        } else {
            for (; i < instruction.size() && !IsBlank(instruction[i]); ++i)
                word += instruction[i];
        }
        words.push_back(word);
        quoted.push_back(inQuotes);
    }
    if (words.empty() || !kirva::EqualsNoCase(words[0], L"HYPERLINK") || quoted[0])
        return std::nullopt;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (quoted[i] || words[i].empty() || words[i][0] != L'\\') {
            if (quoted[i])
                return words[i];
            // Outside quotes Word doubles the backslashes of a path.
            CStdStr address;
            for (std::size_t at = 0; at < words[i].size(); ++at) {
                address += words[i][at];
                if (words[i][at] == L'\\' && at + 1 < words[i].size() && words[i][at + 1] == L'\\')
                    ++at;
            }
            return address;
        }
        // Switches that take an argument: location, tooltip, target frame.
        const wchar_t name = static_cast<wchar_t>(std::towlower(words[i].size() > 1 ? words[i][1] : L' '));
        if (words[i].size() == 2 && (name == L'l' || name == L'o' || name == L't'))
            ++i;
    }
    return CStdStr();
}

std::vector<CHyperlink> FindHyperlinks(const CStdStr& text)
{
    struct Open
    {
        std::size_t slot;
        CStdStr instruction;
        bool inInstruction = true;
    };
    std::vector<std::optional<CHyperlink>> found;
    std::vector<Open> open;
    const auto finish = [&found](Open& field) {
        field.inInstruction = false;
        if (std::optional<CStdStr> address = HyperlinkAddress(field.instruction))
            found[field.slot] = CHyperlink{std::move(address), {}};
    };
    for (const wchar_t c : text) {
        if (c == kFieldBegin) {
            open.push_back({found.size(), {}});
            found.emplace_back();
        } else if (c == kFieldSeparator && !open.empty()) {
            if (open.back().inInstruction)
                finish(open.back());
        } else if (c == kFieldEnd && !open.empty()) {
            if (open.back().inInstruction)
                finish(open.back());
            open.pop_back();
        } else if (!open.empty() && open.back().inInstruction) {
            open.back().instruction += c;
        }
    }
    // A field still open at the end of the text has lost its end: a
    // hyperlink among them cannot be trusted.
    for (const Open& field : open)
        if (field.inInstruction && HyperlinkAddress(field.instruction))
            found[field.slot] = CHyperlink{std::nullopt, L"the hyperlink field has no end"};
    std::vector<CHyperlink> links;
    for (std::optional<CHyperlink>& link : found)
        if (link)
            links.push_back(std::move(*link));
    return links;
}

std::vector<CHyperlink> ReadHyperlinks(const CStdStr& path)
{
    CCompoundFile file;
    if (const HRESULT result = file.open(path); result != S_OK)
        throw CWordFormatError(kirva::WideToUtf8(kirva::fmt::Wide(L"the file cannot be opened as a compound "
                                                                  L"file (0x%08x)",
                                                                  static_cast<unsigned>(result))));
    return FindHyperlinks(ReadDocumentText(file));
}

}  // namespace wordlinks
