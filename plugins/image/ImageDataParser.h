// The image header parser: recognises an image from its first bytes and
// hands its dimensions and depth to the resource record.
#pragma once

#include "scanner/ParserPlugin.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace image {

// What the readers found; fields nobody set stay 0.
struct CImageData
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;
    std::uint32_t precision = 0;
    std::uint32_t bitDepth = 0;
};

// Runs the readers in their order (PNG, GIF, JPEG, BMP, XBM, PPM, PBM) until
// one recognises the data; true when one did. A reader that fails keeps what
// it stored before it failed.
bool ReadImageHeader(const std::vector<std::uint8_t>& content, CImageData& data);

// True for the content-type ids the parser serves.
bool IsServedKind(LONG kind);

class CImageDataParser final : public parser::CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;
};

// The plug-in record: the factory, no cache function, the GUID, no configure.
ParserStatics ImageParserStatics();

}  // namespace image
