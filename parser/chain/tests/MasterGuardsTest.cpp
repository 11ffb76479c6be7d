#include "parser/chain/MasterGuards.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/webio/WebIO.h"
#include "platform/com/ComObject.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::com::ComObject;
using kirva::com::NoLateBinding;

namespace {

struct PlayerLog
{
    std::vector<BSTR> urls;
    bool playerGone = false;
    bool scriptableGone = false;
};

class FakePlayer final : public ComObject<NoLateBinding<IPlayBackMain>>
{
public:
    explicit FakePlayer(PlayerLog& log) : m_log(log) {}
    ~FakePlayer() override { m_log.playerGone = true; }
    HRESULT RunScript(const BSTR&, const BSTR&, LONG) override { return E_NOTIMPL; }
    HRESULT RunScriptForUrl(const BSTR& url) override
    {
        m_log.urls.push_back(url);
        return S_OK;
    }

private:
    PlayerLog& m_log;
};

class FakeScriptable final : public ComObject<NoLateBinding<IKIRVAScriptable>>
{
public:
    explicit FakeScriptable(PlayerLog& log) : m_log(log) {}
    ~FakeScriptable() override { m_log.scriptableGone = true; }
    HRESULT Start(const BSTR&, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Stop(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Pause(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Resume(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetResults(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStatus(LONG*) override { return E_NOTIMPL; }
    HRESULT GetReturnCode(LONG*) override { return E_NOTIMPL; }
    HRESULT Terminate() override { return E_NOTIMPL; }
    HRESULT Detach() override { return E_NOTIMPL; }

private:
    PlayerLog& m_log;
};

}  // namespace

TEST(PlaybackScriptGuardTest, EndsTheSessionAndReleasesWhatIsHeld)
{
    struct Case
    {
        bool player, scriptable;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        PlayerLog log;
        ScriptPlayerReferences references;
        if (c.player)
            references.m_pPlayBackMain = new FakePlayer(log);
        if (c.scriptable)
            references.m_pScriptable = new FakeScriptable(log);
        { PlaybackScriptGuard guard(references); }
        EXPECT_EQ(log.urls, c.player ? std::vector<BSTR>{L""} : std::vector<BSTR>{});
        EXPECT_EQ(log.playerGone, c.player);
        EXPECT_EQ(log.scriptableGone, c.scriptable);
        EXPECT_FALSE(references.m_pPlayBackMain);
        EXPECT_FALSE(references.m_pScriptable);
    }
}

TEST(WebIOGuardTest, OpensTheSessionAndClosesItAtItsEnd)
{
    for (const bool openBefore : {false, true}) {
        if (openBefore) {
            ASSERT_TRUE(CWebIO::init(CWebIOSettings{}, 1000, 1000, 1000, 1));
        }
        bool ok = false;
        {
            WebIOGuard guard(CWebIOSettings{}, ok);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(CWebIO::isInitialised());
        }
        EXPECT_FALSE(CWebIO::isInitialised());
    }
}

TEST(ThreadNameGuardTest, NamesTheThreadForItsScope)
{
    const DWORD me = CurrentThreadId();
    {
        ThreadNameGuard guard(L"Master");
        EXPECT_EQ(CKirvaRunTime::GetThreadName(me), L"Master");
    }
    EXPECT_EQ(CKirvaRunTime::GetThreadName(me), L"");
}

TEST(MasterEventsTest, FireEventForwardsToTheCallbackOrGivesZero)
{
    MasterEvents events;
    for (const LONG id : {2, 3, 27})
        EXPECT_EQ(events.fireEvent(id, L"Starting scan"), 0);
    struct Seen
    {
        LONG id = 0;
        std::wstring text;
    } seen;
    events.setEventCallback(
        [](LONG id, const wchar_t* text, void* context) -> LONG {
            auto* s = static_cast<Seen*>(context);
            s->id = id;
            s->text = text;
            return 42;
        },
        &seen);
    EXPECT_EQ(events.fireEvent(26, L"1,2,3"), 42);
    EXPECT_EQ(seen.id, 26);
    EXPECT_EQ(seen.text, L"1,2,3");
}

TEST(MasterEventsTest, OnlyOutOfMemorySetsTheEventAndOnlyWhileTheControllerLives)
{
    const HeapErrorRecord one{1}, two{2}, three{3};
    EXPECT_EQ(MasterEvents::HeapErrorHandler(&two), 0);  // no controller yet: nothing to set
    {
        MasterEvents events;
        EXPECT_EQ(MasterEvents::HeapErrorHandler(&one), 0);
        EXPECT_EQ(MasterEvents::HeapErrorHandler(&three), 0);
        EXPECT_FALSE(events.outOfMemoryEvent().IsSet());
        EXPECT_EQ(MasterEvents::HeapErrorHandler(&two), 0);
        EXPECT_TRUE(events.outOfMemoryEvent().IsSet());
        EXPECT_EQ(MasterEvents::HeapErrorHandler(&two), 0);
        EXPECT_TRUE(events.outOfMemoryEvent().IsSet());
    }
    // The controller gone, its event is no longer reachable.
    EXPECT_EQ(MasterEvents::HeapErrorHandler(&two), 0);
}

TEST(MasterEventsTest, FailedAllocationSetsTheEventAndStillFails)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator ends the process instead";
#endif
    MasterEvents events;
    volatile std::size_t huge = static_cast<std::size_t>(-1) / 4;
    static char* volatile kept = nullptr;
    EXPECT_THROW(kept = new char[huge], std::bad_alloc);
    delete[] kept;
    EXPECT_TRUE(events.outOfMemoryEvent().IsSet());
}
