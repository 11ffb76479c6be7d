// Reports as the page script sends them, built in tests, and a script parser
// writing a package as the recorder's does.
#pragma once

#include "dralcet/recorder/capture/CaptureRules.h"
#include "dralcet/recorder/steps/tests/PackageSteps.h"
#include "dralcet/scriptparser/Parser.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace dralcet::recorder::testing {

// [position, tag, [name, value, ...], in a form, form action, outer HTML]
inline Json Element(int position, const std::string& tag, const std::vector<std::string>& attributes,
                    bool inForm = false, const std::string& outerHtml = {})
{
    Json list = Json::array();
    for (const auto& text : attributes)
        list.push_back(text);
    return Json::array({position, tag, list, inForm ? 1 : 0, inForm ? "/login.cgi" : "",
                        outerHtml.empty() ? "<" + tag + ">" : outerHtml});
}

inline Json Field(int position, const std::string& tag, const std::string& type, const std::string& name,
                  const std::string& value, bool checked = false, int index = -1)
{
    std::vector<std::string> attributes = {"name", name};
    if (!type.empty() && tag == "INPUT")
        attributes.insert(attributes.begin(), {"type", type});
    return Json{{"e", Element(position, tag, attributes, tag == "INPUT")},
                {"type", type},
                {"checked", checked},
                {"value", value},
                {"index", index}};
}

inline Json State(const std::vector<std::vector<Json>>& forms, const std::string& url = "http://a.test/login.htm",
                  int count = 40)
{
    Json list = Json::array();
    for (const auto& fields : forms)
        list.push_back(Json{{"action", "/login.cgi"}, {"fields", fields}});
    return Json{{"url", url}, {"count", count}, {"forms", list}};
}

class ParserFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaRecorder", L"service");
        ASSERT_EQ(parser->InitializeForOutput(L"Pkg", L"DOM\\user", 4, 0, L""), S_OK);
    }
    void TearDown() override { CKirvaRunTime::StopRuntime(); }
    std::wstring Steps() { return PackageSteps(*parser); }
    kirva::testing::TempHome home;
    kirva::com::ComPtr<CParser> parser = kirva::com::MakeComObject<CParser>();
};

}  // namespace dralcet::recorder::testing
