// The host helpers' results: addresses as they stand, buffer sizes, pinned
// names, failures of the name service and of the local host name, net masks.
#include "PacTestSupport.h"

#include "pac/PacHostCallbacks.h"

using namespace kirva::pac;

namespace {

class HostCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override { pac_test::UseFakeNames(); }
    void TearDown() override { SetNameService(SystemNameService()); }
};

struct Resolved
{
    DWORD code;
    std::string text;
    DWORD size;
};

Resolved Resolve(const char* host, DWORD size, bool withBuffer = true)
{
    char buffer[256] = "untouched";
    const DWORD code = HelperFunctions().lpVtbl->ResolveHostName(host, withBuffer ? buffer : nullptr, &size);
    return {code, buffer, size};
}

}  // namespace

TEST_F(HostCallbacksTest, ResolveHostName)
{
    struct Case
    {
        const char* host;
        DWORD size;
        bool withBuffer;
        DWORD code;
        std::string text;
        DWORD sizeAfter;
    };
    const Case cases[] = {
        {"10.0.0.7", 64, true, 0, "10.0.0.7", 64},
        {"10.0.0.7", 9, true, 0, "10.0.0.7", 9},                       // room for the terminator
        {"10.0.0.7", 8, true, ERROR_INSUFFICIENT_BUFFER, "untouched", 9},  // exactly the text's length
        {"10.0.0.7", 64, false, ERROR_INSUFFICIENT_BUFFER, "untouched", 9},
        {"::1", 64, true, 0, "::1", 64},
        {"pac-proxy.test", 64, true, 0, "10.1.2.3", 64},
        {"pac-proxy.test", 4, true, 12007, "untouched", 4},            // the address does not fit
        {"nohost.test", 64, true, 12007, "untouched", 64},
        {"oom.test", 64, true, 12007, "untouched", 64},                // the second lookup's failure
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.size));
        const Resolved resolved = Resolve(c.host, c.size, c.withBuffer);
        EXPECT_EQ(resolved.code, c.code);
        EXPECT_EQ(resolved.text, c.text);
        EXPECT_EQ(resolved.size, c.sizeAfter);
    }
}

TEST_F(HostCallbacksTest, OutOfMemoryOnTheFirstLookupGivesEight)
{
    SetNameService({[](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_MEMORY; },
                    pac_test::FakeGetHostName});
    EXPECT_EQ(Resolve("10.0.0.7", 64).code, ERROR_NOT_ENOUGH_MEMORY);
    SetNameService({[](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_AGAIN; },
                    pac_test::FakeGetHostName});
    EXPECT_EQ(Resolve("10.0.0.7", 64).code, 12007u);
}

TEST_F(HostCallbacksTest, IsResolvableAndLocalAddress)
{
    const auto& helpers = *HelperFunctions().lpVtbl;
    EXPECT_TRUE(helpers.IsResolvable("pac-proxy.test"));
    EXPECT_TRUE(helpers.IsResolvable("127.0.0.1"));
    EXPECT_FALSE(helpers.IsResolvable("nohost.test"));

    char buffer[64] = {};
    DWORD size = sizeof buffer;
    EXPECT_EQ(helpers.GetIPAddress(buffer, &size), 0u);
    EXPECT_STREQ(buffer, "10.9.9.9");
    pac_test::g_hostNameFails = true;
    EXPECT_EQ(helpers.GetIPAddress(buffer, &size), 12004u);
}

TEST(IsInNet, Masks)
{
    struct Case
    {
        const char* address;
        const char* destination;
        const char* mask;
        bool inNet;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.0.0", "255.255.0.0", true},
        {"10.2.2.3", "10.1.0.0", "255.255.0.0", false},
        {"10.1.2.3", "10.1.2.0", "255.255.0.0", false},  // the destination is not masked
        {"192.168.1.1", "192.168.1.1", "255.255.255.255", true},
        {"192.168.1.1", "0.0.0.0", "0.0.0.0", true},
        {"not.an.address", "10.1.0.0", "255.255.0.0", false},
        {"10.1.2.3", "bad", "255.255.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInNet(c.address, c.destination, c.mask) != 0, c.inNet)
            << c.address << " " << c.destination << " " << c.mask;
}
