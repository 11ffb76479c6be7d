// A site's robots.txt as the master reads it for the scan's agent, then
// links of the site decided against its rules and the scan's exclusions.
// The input's first line holds the exclusion patterns (wildcards, split at
// '|'), the rest is the robots.txt; every line of it is also a path decided.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "fuzz/FuzzSupport.h"
#include "scanner/crawl/Exclusions.h"

#include <string>

namespace {

std::unique_ptr<CUri> Uri(const std::wstring& text) { return createURIObject(text, {}, false, false, 0); }

// The fields of the line at even places (parity 0) or odd ones (1).
MatchPatternList Patterns(std::wstring_view line, std::size_t parity)
{
    MatchPatternList patterns;
    std::size_t from = 0;
    for (std::size_t field = 0; from <= line.size() && field < 8; ++field) {
        const std::size_t end = std::min(line.find(L'|', from), line.size());
        if (field % 2 == parity && end > from)
            patterns.push_back(MatchPattern{CStdStr(line.substr(from, end - from)), 0, 0});
        from = end + 1;
    }
    return patterns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = CKirvaRunTime::StartRuntime(L"KirvaRobotsFuzz", L"server"), unused = started;
    static CStartupParms2 parameters = [] {
        CStartupParms2 p;
        p.start_URI = L"http://127.0.0.1/index.htm";
        return p;
    }();
    CExclusionEvaluator::setStartupParameters(&parameters);
    const std::wstring input = kirva::fuzz::Text(data, size);
    const std::size_t firstEnd = std::min(input.find(L'\n'), input.size());
    const std::wstring_view patterns = std::wstring_view(input).substr(0, firstEnd);
    const CStdStr robots(firstEnd < input.size() ? input.substr(firstEnd + 1) : std::wstring());
    CExclusionEvaluator::setExcludes(Patterns(patterns, 0));
    CExclusionEvaluator::setExceptions(Patterns(patterns, 1));
    CExclusionEvaluator::ProcessRobotsTextFile(*Uri(L"http://127.0.0.1/robots.txt"), robots, L"Kirva Scanning Engine");
    std::size_t from = 0;
    for (int lines = 0; from < robots.size() && lines < 16; ++lines) {
        const std::size_t end = std::min(robots.find(L'\n', from), robots.size());
        const std::wstring line = robots.substr(from, end - from);
        const std::size_t colon = line.find(L':');
        const std::wstring path = colon == std::wstring::npos ? line : line.substr(colon + 1);
        for (bool caseSensitive : {false, true})
            if (const auto uri = Uri(L"http://127.0.0.1/" + path))
                CExclusionEvaluator::Exclude(uri.get(), caseSensitive, L"Kirva Scanning Engine");
        from = end + 1;
    }
    CExclusionEvaluator::setStartupParameters(nullptr);
    return 0;
}
