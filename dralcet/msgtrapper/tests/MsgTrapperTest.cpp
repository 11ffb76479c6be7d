// The trapper library loaded with a host of the test's: attach, enable and
// disable commands for windows it knows and does not know.
#include "dralcet/msgtrapper/MsgTrapper.h"

#include "platform/kernel/Event.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kirva::kernel::Event;

Event g_trapper{false};
Event g_bufferFree{false};
Event g_modeSeen{false};
std::mutex g_lock;
std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> g_children;
std::vector<std::pair<uint32_t, int>> g_modes;
// The trapper's waits for a command: one more means the last one was served.
std::atomic<int> g_trapperWaits{0};

const KirvaTrapperHost kHost{
    [](const char* name) -> void* {
        if (std::string(name) == kTrapperEventName)
            return &g_trapper;
        if (std::string(name) == kTrapperBufferFreeName)
            return &g_bufferFree;
        return nullptr;
    },
    [](void* event) { static_cast<Event*>(event)->Set(); },
    [](void* event, uint32_t ms) {
        if (event == &g_trapper)
            ++g_trapperWaits;
        return static_cast<Event*>(event)->Wait(ms) == WAIT_OBJECT_0 ? 0 : 1;
    },
    [](uint32_t main, void (*found)(uint32_t, const char*, void*), void* context) {
        std::vector<std::pair<uint32_t, std::string>> children;
        {
            std::lock_guard guard(g_lock);
            children = g_children[main];
        }
        for (const auto& [window, name] : children)
            found(window, name.c_str(), context);
    },
    [](uint32_t view, uint8_t mode) {
        {
            std::lock_guard guard(g_lock);
            g_modes.emplace_back(view, mode);
        }
        g_modeSeen.Set();
    }};

class MsgTrapper : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        library = ::dlopen(KIRVA_TRAPPER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        start = reinterpret_cast<decltype(start)>(::dlsym(library, "KirvaTrapperStart"));
        script = reinterpret_cast<decltype(script)>(::dlsym(library, "KirvaTrapperPageScript"));
        ASSERT_NE(start, nullptr);
        request = start(&kHost);
        ASSERT_NE(request, nullptr);
        for (int i = 0; i < 5000 && g_trapperWaits.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void SetUp() override
    {
        std::lock_guard guard(g_lock);
        g_modes.clear();
        g_modeSeen.Reset();
    }
    // Writes the request, sets the event and waits until the trapper served
    // it (commands are not queued: the next would overwrite it); an attach
    // must also have been answered.
    bool Send(uint32_t main, uint8_t command)
    {
        const int waits = g_trapperWaits.load();
        *request = MsgTrapperRequest{main, command, {}};
        g_trapper.Set();
        for (int i = 0; i < 5000 && g_trapperWaits.load() == waits; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return command != kTrapperAttach || g_bufferFree.Wait(2000) == WAIT_OBJECT_0;
    }
    std::vector<std::pair<uint32_t, int>> Modes(std::size_t count)
    {
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard guard(g_lock);
                if (g_modes.size() >= count)
                    return g_modes;
            }
            g_modeSeen.Wait(20);
        }
        std::lock_guard guard(g_lock);
        return g_modes;
    }

    static inline void* library = nullptr;
    static inline MsgTrapperRequest* (*start)(const KirvaTrapperHost*) = nullptr;
    static inline const char* (*script)(uint8_t) = nullptr;
    static inline MsgTrapperRequest* request = nullptr;
};

TEST_F(MsgTrapper, AnAttachFindsThePageViewAndBlocksItUntilTheFirstEnable)
{
    {
        std::lock_guard guard(g_lock);
        g_children[10] = {{11, "Shell Embedding"}, {12, kTrapperViewClass}};
    }
    ASSERT_TRUE(Send(10, kTrapperAttach));
    EXPECT_EQ(Modes(1), (std::vector<std::pair<uint32_t, int>>{{12, 0}}));
    Send(10, kTrapperDisable);
    Send(10, kTrapperEnable);
    EXPECT_EQ(Modes(3), (std::vector<std::pair<uint32_t, int>>{{12, 0}, {12, 2}, {12, 1}}));
    EXPECT_EQ(start(&kHost), request) << "one thread, one request block";
}

TEST_F(MsgTrapper, CommandsForAWindowNeverAttachedChangeNothing)
{
    Send(20, kTrapperEnable);
    Send(20, kTrapperDisable);
    Send(20, 7);  // no command
    EXPECT_TRUE(Modes(0).empty());
}

TEST_F(MsgTrapper, AWindowWithoutPageViewIsStillAnsweredAndNeverTrapped)
{
    ASSERT_TRUE(Send(30, kTrapperAttach));
    Send(30, kTrapperDisable);
    EXPECT_TRUE(Modes(0).empty());
}

TEST_F(MsgTrapper, TwoAttachesOfOneWindowMakeTwoRecordsAndCommandsGoToTheFirst)
{
    {
        std::lock_guard guard(g_lock);
        g_children[40] = {{41, kTrapperViewClass}};
    }
    ASSERT_TRUE(Send(40, kTrapperAttach));
    {
        std::lock_guard guard(g_lock);
        g_children[40] = {{42, kTrapperViewClass}};
    }
    ASSERT_TRUE(Send(40, kTrapperAttach));
    Send(40, kTrapperEnable);
    EXPECT_EQ(Modes(3), (std::vector<std::pair<uint32_t, int>>{{41, 0}, {42, 0}, {41, 1}}));
}

TEST_F(MsgTrapper, ThePageScriptStartsInTheModeAskedFor)
{
    const std::string blocked = script(2);
    EXPECT_NE(blocked.find("})(2);"), std::string::npos);
    EXPECT_NE(blocked.find("'mousedown','mouseup','click','dblclick','auxclick','contextmenu'"), std::string::npos);
    EXPECT_NE(std::string(script(1)).find("})(1);"), std::string::npos);
}

}  // namespace
