#include "common/crypt/CAppCookie.h"

#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <keyutils.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test uses a cookie name of its own and removes the key afterwards, so
// tests may run at once in the same user's keyring.
class AppCookie : public ::testing::Test
{
protected:
    AppCookie()
    {
        static int serial = 0;
        m_name = L"kirva-test-cookie-" + std::to_wstring(::getpid()) + L"-" + std::to_wstring(++serial);
    }
    ~AppCookie() override
    {
        const key_serial_t key = findKey();
        if (key >= 0)
            keyctl_invalidate(key);
    }
    key_serial_t findKey() const
    {
        return keyctl_search(KEY_SPEC_USER_KEYRING, "user", kirva::WideToUtf8(m_name).c_str(), 0);
    }
    std::string storedBytes() const
    {
        void* data = nullptr;
        const long size = keyctl_read_alloc(findKey(), &data);
        std::string bytes(static_cast<const char*>(data), size < 0 ? 0 : static_cast<std::size_t>(size));
        std::free(data);
        return bytes;
    }
    CStdStr m_name;
};

using Record = std::array<char, 16>;
const Record kRecord = {'l', 'o', 'g', 'i', 'n', 0, 's', 'e', 'c', 'r', 'e', 't', 1, 2, 3, 4};

}  // namespace

TEST_F(AppCookie, NeverWrittenCookieReadsFalseAndCreatesNothing)
{
    Record record{};
    EXPECT_FALSE(CAppCookie(m_name, sizeof record, true).read(record.data()));
    EXPECT_LT(findKey(), 0);
}

TEST_F(AppCookie, RoundTripsInBothLayoutsAndOnlyTheOwnerMayRead)
{
    for (const bool encrypted : {true, false}) {
        CAppCookie cookie(m_name, sizeof(Record), encrypted);
        ASSERT_TRUE(cookie.write(kRecord.data()));
        Record back{};
        ASSERT_TRUE(cookie.read(back.data()));
        EXPECT_EQ(back, kRecord);

        const std::string stored = storedBytes();
        const std::string image(kRecord.begin(), kRecord.end());
        EXPECT_EQ(stored, encrypted ? std::string("\x10\0\0\0", 4) + image : image);

        char* description = nullptr;
        ASSERT_GE(keyctl_describe_alloc(findKey(), &description), 0);
        // "type;uid;gid;perm;name": group and other bits of perm are zero.
        const std::string text(description);
        std::free(description);
        const unsigned long perm = std::stoul(text.substr(text.rfind(';', text.rfind(';') - 1) + 1), nullptr, 16);
        EXPECT_EQ(perm & 0xFFFFu, 0u) << text;
    }
}

TEST_F(AppCookie, ShortOrDamagedRecordIsRefused)
{
    ASSERT_TRUE(CAppCookie(m_name, 8, true).write(kRecord.data()));
    Record back{};
    EXPECT_FALSE(CAppCookie(m_name, sizeof back, true).read(back.data()));

    // A length that claims more than the key holds.
    const std::string damaged = std::string("\xff\0\0\0", 4) + std::string(sizeof back, 'x');
    ASSERT_GE(add_key("user", kirva::WideToUtf8(m_name).c_str(), damaged.data(), damaged.size(), KEY_SPEC_USER_KEYRING), 0);
    EXPECT_FALSE(CAppCookie(m_name, sizeof back, true).read(back.data()));
    EXPECT_EQ(back, Record{});
}

TEST_F(AppCookie, RecordOutlivesTheProcessThatWroteIt)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(CAppCookie(m_name, sizeof(Record), true).write(kRecord.data()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Record back{};
    ASSERT_TRUE(CAppCookie(m_name, sizeof back, true).read(back.data()));
    EXPECT_EQ(back, kRecord);
}
