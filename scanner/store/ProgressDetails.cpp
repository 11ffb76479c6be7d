#include "scanner/store/ProgressDetails.h"

#include "common/xtree/XTag.h"

CStdStr ProgressDetails::MakeProgressDetailsXml(const CStdStr& text, const LONG& first, const LONG& second)
{
    CXTag tag;
    CXTagNode* root = tag.addElement(L"P", L"", L"", true);
    tag.insertElement(L"K", L"3", root, true);
    tag.insertElement(L"S", text, root, true);
    tag.insertElement(L"R", kirva::fmt::Wide(L"%d", first), root, true);
    tag.insertElement(L"I", kirva::fmt::Wide(L"%d", second), root, true);
    CStdStr message;
    tag.toString(message, false);
    return message;
}
