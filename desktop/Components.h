// The program's neighbours reached through the object runtime: the engine
// server, the scanner adaptor, the report generator, the XML report
// transformer, the scan-parameters editor, and the script player's server with
// the package parser it creates, and the FTP module. `KIRVAVantrel701 --register-components` registers, for the
// current user, each class that is not registered yet, from the file the
// program was built with.
#pragma once

#include <string>
#include <vector>

namespace kirva::desktop {

struct Component
{
    const wchar_t* progId;
    std::string file;      // the library, or the server program
    bool localServer;      // a program that registers itself with -RegServer
};

// True when every component's class is registered (or could be registered).
bool RegisterMissingComponents(const std::vector<Component>& components);

}  // namespace kirva::desktop
