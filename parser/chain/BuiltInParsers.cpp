#include "parser/chain/BuiltInParsers.h"

#include "parser/html/MsHtmlDataParser.h"
#include "parser/rules/SentrelProcessor.h"
#include "parser/script/FlashDataParser.h"
#include "parser/script/JSPDataParser.h"
#include "parser/script/JavaScriptDataParser.h"

#include <cwchar>

namespace parser {

namespace {

std::array<ParserStatics, 5> FirstRecords()
{
    return {{
        {CMsHtmlDataParser::create, CMsHtmlDataParser::clearCache, CMsHtmlDataParser::getGuid, nullptr},
        CJavaScriptDataParser::statics(),
        CFlashDataParser::statics(),
        CJSPDataParser::statics(),
        CSentrelProcessor::statics(),
    }};
}

std::array<ParserStatics, 5>& Records()
{
    static std::array<ParserStatics, 5> records = FirstRecords();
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

void resetBuiltInParsers() { Records() = FirstRecords(); }

}  // namespace parser
