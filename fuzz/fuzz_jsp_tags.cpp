// JSP pages: the tag search and the attribute expressions of the JSP parser.
#include "fuzz/FuzzSupport.h"
#include "parser/script/JSPDataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = kirva::fuzz::Text(data, size);
    parser::JspCandidates candidates;
    parser::CJSPParser(&candidates).ParserBuffer(text.c_str());
    return 0;
}
