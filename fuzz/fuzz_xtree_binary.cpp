// Tag tree documents in their binary form, as read from files and messages.
#include "common/xtree/XTree.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CXTree tree;
    if (tree.parseBinary(data, size)) {
        CStdStr text;
        tree.getXML(text, false);
    }
    return 0;
}
