#include "plugins/word/WordLinkLister.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: HarvestWordLinks DOCUMENT OUTPUT\n"
    "Lists the hyperlinks of a word-processor document (DOCUMENT) into OUTPUT as\n"
    "an XML list (UTF-16). Exit codes: 1 listed, 2 the document could not be read\n"
    "or an unknown option, 5 nothing could start (no document or output given).\n"
    "  -h, --help   show this text and exit\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "HarvestWordLinks: unknown option \"%s\" (see --help)\n", argv[i]);
            return wordlinks::kUnreadable;
        }
    }
    if (argc < 3) {
        std::fputs("HarvestWordLinks: a document path and an output path are needed (see --help)\n", stderr);
        return wordlinks::kNoStart;
    }
    if (!CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\HarvestWordLinks", L"service")) {
        std::fputs("Fatal Error: MFC initialization failed\n", stderr);
        return wordlinks::kNoStart;
    }
    std::vector<CStdStr> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(kirva::AnsiToWide(argv[i]));
    const int code = wordlinks::RunLister(arguments);
    CKirvaRunTime::StopRuntime();
    return code;
}
