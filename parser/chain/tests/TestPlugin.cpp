// A parser plug-in library for the chain's tests. The build makes several
// libraries from this file, each with its own GUID and behaviour.
#include "scanner/ParserPlugin.h"

#include "common/xtree/XTree.h"

namespace {

int g_calls = 0;

class CTestPluginParser final : public parser::CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer*, IAggregateData*, const wchar_t*) override
    {
        ++g_calls;
        return parser::kProcessed;
    }
};

#ifndef TEST_NO_EXPORT
parser::CDataParser* Create(parser::IJobManagement* jobs) { return new CTestPluginParser(jobs); }
const wchar_t* Guid() { return TEST_PLUGIN_GUID; }
int ClearCache() { return TEST_CLEAR_RESULT; }
bool Configure(const CXTree&, const CXTree&, CXTree& subtables)
{
#ifdef TEST_SUBTABLE
    subtables.parse(L"<subtable table_name=\"" TEST_SUBTABLE L"\" columns=\"1\" multirow=\"1\"><columns>"
                    L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/></columns></subtable>");
#else
    (void)subtables;
#endif
    return TEST_CONFIGURE_RESULT;
}
#endif

}  // namespace

KIRVA_PARSER_EXPORT int TestPluginCalls() { return g_calls; }

#ifndef TEST_NO_EXPORT
KIRVA_PARSER_EXPORT ParserStatics* GetStatics(ParserStatics* statics)
{
    *statics = {Create, ClearCache, Guid, Configure};
    return statics;
}
#endif
