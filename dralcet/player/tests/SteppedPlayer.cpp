// The player's server with its own interpreter, a cued step table in place
// of the browser's steps and browsers over in-memory pages (see InterpreterTesting.h). KIRVA_SCRIPT_END_MS
// shortens the look at the stop event that ends every script.
#include "dralcet/player/PlayerServer.h"

#include "InterpreterTesting.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* ms = std::getenv("KIRVA_SCRIPT_END_MS"))
        dralcet::Waits().scriptEndMs = static_cast<DWORD>(std::atoi(ms));
    static interpreter_test::CuedSteps steps;
    dralcet::SetStepTable(steps.table());
    static interpreter_test::MemoryBrowsers browsers;
    dralcet::SetBrowserStarter(browsers.starter());
    return dralcet::PlayerServerMain(argc, argv);
}
