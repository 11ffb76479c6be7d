// The report generator's older settings archives ("KIRVA PARM 2.0.0n", kept
// in old site maps) at both site-map versions that store them differently:
// loaded, written as the version-1 XML and archived again. The first byte
// picks the site-map version.
#include "fuzz/FuzzSupport.h"
#include "reporter/StartupParms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    CStartupParms::SetSiteMapVersion(data[0] & 1 ? 7 : 6);
    CArchive in(kirva::fuzz::Bytes(data + 1, size - 1));
    CStartupParms parms;
    parms.Serialize(in);
    CStdStr text;
    parms.WriteText(text);
    CArchive out;
    parms.Serialize(out);
    CStartupParms::SetSiteMapVersion(0);
    return 0;
}
