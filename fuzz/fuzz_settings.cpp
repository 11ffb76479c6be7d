// A scan's settings document: read into the startup parameters and written
// back.
#include "common/startup/StartupParms2.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CStartupParms2 parameters;
    parameters.readText(kirva::fuzz::Text(data, size));
    CStdStr text;
    parameters.writeText(text);
    return 0;
}
