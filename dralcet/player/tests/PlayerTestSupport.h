// What the player's tests share: a sink that records the event records it
// gets, and a wait for a condition that gives up after 10 s.
#pragma once

#include "platform/core/TextConv.h"
#include "scanner/EngineInterfaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace player_test {

class Sink final : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptableSink>>
{
public:
    HRESULT OnEvent(const BSTR& record) override
    {
        std::lock_guard guard(m_lock);
        m_records.push_back(record);
        return S_OK;
    }
    std::vector<std::wstring> records()
    {
        std::lock_guard guard(m_lock);
        return m_records;
    }

private:
    std::mutex m_lock;
    std::vector<std::wstring> m_records;
};

// A new player object with a new sink advised to it.
template <class Player>
void MakeAdvisedPlayer(kirva::com::ComPtr<Player>& player, kirva::com::ComPtr<Sink>& sink)
{
    player.reset();
    player = kirva::com::MakeComObject<Player>();
    ASSERT_EQ(player->FinalConstruct(), S_OK);
    sink = kirva::com::MakeComObject<Sink>();
    kirva::com::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(player->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKIRVAScriptableSink*>(sink.get()), &cookie), S_OK);
}

// True when one of the sink's records carries the text.
inline bool Fed(Sink& sink, const std::wstring& text)
{
    for (const std::wstring& record : sink.records())
        if (record.find(L"<D>" + text + L"</D>") != std::wstring::npos)
            return true;
    return false;
}

template <class F>
bool Eventually(F condition);

// Starts the package on the player and waits for the run's end (status 3);
// the return code, or -2 when the run does not end.
inline LONG PlayToEnd(IKIRVAScriptable& player, const std::wstring& package, LONG task)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (player.Start(package, task, &ok) != S_OK)
        return -1;
    if (!Eventually([&] {
            LONG status = 0;
            return player.GetStatus(&status) == S_OK && status == 3;
        }))
        return -2;  // the run never ended
    LONG code = -1;
    player.GetReturnCode(&code);
    return code;
}

// What GetResults answers, in UTF-8 (empty when it fails).
inline std::string ResultsOf(IKIRVAScriptable& player)
{
    BSTR results;
    return player.GetResults(&results) == S_OK ? kirva::WideToUtf8(results) : std::string();
}

// Generous: a browser started afresh on a loaded machine takes seconds, and
// a condition that holds returns at once.
template <class F>
bool Eventually(F condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace player_test
