#include "plugins/word/WordLinkLister.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "plugins/word/WordDocument.h"

#include <exception>

namespace wordlinks {

CStdStr WordLinksXml(const std::vector<CStdStr>& addresses)
{
    CXTree tree;
    tree.addElement(L"wordlinks", L"", L"", true);
    for (const CStdStr& address : addresses)
        tree.addElement(L"link", address, L"wordlinks", true);
    CStdStr text;
    tree.getXML(text, false);
    return text;
}

int RunLister(const std::vector<CStdStr>& arguments)
{
    if (arguments.size() < 2) {
        CKirvaRunTime::Error(L"HarvestWordLinks: a document path and an output path are needed.");
        return kNoStart;
    }
    const CStdStr& output = arguments[1];
    try {
        std::vector<CStdStr> addresses;
        for (const CHyperlink& link : ReadHyperlinks(arguments[0])) {
            if (!link.address) {
                CKirvaRunTime::Warning(0, L"Exception caught - %s\n", link.problem);
                continue;
            }
            CKirvaRunTime::Trace(0, L"Adding link \"%s\"", *link.address);
            addresses.push_back(*link.address);
        }
        const std::string bytes = kirva::WideToUtf16LE(WordLinksXml(addresses));
        CDynBinBuffer buffer(1024);
        buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
        if (!buffer.saveToFile(output.c_str(), false)) {
            CKirvaRunTime::Warning(0, L"parseDocForLinks: Exception caught: %s", L"the output file cannot be written");
            return kUnreadable;
        }
        return kListed;
    } catch (const std::exception& e) {
        CKirvaRunTime::Warning(0, L"parseDocForLinks: Exception caught: %s", kirva::AnsiToWide(e.what()));
    } catch (...) {
        CKirvaRunTime::Warning(0, L"parseDocForLinks: Unknown exception caught.");
    }
    return kUnreadable;
}

}  // namespace wordlinks
