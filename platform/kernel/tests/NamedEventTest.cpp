// The named auto-reset event: what a second process's handle sets reaches the
// waiter once, a set that nobody waited for is cleared by the next creator.
#include "platform/kernel/NamedEvent.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using kirva::kernel::NamedEvent;

namespace {

std::wstring UniqueName(const wchar_t* base) { return base + std::to_wstring(::getpid()); }

TEST(NamedEvent, ASetFromAnotherHandleReleasesOneWaitOnly)
{
    const std::wstring name = UniqueName(L"EVENTTEST");
    auto event = NamedEvent::CreateAutoReset(name);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Wait(0), WAIT_TIMEOUT);
    auto other = NamedEvent::Open(name);
    ASSERT_TRUE(other);
    other->Set();
    other->Set();  // already set: still one
    EXPECT_EQ(event->Wait(1000), WAIT_OBJECT_0);
    EXPECT_EQ(event->Wait(0), WAIT_TIMEOUT);
}

TEST(NamedEvent, AChildProcessSetsIt)
{
    const std::wstring name = UniqueName(L"EVENTCHILD");
    auto event = NamedEvent::CreateAutoReset(name);
    ASSERT_TRUE(event);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto theirs = NamedEvent::Open(name);
        if (theirs)
            theirs->Set();
        ::_exit(theirs ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(event->Wait(1000), WAIT_OBJECT_0);
}

TEST(NamedEvent, CreatingClearsASetLeftFromEarlier)
{
    const std::wstring name = UniqueName(L"EVENTSTALE");
    auto first = NamedEvent::CreateAutoReset(name);
    ASSERT_TRUE(first);
    first->Set();
    auto second = NamedEvent::CreateAutoReset(name);  // opens the same one
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(first->Wait(0), WAIT_TIMEOUT);
}

TEST(NamedEvent, OpenFindsNothingBeforeItIsCreated)
{
    EXPECT_FALSE(NamedEvent::Open(UniqueName(L"EVENTNONE")));
}

}  // namespace
