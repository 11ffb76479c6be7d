#include "plugins/image/ImageDataParser.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/webio/MimeTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace image {

namespace {

constexpr LONG kBmpKind = 54;
constexpr LONG kPbmKind = 47;
constexpr LONG kPpmKind = 48;

// A read position over the content. Reading past the end gives 0xFF and
// leaves the position where it is, so every loop must test atEnd() itself.
class CByteReader
{
public:
    explicit CByteReader(const std::vector<std::uint8_t>& content) : m_content(content) {}

    void rewind() { m_pos = 0; }
    bool atEnd() const { return m_pos >= m_content.size(); }
    std::uint8_t peek() const { return atEnd() ? 0xFF : m_content[m_pos]; }
    std::uint8_t byte()
    {
        if (atEnd())
            return 0xFF;
        return m_content[m_pos++];
    }
    void skip(std::size_t count) { m_pos = std::min(m_content.size(), m_pos + count); }
    std::uint32_t bigEndian16() { return (std::uint32_t{byte()} << 8) | byte(); }
    std::uint32_t bigEndian32() { return (bigEndian16() << 16) | bigEndian16(); }
    std::uint32_t littleEndian16()
    {
        const std::uint32_t low = byte();
        return low | (std::uint32_t{byte()} << 8);
    }
    std::uint32_t littleEndian32()
    {
        const std::uint32_t low = littleEndian16();
        return low | (littleEndian16() << 16);
    }
    // True when the next bytes are the text (and moves past them).
    bool match(std::string_view text)
    {
        for (const char c : text)
            if (atEnd() || byte() != static_cast<std::uint8_t>(c))
                return false;
        return true;
    }

private:
    const std::vector<std::uint8_t>& m_content;
    std::size_t m_pos = 0;
};

bool ReadPng(CByteReader& in, CImageData& data)
{
    if (!in.match("\x89PNG\r\n\x1A\n") || in.bigEndian32() < 9 || !in.match("IHDR"))
        return false;
    data.width = in.bigEndian32();
    data.height = in.bigEndian32();
    data.bitDepth = in.byte();
    return true;
}

bool ReadGif(CByteReader& in, CImageData& data)
{
    if (!in.match("GIF"))
        return false;
    in.skip(3);
    data.width = in.littleEndian16();
    data.height = in.littleEndian16();
    data.bitDepth = (in.byte() & 7u) + 1;
    return true;
}

bool IsFrameMarker(std::uint8_t marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool ReadJpeg(CByteReader& in, CImageData& data)
{
    if (in.byte() != 0xFF || in.byte() != 0xD8)
        return false;
    while (!in.atEnd()) {
        while (!in.atEnd() && in.peek() != 0xFF)
            in.skip(1);
        while (!in.atEnd() && in.peek() == 0xFF)
            in.skip(1);
        if (in.atEnd())
            break;
        const std::uint8_t marker = in.byte();
        if (marker == 0xD9 || marker == 0xDA)
            return true;
        const std::uint32_t length = in.bigEndian16();
        if (IsFrameMarker(marker)) {
            data.precision = in.byte();
            data.height = in.bigEndian16();
            data.width = in.bigEndian16();
            data.components = in.byte();
            if (length != 8 + 3 * data.components)
                return false;
            in.skip(3 * data.components);
            continue;
        }
        if (length < 2)
            return false;
        in.skip(length - 2);
    }
    return true;
}

bool ReadBmp(CByteReader& in, CImageData& data)
{
    if (!in.match("BM"))
        return false;
    in.skip(12);
    const std::uint8_t headerSize = in.byte();
    in.skip(3);
    if (headerSize == 12) {
        data.width = in.littleEndian16();
        data.height = in.littleEndian16();
    } else {
        data.width = in.littleEndian32();
        data.height = in.littleEndian32();
    }
    in.skip(2);
    data.bitDepth = in.littleEndian16();
    return true;
}

// The next line without its end (LF, or CR LF); false at the end of data.
bool ReadLine(CByteReader& in, std::string& line)
{
    line.clear();
    if (in.atEnd())
        return false;
    while (!in.atEnd()) {
        const char c = static_cast<char>(in.byte());
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// "#define name_width 16": the number behind the last blank or tab.
std::uint32_t DefineValue(const std::string& line)
{
    if (!line.starts_with("#define"))
        return 0;
    const std::size_t blank = line.find_last_of(" \t");
    if (blank == std::string::npos)
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(line.c_str() + blank + 1, nullptr, 10));
}

bool ReadXbm(CByteReader& in, CImageData& data)
{
    std::string first, second;
    if (in.peek() != '#' || !ReadLine(in, first) || !ReadLine(in, second) || !second.starts_with("#"))
        return false;
    data.width = DefineValue(first);
    data.height = DefineValue(second);
    data.bitDepth = 1;
    return true;
}

// Format, width and height of a netpbm header. `strict`: any character
// other than digits, 'P', '#' and white space ends the header unread.
bool ReadNetpbmHeader(CByteReader& in, bool strict, std::size_t limit, int& format, int& width, int& height)
{
    std::string tokens[3];
    int count = 0;
    bool inToken = false;
    for (std::size_t read = 0; read < limit && count < 3 && !in.atEnd(); ++read) {
        const char c = static_cast<char>(in.byte());
        if ((c >= '0' && c <= '9') || c == 'P') {
            tokens[count] += c;
            inToken = true;
            continue;
        }
        if (inToken) {
            ++count;
            inToken = false;
        }
        if (c == '#') {
            while (!in.atEnd() && in.peek() != '\n')
                in.skip(1);
        } else if (strict && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') {
            return false;
        }
    }
    if (inToken)
        ++count;
    const std::string joined = tokens[0] + " " + tokens[1] + " " + tokens[2];
    return std::sscanf(joined.c_str(), "P%d %d %d", &format, &width, &height) == 3;
}

bool ReadPpm(CByteReader& in, CImageData& data)
{
    int format = 0, width = 0, height = 0;
    if (!ReadNetpbmHeader(in, true, 127, format, width, height) || (format != 3 && format != 6))
        return false;
    data.width = static_cast<std::uint32_t>(width);
    data.height = static_cast<std::uint32_t>(height);
    data.bitDepth = 24;
    return true;
}

bool ReadPbm(CByteReader& in, CImageData& data)
{
    int format = 0, width = 0, height = 0;
    if (!ReadNetpbmHeader(in, false, 128, format, width, height) || (format != 1 && format != 4))
        return false;
    data.width = static_cast<std::uint32_t>(width);
    data.height = static_cast<std::uint32_t>(height);
    data.bitDepth = 1;
    return true;
}

parser::CDataParser* CreateParser(parser::IJobManagement* jobs)
{
    return new (std::nothrow) CImageDataParser(jobs);
}

const wchar_t* ParserGuid() { return L"E513710C-2E57-4884-81A6-D62299591E25"; }

}  // namespace

bool ReadImageHeader(const std::vector<std::uint8_t>& content, CImageData& data)
{
    CByteReader in(content);
    for (auto* reader : {ReadPng, ReadGif, ReadJpeg, ReadBmp, ReadXbm, ReadPpm, ReadPbm}) {
        in.rewind();
        if (reader(in, data))
            return true;
    }
    return false;
}

bool IsServedKind(LONG kind)
{
    return kind == kkgif || kind == kkjpeg || kind == kkxbm || kind == kkpng || kind == kPbmKind ||
           kind == kPpmKind || kind == kBmpKind;
}

int CImageDataParser::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    try {
        std::vector<std::uint8_t> content;
        if (const CDynBinBuffer* raw = buffer->content(kRawForm); raw && raw->size())
            content.assign(raw->data(), raw->data() + raw->size());
        if (!IsServedKind(buffer->kind()))
            return parser::kNothingToProcess;
        CImageData data;
        ReadImageHeader(content, data);
        record->setImageBitDepth(data.bitDepth);
        record->setImageHeight(data.height);
        record->setImagePrecision(data.precision);
        record->setImageWidth(data.width);
        record->setImageComponents(data.components);
        return parser::kProcessed;
    } catch (...) {
        CKirvaRunTime::Error(L"CImageDataParser::processBuffer threw an exception processing an image buffer.");
        return parser::kFailed;
    }
}

ParserStatics ImageParserStatics() { return {CreateParser, nullptr, ParserGuid, nullptr}; }

}  // namespace image
