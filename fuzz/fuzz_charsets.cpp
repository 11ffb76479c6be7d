// Page bytes: the charset a page declares, its row in the charset table, and
// the input read as a Content-Type.
#include "common/webio/Charsets.h"
#include "common/webio/MimeTypes.h"
#include "fuzz/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(kirva::fuzz::Bytes(data, size));
    CStdStr charset;
    DetectHtmlCharset(charset, body.c_str());
    int codePage = 0, family = 0;
    CharsetTable::getInstance().lookup(charset, &codePage, &family);
    GetResourceKindForMimeType(kirva::fuzz::Text(data, size));
    return 0;
}
