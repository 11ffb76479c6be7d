// Finding the script's address: the browser setting first, else the wpad
// names of the search domains (pinned names only).
#include "PacTestSupport.h"

#include "pac/PacDiscovery.h"

using namespace kirva::pac;
using pac_test::PacTest;

TEST_F(PacTest, ConfiguredScriptAddressWins)
{
    CRegistry key(pac_test::kInternetSettings, kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.Open());
    key.setString(L"AutoConfigURL", L"http://127.0.0.1:9/proxy.pac");
    std::string url;
    DWORD error = 0;
    EXPECT_TRUE(DetectAutoProxyUrl(url, error));
    EXPECT_EQ(url, "http://127.0.0.1:9/proxy.pac");
    EXPECT_TRUE(pac_test::AskedNames().empty());
}

TEST_F(PacTest, WpadNamesOfTheSearchDomains)
{
    EXPECT_EQ(DiscoverByDns({"lab.corp.test", "other.test"}), "http://wpad.corp.test/wpad.dat");
    EXPECT_EQ(pac_test::AskedNames(), (std::vector<std::string>{"wpad.lab.corp.test", "wpad.corp.test"}));

    pac_test::UseFakeNames();
    EXPECT_EQ(DiscoverByDns({"a.other.test", "test"}), "");
    // Never a wpad name directly below a top-level domain.
    EXPECT_EQ(pac_test::AskedNames(), (std::vector<std::string>{"wpad.a.other.test", "wpad.other.test"}));
}

TEST_F(PacTest, SearchDomainsOfTheResolverConfiguration)
{
    const std::string path = m_home.path() + "/resolv.conf";
    std::ofstream(path) << "# comment\nnameserver 127.0.0.53\ndomain corp.test.\nsearch lab.corp.test corp.test x.test\n";
    EXPECT_EQ(ReadSearchDomains(path), (std::vector<std::string>{"corp.test", "lab.corp.test", "x.test"}));
    EXPECT_TRUE(ReadSearchDomains(m_home.path() + "/missing").empty());
}
