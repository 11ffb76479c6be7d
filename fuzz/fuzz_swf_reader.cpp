// Flash files: the tag and action walk of the SWF reader, bounded by the
// content and the header's file length.
#include "fuzz/FuzzSupport.h"
#include "parser/script/FlashDataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    parser::CSwfReader reader(data, size);
    reader.read();
    return 0;
}
