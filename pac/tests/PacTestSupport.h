// Shared pieces of the proxy library's tests: a fake name service (a few
// pinned names, nothing is ever looked up outside), and a fixture with a
// fresh registry and Mozilla profiles folder, an injected script address,
// short script limits and the library's process state dropped after each test.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "pac/JSProxyWrap.h"
#include "pac/PacHostCallbacks.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pac_test {

// Pinned names and their addresses; "oom.test" answers as if memory ran out.
inline std::map<std::string, std::string> g_names = {
    {"pac-proxy.test", "10.1.2.3"}, {"pachost", "10.9.9.9"}, {"wpad.corp.test", "127.0.0.1"}};
inline std::mutex g_askedLock;
inline std::vector<std::string> g_asked;  // names looked up without the numeric flag
inline bool g_hostNameFails = false;

inline int FakeGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(node, service, &numeric, result) == 0)
        return 0;
    if (hints->ai_flags & AI_NUMERICHOST)
        return EAI_NONAME;
    {
        std::lock_guard lock(g_askedLock);
        g_asked.push_back(node);
    }
    if (std::strcmp(node, "oom.test") == 0)
        return EAI_MEMORY;
    const auto found = g_names.find(node);
    if (found == g_names.end())
        return EAI_NONAME;
    return ::getaddrinfo(found->second.c_str(), service, &numeric, result);
}

inline int FakeGetHostName(char* name, std::size_t length)
{
    if (g_hostNameFails)
        return -1;
    std::strncpy(name, "pachost", length);
    return 0;
}

inline void UseFakeNames()
{
    kirva::pac::SetNameService({FakeGetAddrInfo, FakeGetHostName});
    g_hostNameFails = false;
    std::lock_guard lock(g_askedLock);
    g_asked.clear();
}

inline std::vector<std::string> AskedNames()
{
    std::lock_guard lock(g_askedLock);
    return g_asked;
}

constexpr const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

inline void SetInternetSettings(DWORD proxyEnable, const CStdStr& server, const CStdStr& bypass = L"")
{
    CRegistry key(kInternetSettings, kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.Open());
    key.setDword(L"ProxyEnable", proxyEnable);
    key.setString(L"ProxyServer", server);
    key.setString(L"ProxyOverride", bypass);
}

class PacTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKirvaRunTime::StartRuntime(L"KirvaPacTest", L"desktop");
        m_profiles = std::filesystem::path(m_home.path()) / "mozilla";
        std::filesystem::create_directories(m_profiles);
        ::setenv("KIRVA_MOZILLA_PROFILES", m_profiles.c_str(), 1);
        UseFakeNames();
        kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), 4u << 20});
        kirva::pac::SetDiscovery([this](std::string& url, DWORD& error) {
            ++m_discoveries;
            if (m_scriptUrl.empty()) {
                error = 12180;
                return false;
            }
            url = m_scriptUrl;
            return true;
        });
    }
    void TearDown() override
    {
        kirva::pac::UnloadPac();
        kirva::pac::SetDiscovery({});
        kirva::pac::SetScriptLimits({});
        kirva::pac::SetNameService(kirva::pac::SystemNameService());
        ::unsetenv("KIRVA_MOZILLA_PROFILES");
        CKirvaRunTime::StopRuntime();
    }

    // The script the test server hands out as /wpad.dat, found by discovery.
    void ServeScript(const std::string& script)
    {
        m_server.handle("/wpad.dat", [script](const kirva::testing::HttpRequest&) {
            return kirva::testing::HttpResponse::text(200, script, "application/x-ns-proxy-autoconfig");
        });
        m_scriptUrl = m_server.url("/wpad.dat");
    }
    // A profile folder with a prefs.js.
    void WriteProfile(const std::string& folder, const std::string& prefs)
    {
        std::filesystem::create_directories(m_profiles / folder);
        std::ofstream(m_profiles / folder / "prefs.js", std::ios::binary) << prefs;
    }

    kirva::testing::TempHome m_home;
    kirva::testing::LogCapture m_log;
    kirva::testing::HttpTestServer m_server;
    std::filesystem::path m_profiles;
    std::string m_scriptUrl;
    std::atomic<int> m_discoveries{0};
};

}  // namespace pac_test
