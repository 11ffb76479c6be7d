#include "parser/script/JavaScriptDataParser.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/webio/JavascriptParser.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/script/BufferText.h"

#include <new>

namespace parser {

namespace {

constexpr const wchar_t* kParserName = L"JavaScript Parser";

}  // namespace

int CJavaScriptDataParser::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                                         const wchar_t*)
{
    std::wstring text;
    try {
        text = BufferText(*buffer);
    } catch (...) {
        return kFailed;
    }
    TJavascriptParser::parseBuffer(record, text);
    return kProcessed;
}

CDataParser* CJavaScriptDataParser::create(IJobManagement* jobs) { return new (std::nothrow) CJavaScriptDataParser(jobs); }

const wchar_t* CJavaScriptDataParser::getGuid() { return kJavaScriptParserGuid; }

ParserStatics CJavaScriptDataParser::statics() { return {create, nullptr, getGuid, nullptr}; }

void TJavascriptParser::parseBuffer(IAggregateData* record, const std::wstring& text)
{
    if (text.empty())
        return;
    try {
        // The search the record uses on "javascript:" links, except that a
        // window.open call may have further arguments here.
        ::TJavascriptParser::forEachLinkInCode(
            text.data(), text.data() + text.size(), true, [record](std::wstring&& found) {
                CStdStr link(std::move(found));
                link.Trim();
                if (link.empty())
                    return;
                record->resolveLinkAndInsert(link, CStdStr(), false, 0, 0, 0, nullptr, L"", kParserName);
            });
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in TJavascriptParser::parseBuffer()");
    }
}

}  // namespace parser
