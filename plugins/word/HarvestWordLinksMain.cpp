#include "plugins/word/WordLinkLister.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <cstdio>

int main(int argc, char** argv)
{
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
