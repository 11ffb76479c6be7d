// The document against the real adaptor library and the real engine server,
// both registered in the test's own registry.
#ifdef KIRVA_ADAPTOR_LIBRARY
#include "adaptor/AdaptorInterfaces.h"
#include "desktop/AdaptorScanner.h"
#include "desktop/VantrelDoc.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "DesktopTestSupport.h"

#include <sys/prctl.h>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;

class RealAdaptorTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        kirva::com::SetCallTimeout(10s);
        kirva::com::SetActivationTimeout(10s);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY), S_OK);
    }
    void TearDown() override
    {
        CoUninitialize();
        DesktopTest::TearDown();
    }
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    AdaptorScannerFactory adaptors;
};

TEST_F(RealAdaptorTest, ConnectsReadsTheStatusAndReleases)
{
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_TRUE(doc.SetupScanner());
    EXPECT_TRUE(doc.IsScannerConnected());
    doc.UpdateScanStatus();
    EXPECT_EQ(doc.ScanStatus(), kReadyToScan);
    EXPECT_TRUE(Logged(L"UpdateScanStatus(): kReadyToScan"));
    EXPECT_TRUE(doc.CloseScanner());
    EXPECT_FALSE(doc.IsScannerConnected());
    EXPECT_TRUE(Logged(L"Release done, triggering done event"));
    EXPECT_TRUE(exit.codes.empty());
}

TEST_F(RealAdaptorTest, ABusyEngineEndsTheProgram)
{
    // Another client's adaptor holds the engine.
    kirva::com::ComPtr<IRivOdarozu2> other;
    ASSERT_EQ(kirva::com::CreateInstance(adaptor_identity::kClassId, CLSCTX_INPROC_SERVER, other), S_OK);
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    EXPECT_FALSE(doc.SetupScanner());
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"Failed to setup scanning engine:\n"));
    EXPECT_EQ(exit.codes, std::vector<int>{1});
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(RealAdaptorTest, ASecondDocumentMeetsTheScanLock)
{
    KVTLDoc first(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_TRUE(first.SetupScanner());
    testing::RecordingExit ends;
    KVTLDoc second(DocumentPorts{&box, &ends, &poster, &adaptors});
    EXPECT_FALSE(second.SetupScanner());
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(ends.codes, std::vector<int>{1});
    EXPECT_TRUE(first.CloseScanner());
}

}  // namespace
}  // namespace kirva::desktop
#endif
