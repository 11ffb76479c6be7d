// Tag tree documents in their text form; what parses is written out in both
// forms and the binary form read back.
#include "common/buffer/DynBinBuffer.h"
#include "common/xtree/XTree.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CXTree tree;
    tree.parse(kirva::fuzz::Text(data, size));
    CStdStr text;
    tree.getXML(text, true);
    CDynBinBuffer binary;
    tree.getBinary(binary);
    CXTree copy;
    copy.parseBinary(binary.data(), binary.size());
    return 0;
}
