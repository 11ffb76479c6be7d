// Image headers (PNG, GIF, JPEG, BMP, XBM and the netpbm forms) as the image
// parser reads a fetched image for its size and depth.
#include "fuzz/FuzzSupport.h"
#include "plugins/image/ImageDataParser.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> content(data, data + size);
    image::CImageData image;
    image::ReadImageHeader(content, image);
    return 0;
}
