// The built-in parser of Flash files: walks the tags of an uncompressed SWF
// file and records the addresses its frame and button actions open (GetURL,
// and GetURL2 with the string pushed before it).
#pragma once

#include "scanner/ParserPlugin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace parser {

class CFlashDataParser final : public CDataParser
{
public:
    using CDataParser::CDataParser;
    // 1 when the file has been handled (also when it is no uncompressed SWF
    // file or runs past its end), 5 when an exception ended it.
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

    static CDataParser* create(IJobManagement* jobs);
    static const wchar_t* getGuid();
    static ParserStatics statics();
};

// One reading of one file. Every byte, bit and string it takes lies below
// the smaller of the content's size and the header's file length; a file
// whose tags, lengths or strings reach past that bound ends the reading
// there, keeping the links found before.
class CSwfReader
{
public:
    CSwfReader(const BYTE* data, std::size_t size) : m_pData(data), m_nSize(size) {}
    // The link texts in the order found.
    const std::vector<std::wstring>& read();
    // Whether the reading stopped at the bound rather than at the End tag.
    bool overran() const { return m_bOverran; }

private:
    struct Overrun
    {
    };

    void readFile();
    void readTag();
    void readActions();
    void readButton();
    void readButton2();

    BYTE byte();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::uint64_t count);
    void seek(std::uint64_t position);
    std::wstring string();
    // Bit fields start on a byte boundary and take the bits of each byte from
    // its most significant end.
    void startBits() { m_nBitsLeft = 0; }
    std::uint32_t bits(unsigned count);
    void rect();
    void matrix();
    void colorTransformWithAlpha();

    const BYTE* m_pData;
    std::size_t m_nSize;
    std::size_t m_nLimit = 0;  // the bound of every read
    std::size_t m_nPos = 0;
    BYTE m_bitBuffer = 0;
    unsigned m_nBitsLeft = 0;
    std::vector<std::wstring> m_links;
    std::wstring m_lastPushed;  // shared by every action list of the file
    bool m_bOverran = false;
};

}  // namespace parser
