#include "common/webio/CallTiming.h"

#include "common/runtime/kirvathreads.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each clock read returns the next scripted time.
std::vector<CCallTiming::Stamp> g_times;
std::size_t g_next = 0;
CCallTiming::Stamp Scripted()
{
    return g_times.at(g_next++);
}

// The lines printed for one name, up to the next name.
CStdStr SectionOf(const wchar_t* name)
{
    const CStdStr text = CCallTiming::statisticsText();
    const CStdStr heading = kirva::fmt::Wide(L"\nThread Calls-- TimeIn(s) Time/call    -- %s\n", name);
    auto at = text.find(heading);
    if (at == std::wstring::npos)
        return {};
    auto end = text.find(L"\nThread", at + heading.size());
    return text.substr(at + heading.size(), end == std::wstring::npos ? std::wstring::npos : end - at - heading.size());
}

class CallTimingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_next = 0;
        CCallTiming::setClock(&Scripted);
    }
    void TearDown() override { CCallTiming::setClock(nullptr); }
};

}  // namespace

TEST_F(CallTimingTest, OneThreadTwoCalls)
{
    g_times = {{10, 0}, {11, 500}, {20, 0}, {20, 500}};
    { CCallTiming a(L"op-one"); }
    { CCallTiming b(L"op-one"); }
    EXPECT_EQ(SectionOf(L"op-one"), kirva::fmt::Wide(L"%6d %7d %9.3f %9.3f\n", CurrentThreadId(), 2, 2.0, 1.0));
}

TEST_F(CallTimingTest, TwoThreadsGiveATotalLine)
{
    g_times = {{1, 0}, {2, 0}, {5, 0}, {8, 0}};
    { CCallTiming a(L"op-two"); }
    std::thread([] { CCallTiming b(L"op-two"); }).join();
    const CStdStr section = SectionOf(L"op-two");
    EXPECT_NE(section.find(L"total:       2     4.000     2.000\n"), std::wstring::npos) << kirva::WideToUtf8(section);
}

TEST_F(CallTimingTest, MillisecondsBorrowFromSeconds)
{
    g_times = {{10, 900}, {11, 100}};
    { CCallTiming a(L"op-three"); }
    EXPECT_NE(SectionOf(L"op-three").find(L"      1     0.200     0.200\n"), std::wstring::npos);
}

TEST_F(CallTimingTest, PrintOnEndWritesOneWarning)
{
    kirva::testing::LogCapture log;
    g_times = {{1, 0}, {1, 250}};
    { CCallTiming a(L"op-four", true); }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"-- op-four\n"));
}
