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
    out.site = std::string(std::getenv("KIRVA_HOME")) + "/site";
    out.map = ScanExampleSite(out.site);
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
