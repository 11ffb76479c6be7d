// The steps of a package being written: what lies between <ACTION> and
// </ACTION> of the text the parser saves (empty for no steps).
#pragma once

#include "dralcet/scriptparser/ParserInterfaces.h"

#include <gtest/gtest.h>

#include <string>

namespace dralcet::recorder::testing {

inline std::wstring PackageSteps(IParser& parser)
{
    BSTR text;
    EXPECT_EQ(parser.SaveXMLFile(&text), S_OK);
    const auto begin = text.find(L"<ACTION>");
    const auto end = text.find(L"</ACTION>");
    if (begin == std::wstring::npos || end == std::wstring::npos)
        return text.find(L"<ACTION/>") != std::wstring::npos ? L"" : L"no ACTION in " + text;
    return text.substr(begin + 8, end - begin - 8);
}

}  // namespace dralcet::recorder::testing
