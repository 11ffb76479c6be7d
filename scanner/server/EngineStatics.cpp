#include "scanner/server/EngineStatics.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/webio/MimeTypes.h"
#include "scanner/server/ThreadStates.h"

namespace engine_statics {

void StartEngineRunTime()
{
    struct EngineRunTime
    {
        EngineRunTime() { CKirvaRunTime::StartRuntime(kEngineApplicationKey, L"server"); }
        ~EngineRunTime() { CKirvaRunTime::StopRuntime(); }
    };
    static EngineRunTime runTime;
}

namespace {
// The log first: the objects below may trace while they are built.
const bool g_runTimeStarted = (StartEngineRunTime(), true);

// Perl syntax keeps backslashes special inside brackets and allows named
// classes there, so "escape in lists" and "character classes" need no flag.
constexpr auto kIgnoreCase = boost::regex::perl | boost::regex::icase;

// The string table and the thread-state table are ready before any engine code runs.
const bool g_tablesBuilt = !ThreadStateTable().empty() && !BuildMimeDescriptions().empty();
}  // namespace

TCriticalSection DataProcessorDoor(L"DataProcessorDoor");
TCriticalSection ExclusionContainers(L"CExclusionEvaluator_Containers");
TCriticalSection MsHtmlDataParserDoor(L"MsHtmlDataParserDoor");

const boost::wregex RobotsWildcardAgentBlock(LR"(^\s*User-agent:\s*\*(.*?)(\z|^\s*User-agent:))", kIgnoreCase);
const boost::wregex RobotsDisallow(L"^Disallow:\\s*([^\\s\n#]+)", kIgnoreCase);
const boost::wregex RobotsAllow(L"^Allow:\\s*([^\\s\n#]+)", kIgnoreCase);
const boost::wregex JavaScriptLinks(
    LR"((?://[^\n]*)|(?:\.(?:href|location|src|hash|anchor|link|load|replace)\s*[=\(]\s*["']([^"'\n]*)["'][^+\n;]*[\n;])|(?:window\.open\s*\(\s*["']([^"'\n]*)["'])\s*(?:,|\)))",
    kIgnoreCase);
const boost::wregex JspTags(LR"(<(jsp:[a-zA-Z]*)[^>)]*/>|(<%@)( *)([a-zA-Z]*)([^%>]*)%>)", kIgnoreCase);

const CStdStr ProgressP(L"P");
const CStdStr ProgressK(L"K");
const CStdStr ProgressS(L"S");
const CStdStr ProgressR(L"R");
const CStdStr ProgressI(L"I");
const CStdStr FieldValueElement(L"D");

}  // namespace engine_statics

const std::vector<CStdStr>& BuildMimeDescriptions()
{
    static const std::vector<CStdStr> descriptions = [] {
        std::vector<CStdStr> types;
        for (const auto& entry : BuildMimeKindMap())
            types.push_back(entry.first);
        return types;
    }();
    return descriptions;
}
