// What the tests that act as a client of a player server share: adopting the
// detached servers, the calls' limits, the registration and the sink.
#pragma once

#include "PlayerTestSupport.h"

#include "platform/com/Com.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>

namespace player_test {

// Servers are started detached; this process adopts them so it can wait for
// them. Calls and activations give up after 10 s.
inline void BecomeServerClient()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    kirva::com::SetCallTimeout(std::chrono::seconds(10));
    kirva::com::SetActivationTimeout(std::chrono::seconds(10));
}

// The server program registers its classes.
inline void RegisterServer(const char* program)
{
    ASSERT_EQ(kirva::testing::ExitWithin(kirva::testing::Spawn({program, "-RegServer"}), std::chrono::seconds(60)), 0);
}

// The player server activated by its version-independent ProgID, as clients do.
inline void ActivateByProgId(kirva::com::ComPtr<IKIRVAScriptable>& player)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"PlayBackLS.PlayBackMain_vt", &clsid), S_OK);
    ASSERT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_ALL, player), S_OK);
}

// A new sink advised to the player's events through its connection point;
// the point and the cookie are kept for an unadvise.
inline void AdviseNewSink(IKIRVAScriptable& player, kirva::com::ComPtr<Sink>& sink,
                          kirva::com::ComPtr<IConnectionPoint>& point, DWORD& cookie)
{
    kirva::com::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(player.QueryInterface(IConnectionPointContainer::iid, container.putVoid()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
    sink = kirva::com::MakeComObject<Sink>();
    cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKIRVAScriptableSink*>(sink.get()), &cookie), S_OK);
}
inline void AdviseNewSink(IKIRVAScriptable& player, kirva::com::ComPtr<Sink>& sink)
{
    kirva::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    AdviseNewSink(player, sink, point, cookie);
}

}  // namespace player_test
