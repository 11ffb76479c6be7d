#include "parser/chain/BuiltInParsers.h"

#include "parser/html/MsHtmlDataParser.h"

#include <cwchar>

namespace parser {

namespace {

class CIdleParser final : public CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer*, IAggregateData*, const wchar_t*) override { return kNotProcessed; }
};

CDataParser* CreateIdle(IJobManagement* jobs) { return new CIdleParser(jobs); }

template <std::size_t N>
const wchar_t* IdleGuid()
{
    return kBuiltInGuids[N];
}

constexpr std::array<ParserStatics, 5> kIdleRecords = {{
    {CMsHtmlDataParser::create, CMsHtmlDataParser::clearCache, CMsHtmlDataParser::getGuid, nullptr},
    {CreateIdle, nullptr, IdleGuid<1>, nullptr},
    {CreateIdle, nullptr, IdleGuid<2>, nullptr},
    {CreateIdle, nullptr, IdleGuid<3>, nullptr},
    {CreateIdle, nullptr, IdleGuid<4>, nullptr},
}};

std::array<ParserStatics, 5>& Records()
{
    static std::array<ParserStatics, 5> records = kIdleRecords;
    return records;
}

}  // namespace

const std::array<ParserStatics, 5>& BuiltInParsers() { return Records(); }

bool setBuiltInParser(const ParserStatics& statics)
{
    if (!statics.getGuid || !statics.create)
        return false;
    for (std::size_t i = 0; i < kBuiltInGuids.size(); ++i)
        if (std::wcscmp(kBuiltInGuids[i], statics.getGuid()) == 0) {
            Records()[i] = statics;
            return true;
        }
    return false;
}

void resetBuiltInParsers() { Records() = kIdleRecords; }

}  // namespace parser
