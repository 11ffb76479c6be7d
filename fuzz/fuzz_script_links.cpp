// Script in pages and in "javascript:" links: the links pulled out of both.
#include "common/webio/JavascriptParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = kirva::fuzz::Text(data, size);
    TJavascriptParser links(text.c_str());
    links.extractLinks(text.c_str());
    return 0;
}
