// The program KirvaScriptTask: "RegServer" / "UnregServer" write and remove
// its registration; otherwise it serves PlayBackMain until its last object
// and lock are gone.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

namespace dralcet {

HRESULT RegisterPlayerServer(const std::wstring& executablePath);
HRESULT UnregisterPlayerServer();
// The player's version, compiled in (every version the logs name).
std::wstring PlayerVersion();
int PlayerServerMain(int argc, char** argv);

}  // namespace dralcet
