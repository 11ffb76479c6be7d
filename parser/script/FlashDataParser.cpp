#include "parser/script/FlashDataParser.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "parser/chain/BuiltInParsers.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace parser {

namespace {

constexpr const wchar_t* kParserName = L"Flash Parser";
constexpr std::uint32_t kShortestFile = 21;

enum TagType : unsigned {
    kTagEnd = 0,
    kTagDefineButton = 7,
    kTagDoAction = 12,
    kTagDefineButton2 = 34,
};

enum ActionCode : BYTE {
    kActionGetUrl = 0x83,
    kActionPush = 0x96,
    kActionGetUrl2 = 0x9a,
};

}  // namespace

int CFlashDataParser::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    try {
        const CDynBinBuffer* content = buffer->content(kRawForm);
        CSwfReader reader(content ? content->data() : nullptr, content ? content->size() : 0);
        for (const std::wstring& text : reader.read()) {
            CStdStr link = text;
            record->resolveLinkAndInsert(link, CStdStr(), false, 0, 0, 0, nullptr, L"", kParserName);
        }
    } catch (...) {
        CKirvaRunTime::Error(L"CFlashDataParser::processBuffer threw an exception and aborted.");
        return kFailed;
    }
    return kProcessed;
}

CDataParser* CFlashDataParser::create(IJobManagement* jobs) { return new (std::nothrow) CFlashDataParser(jobs); }

const wchar_t* CFlashDataParser::getGuid() { return kFlashParserGuid; }

ParserStatics CFlashDataParser::statics() { return {create, nullptr, getGuid, nullptr}; }

const std::vector<std::wstring>& CSwfReader::read()
{
    // Compressed files ("CWS") and anything else give no links.
    if (!m_pData || m_nSize < 3 || std::memcmp(m_pData, "FWS", 3) != 0)
        return m_links;
    try {
        readFile();
    } catch (const Overrun&) {
        m_bOverran = true;
    }
    return m_links;
}

void CSwfReader::readFile()
{
    m_nLimit = m_nSize;
    m_nPos = 3;
    byte();  // the version
    const std::uint32_t fileLength = u32();
    if (fileLength < kShortestFile)
        return;
    m_nLimit = std::min<std::size_t>(m_nSize, fileLength);
    rect();  // the frame size
    skip(4);  // frame rate and frame count
    for (;;) {
        const std::uint16_t code = u16();
        const unsigned type = code >> 6;
        std::uint64_t length = code & 0x3f;
        if (length == 0x3f)
            length = u32();
        if (type == kTagEnd)
            return;
        const std::uint64_t tagEnd = m_nPos + length;
        switch (type) {
        case kTagDoAction:
            readActions();
            break;
        case kTagDefineButton:
            readButton();
            break;
        case kTagDefineButton2:
            readButton2();
            break;
        default:
            break;
        }
        seek(tagEnd);
    }
}

void CSwfReader::readActions()
{
    for (BYTE code = byte(); code != 0; code = byte()) {
        if (code < 0x80)
            continue;  // no data
        const std::uint16_t length = u16();
        const std::uint64_t next = m_nPos + length;
        switch (code) {
        case kActionGetUrl:
            m_links.push_back(string());  // the address; the target behind it is not used
            break;
        case kActionPush:
            // Only a string as the first value counts; further values are not read.
            if (byte() == 0)
                m_lastPushed = string();
            break;
        case kActionGetUrl2:
            if (!m_lastPushed.empty())
                m_links.push_back(m_lastPushed);
            m_lastPushed.clear();
            break;
        default:
            break;
        }
        seek(next);
    }
}

void CSwfReader::readButton()
{
    skip(2);  // button id
    for (BYTE flags = byte(); flags != 0; flags = byte()) {
        skip(4);  // character id and depth
        matrix();
    }
    readActions();
}

void CSwfReader::readButton2()
{
    skip(3);  // button id and menu flags
    const std::size_t offsetField = m_nPos;
    const std::uint16_t actionOffset = u16();
    for (BYTE flags = byte(); flags != 0; flags = byte()) {
        skip(4);  // character id and depth
        matrix();
        colorTransformWithAlpha();
    }
    if (actionOffset == 0)
        return;  // no condition actions
    for (std::uint64_t condition = offsetField + actionOffset;;) {
        seek(condition);
        const std::uint16_t size = u16();
        skip(2);  // condition bits
        readActions();
        if (size == 0)
            return;
        condition += size;
    }
}

BYTE CSwfReader::byte()
{
    if (m_nPos >= m_nLimit)
        throw Overrun();
    return m_pData[m_nPos++];
}

std::uint16_t CSwfReader::u16()
{
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
}

std::uint32_t CSwfReader::u32()
{
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
}

void CSwfReader::skip(std::uint64_t count) { seek(m_nPos + count); }

void CSwfReader::seek(std::uint64_t position)
{
    if (position > m_nLimit)
        throw Overrun();
    m_nPos = static_cast<std::size_t>(position);
}

std::wstring CSwfReader::string()
{
    const BYTE* begin = m_pData + m_nPos;
    const BYTE* end = m_pData + m_nLimit;
    const BYTE* zero = std::find(begin, end, BYTE{0});
    if (zero == end)
        throw Overrun();
    m_nPos = static_cast<std::size_t>(zero - m_pData) + 1;
    return kirva::AnsiToWide(std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(zero - begin)));
}

std::uint32_t CSwfReader::bits(unsigned count)
{
    std::uint32_t value = 0;
    while (count-- > 0) {
        if (m_nBitsLeft == 0) {
            m_bitBuffer = byte();
            m_nBitsLeft = 8;
        }
        --m_nBitsLeft;
        value = value << 1 | ((m_bitBuffer >> m_nBitsLeft) & 1u);
    }
    return value;
}

void CSwfReader::rect()
{
    startBits();
    const unsigned n = bits(5);
    for (int i = 0; i < 4; ++i)
        bits(n);  // Xmin, Xmax, Ymin, Ymax
}

void CSwfReader::matrix()
{
    startBits();
    for (int part = 0; part < 2; ++part) {  // scale, then rotation
        if (bits(1)) {
            const unsigned n = bits(5);
            bits(n);
            bits(n);
        }
    }
    const unsigned n = bits(5);  // translation
    bits(n);
    bits(n);
}

void CSwfReader::colorTransformWithAlpha()
{
    startBits();
    const bool hasAddTerms = bits(1) != 0;
    const bool hasMultTerms = bits(1) != 0;
    const unsigned n = bits(4);
    for (bool present : {hasMultTerms, hasAddTerms})
        if (present)
            for (int term = 0; term < 4; ++term)
                bits(n);  // red, green, blue, alpha
}

}  // namespace parser
