// Tests of the document on the real adaptor library and the real engine
// server, both registered in the test's own registry.
#pragma once

#include "desktop/AdaptorScanner.h"
#include "desktop/VantrelDoc.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "DesktopTestSupport.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kirva::desktop::testing {

// The example settings with the site and the reports' folder filled in.
inline void WriteExampleSettings(const std::string& site, const std::string& reports, const std::string& path)
{
    std::ifstream in(KIRVA_EXAMPLE_SETTINGS);
    std::string text(std::istreambuf_iterator<char>(in), {});
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@SITE@", site}, std::pair<std::string, std::string>{"@OUT@", reports}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    std::ofstream(path) << text;
}

#ifdef KIRVA_VANTREL_EXE
// The example site copied to `site` and scanned by the real program (its
// settings and map in the folder above); the site map's path, which the
// caller checks for.
inline std::string ScanExampleSite(const std::string& site)
{
    const std::string home = std::filesystem::path(site).parent_path().string();
    std::filesystem::copy(KIRVA_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    EXPECT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    const std::string settings = home + "/copy.xprm";
    WriteExampleSettings(site, home + "/reports", settings);
    const std::string map = home + "/site.xkvt";
    kirva::testing::WaitForExit(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map}),
                                std::chrono::seconds(120));
    return map;
}
#endif

class RealEngineTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        kirva::com::SetCallTimeout(std::chrono::seconds(10));
        kirva::com::SetActivationTimeout(std::chrono::seconds(10));
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY), S_OK);
    }
    void TearDown() override
    {
        CoUninitialize();
        DesktopTest::TearDown();
    }
    // A hidden document on the real engine with a site map open (the engine's
    // answer delivered), its status and URIs read.
    void OpenMap(KVTLDoc& doc, const std::string& map, bool setUpEngine = true)
    {
        if (setUpEngine) {
            ASSERT_TRUE(doc.SetupScanner());
        }
        doc.SetNoGui(true);
        ASSERT_TRUE(doc.OpenSiteMap(map));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto opened = [&] {
            return std::any_of(poster.queue.begin(), poster.queue.end(), [](const auto& m) { return m.id == 1139; });
        };
        while (!opened() && std::chrono::steady_clock::now() < until) {
            doc.DeliverEngineEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(opened());
        doc.UpdateScanStatus();
        ASSERT_TRUE(doc.HasSiteMap()) << doc.ScanStatus();
        doc.GetURIs();
    }
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    AdaptorScannerFactory adaptors;
};

}  // namespace kirva::desktop::testing
