// What the parser's tests share: a parser object on the test's own log and
// home, and a walk that writes a package as one line through IParser, the way
// the player reaches it.
#pragma once

#include "dralcet/scriptparser/Parser.h"
#include "platform/com/Com.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace scriptparser_testing {

// Name[attr=value,...]{children}, texts as "value".
inline void DumpChildren(IParser& parser, LONG node, std::wstring& out)
{
    LONG child = 0, attributes = 0;
    BSTR name;
    INT more = 1;
    if (parser.GetChild(node, &child, &name, &more, &attributes) != S_OK)
        return;
    for (;;) {
        if (name == L"#text" || name == L"#cdata-section" || name == L"#comment") {
            BSTR value;
            parser.GetNodeValue(child, &value);
            out += name + L"\"" + value + L"\"";
        } else {
            out += name;
            if (attributes) {
                out += L"[";
                for (bool first = true;; first = false) {
                    BSTR attribute, value;
                    INT again = 0;
                    parser.GetAttribNameandValue(attributes, &attribute, &value, &again);
                    if (!again)
                        break;
                    out += (first ? L"" : L",") + attribute + L"=" + value;
                }
                out += L"]";
            }
            std::wstring inner;
            DumpChildren(parser, child, inner);
            if (!inner.empty())
                out += L"{" + inner + L"}";
        }
        LONG next = 0;
        BSTR op;
        more = 1;
        if (parser.GetNextSibling(child, &next, &op, &more, &attributes) != S_OK || !more)
            return;
        child = next;
        name = op;
        out += L" ";
    }
}

inline std::wstring Dump(IParser& parser, LONG root)
{
    std::wstring out;
    DumpChildren(parser, root, out);
    return out;
}

// The creationdate text of a package written now.
inline std::wstring TodaysCreationDate()
{
    static const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                             L"July",    L"August",   L"September", L"October", L"November", L"December"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return L" " + std::wstring(kMonths[utc.tm_mon]) + L"  " + std::to_wstring(utc.tm_mday) + L" " +
           std::to_wstring(utc.tm_year + 1900);
}

// A parser object made as the library makes it, with the library's log
// started, in a home of its own (the installation key, the registry store).
class ParserTest : public ::testing::Test
{
protected:
    ParserTest() : parser(kirva::com::MakeComObject<CParser>())
    {
        CKirvaRunTime::StartRuntime(scriptparser_identity::kRuntimeKey, L"service");
    }
    ~ParserTest() override { CKirvaRunTime::StopRuntime(); }

    kirva::testing::TempHome home;
    kirva::com::ComPtr<CParser> parser;
};

}  // namespace scriptparser_testing
