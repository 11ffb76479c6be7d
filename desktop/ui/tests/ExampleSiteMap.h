// The example site copied into the test's home and scanned by the real
// program into a site map, for tests on the real engine.
#pragma once
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ui/LenvixDialogs.h"
#include "RealEngineSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kirva::desktop::testing {

struct ExampleSiteMap
{
    std::string site;
    std::string map;
};

// Fails the test (fatally) when the program made no map.
inline void ScanExampleSiteCopy(ExampleSiteMap& out)
{
    using namespace std::chrono_literals;
    const std::string home = std::getenv("KIRVA_HOME");
    out.site = home + "/site";
    std::filesystem::copy(KIRVA_EXAMPLE_SITE, out.site, std::filesystem::copy_options::recursive);
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    const std::string settings = home + "/copy.xprm";
    WriteExampleSettings(out.site, home + "/reports", settings);
    out.map = home + "/site.xkvt";
    kirva::testing::WaitForExit(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + out.map}),
                                120s);
    ASSERT_TRUE(std::filesystem::exists(out.map));
}

// The example site's map on the real engine, with the real Lenvix window
// behind the document's ports.
class ExampleSiteTest : public RealEngineTest
{
protected:
    void SetUp() override
    {
        RealEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        OffscreenApplication();
        ScanExampleSiteCopy(example);
        if (HasFatalFailure())
            return;
        fileOps.lenvix = &lenvix;
        ports = DocumentPorts{&box, &exit, &poster, &adaptors};
        ports.fileOps = &fileOps;
    }
    ExampleSiteMap example;
    ui::QtLenvix lenvix{nullptr};
    FileOpsPorts fileOps;
    DocumentPorts ports;
};

}  // namespace kirva::desktop::testing
#endif
