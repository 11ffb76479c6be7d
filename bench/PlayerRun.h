// A package played to its end by the player's object in this process (the
// object of KirvaScriptTask), as the benchmarks of the player's steps run it.
#pragma once

#include "dralcet/player/PlayBackMain.h"
#include "platform/core/TextConv.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace bench {

// The result log; nothing when the run did not end within `limit`.
inline std::optional<std::string> PlayPackage(const std::wstring& package,
                                              std::chrono::seconds limit = std::chrono::seconds(30))
{
    auto player = kirva::com::MakeComObject<dralcet::CPlayBackMain>();
    player->FinalConstruct();
    VARIANT_BOOL ok = VARIANT_FALSE;
    player->Start(package, 0, &ok);
    LONG status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (status != 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        player->GetStatus(&status);
    }
    BSTR results;
    player->GetResults(&results);
    if (status != 3)
        return std::nullopt;
    return kirva::WideToUtf8(results);
}

}  // namespace bench
