// The tag parser over page-like markup.
#include "common/xtree/XTag.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CXTag tag;
    tag.parse(kirva::fuzz::Text(data, size));
    CStdStr text;
    tag.toString(text, true);
    return 0;
}
