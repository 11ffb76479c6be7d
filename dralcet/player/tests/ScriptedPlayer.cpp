// The player's server with a scripted interpreter. KIRVA_SCRIPTED_PLAYER
// picks the script: "cooperative" stops when asked, "ignore" never stops,
// "handover" hands "abc" to the engine, then, after the next URL, "abc<nodes/>";
// "handover-file" hands over the text of the file KIRVA_SCRIPTED_HANDOVER.
// KIRVA_SCRIPTED_SECOND_MS shortens the seconds of Stop.
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlayerServer.h"
#include "platform/core/TextConv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace dralcet;
using kirva::kernel::Event;
using kirva::kernel::MessageParam;

int main(int argc, char** argv)
{
    const char* mode = std::getenv("KIRVA_SCRIPTED_PLAYER");
    const std::string script = mode ? mode : "cooperative";
    if (const char* second = std::getenv("KIRVA_SCRIPTED_SECOND_MS"))
        Waits().secondMs = static_cast<DWORD>(std::atoi(second));
    SetInterpreterPort([script](PlaybackThreadInfo& info) {
        if (script == "ignore") {
            Event never(true);
            never.Wait(INFINITE);
        } else if (script == "handover-file") {
            const char* file = std::getenv("KIRVA_SCRIPTED_HANDOVER");
            std::ifstream in(file ? file : "");
            std::stringstream text;
            text << in.rdbuf();
            Event next(false);
            kirva::kernel::PostThreadMessage(info.workerThreadId,
                                             {WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0,
                                              kirva::AnsiToWide(text.str()), {}});
            kirva::kernel::WaitSet nextOrStop;
            nextOrStop.Add(next);
            nextOrStop.Add(info.stopEvent);
            nextOrStop.Wait(false, INFINITE);
        } else if (script == "handover") {
            Event next(false);
            kirva::kernel::PostThreadMessage(info.workerThreadId,
                                             {WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0, L"abc", {}});
            next.Wait(INFINITE);
            kirva::kernel::PostThreadMessage(
                info.workerThreadId,
                {WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0, L"abc<nodes/>", {}});
        }
        info.stopEvent.Wait(INFINITE);
    });
    return PlayerServerMain(argc, argv);
}
