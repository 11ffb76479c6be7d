#include "common/db/ConnString.h"
#include "common/db/PostgresDriver.h"
#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using kirva::testing::TempHome;

CStdStr Expected(const wchar_t* machine, const wchar_t* catalog)
{
    return kirva::fmt::Wide(CConnString::kIntegratedTemplate, machine, catalog);
}

struct RegistryCase
{
    const char* name;
    void (*set)(CRegistry& key);
    CStdStr machine;
    CStdStr catalog;
};

TEST(ConnString, RegistrySettingsAndTheirLimits)
{
    const std::wstring longName(300, L'm');
    const std::wstring longest(255, L'm');
    const RegistryCase cases[] = {
        {"no key", nullptr, L"localhost", L"NVXCentral"},
        {"both given",
            [](CRegistry& k) {
                k.setString(L"DbMachineIP", L"db7");
                k.setString(L"DbCatalogName", L"Scans");
            },
            L"db7", L"Scans"},
        {"machine as DWORD", [](CRegistry& k) { k.setDword(L"DbMachineIP", 7); }, L"localhost", L"NVXCentral"},
        {"machine of 300 characters", [](CRegistry& k) { k.setString(L"DbMachineIP", std::wstring(300, L'm')); },
            L"localhost", L"NVXCentral"},
        {"machine of 255 characters", [](CRegistry& k) { k.setString(L"DbMachineIP", std::wstring(255, L'm')); },
            CStdStr(longest), L"NVXCentral"},
        {"multi-string: first counts",
            [](CRegistry& k) {
                k.setMultiString(L"DbCatalogName", {L"First", L"Second"});
            },
            L"localhost", L"First"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.set) {
            CRegistry key(kvtdb::kDefaultConnectionKey);
            c.set(key);
        }
        CConnString cs(true);
        EXPECT_EQ(cs.getConnectionString(), Expected(c.machine.c_str(), c.catalog.c_str()));
        EXPECT_EQ(cs.machine(), c.machine);
        EXPECT_EQ(cs.catalog(), c.catalog);
        EXPECT_EQ(cs.backEnd(), kvtdb::DbBackEnd::Sqlite);
    }
}

TEST(ConnString, NoKeyReadsLocalhostAndNvxCentral)
{
    TempHome home;
    CConnString cs(true);
    EXPECT_NE(cs.getConnectionString().find(L"Data Source=localhost;Initial Catalog=NVXCentral"), std::wstring::npos);
    EXPECT_NE(cs.connectionString().find(L"Integrated Security=SSPI"), std::wstring::npos);
}

TEST(ConnString, OtherKeyAndBackEndChoice)
{
    TempHome home;
    CRegistry key(L"Software\\Other");
    key.setString(L"DbCatalogName", L"Elsewhere");
    key.setString(L"DbBackEnd", L"postgresql");
    key.setDword(L"DbPort", 5433);
    CConnString cs(L"Software\\Other");
    cs.readSettings();
    EXPECT_EQ(cs.catalog(), L"Elsewhere");
    EXPECT_EQ(cs.backEnd(), kvtdb::DbBackEnd::Postgres);
    EXPECT_EQ(cs.connectParams().port, L"5433");
}

// A login the tests hand to the layer as the application cookie would.
DbLogin g_cookie;
bool g_cookieWritten = false;

struct FakeCookie
{
    FakeCookie(const std::wstring& user, const std::wstring& password)
    {
        g_cookie = DbLogin{};
        g_cookie.present = 1;
        kvtdb::SetLoginText(g_cookie.userName, user);
        kvtdb::SetLoginText(g_cookie.password, password);
        kvtdb::LoginStore store;
        store.readCookie = [](DbLogin& l) {
            l = g_cookie;
            return true;
        };
        store.writeCookie = [](const DbLogin&) { g_cookieWritten = true; };
        kvtdb::SetLoginStore(store);
    }
    ~FakeCookie() { kvtdb::SetLoginStore(kvtdb::DefaultLoginStore()); }
};

TEST(ConnString, LoginValuesNeverChangeTheConnectionText)
{
    struct Case
    {
        std::wstring password;
        std::wstring inText;  // how the value stands in the text
    } cases[] = {
        {L"p%s%d", L";Pwd=p%s%d"},
        {L"a;Provider=Evil", L";Pwd=\"a;Provider=Evil\""},
        {L"say \"hi\"", L";Pwd=\"say \"\"hi\"\"\""},
        {L"it's'; DROP TABLE Preferences; --", L";Pwd=\"it's'; DROP TABLE Preferences; --\""},
    };
    for (const auto& c : cases) {
        TempHome home;
        FakeCookie cookie(L"scanner", c.password);
        g_cookieWritten = false;
        CConnString cs;
        const CStdStr& text = cs.getConnectionString();
        EXPECT_EQ(text.find(L"Integrated Security"), std::wstring::npos);
        EXPECT_TRUE(text.ends_with(L";Uid=scanner" + c.inText)) << kirva::WideToUtf8(text);
        EXPECT_EQ(text.find(L"Provider=SQLOLEDB.1;"), 0u);
        EXPECT_FALSE(g_cookieWritten);  // a cookie was read, so none is written
        // The driver gets the values themselves, apart from any text.
        const auto params = cs.connectParams();
        EXPECT_EQ(params.user, L"scanner");
        EXPECT_EQ(params.password, c.password);
        const auto pairs = kvtdb::PostgresConnectPairs(params);
        EXPECT_NE(std::find(pairs.begin(), pairs.end(),
                      std::pair<std::string, std::string>("password", kirva::WideToUtf8(c.password))),
            pairs.end());
    }
}

TEST(ConnString, LoginTextsKeepAtMost63Characters)
{
    TempHome home;
    FakeCookie cookie(std::wstring(80, L'u'), L"pw");
    CConnString cs;
    cs.readSettings();
    EXPECT_EQ(cs.connectParams().user, std::wstring(63, L'u'));
}

TEST(ConnString, RegistryLoginModeUsesProtectedValues)
{
    TempHome home;
    kvtdb::SetRegistryLoginMode(true);
    CRegistry key((CStdStr(kvtdb::kDefaultConnectionKey) + L"\\ASPNET_SETREG").c_str());
    std::vector<BYTE> user, password;
    ASSERT_TRUE(kvtdb::ProtectRegistryValue(std::wstring(80, L'r'), user));
    ASSERT_TRUE(kvtdb::ProtectRegistryValue(L"s;e'c%s", password));
    const std::string clear = kirva::WideToUtf16LE(L"s;e'c%s");
    EXPECT_NE(std::string(password.begin(), password.end()), clear) << "a protected value is not the clear text";
    key.setBinary(L"userName", user);
    key.setBinary(L"password", password);
    CConnString cs;
    cs.readSettings();
    kvtdb::SetRegistryLoginMode(false);
    EXPECT_EQ(cs.connectParams().user, std::wstring(63, L'r'));
    EXPECT_EQ(cs.connectParams().password, L"s;e'c%s");
}

TEST(ConnString, WithoutAStoredLoginTheAccountLogsIn)
{
    TempHome home;
    kvtdb::SetLoginStore({});
    CConnString cs;
    cs.readSettings();
    kvtdb::SetLoginStore(kvtdb::DefaultLoginStore());
    EXPECT_EQ(cs.login().present, 0u);
    EXPECT_TRUE(cs.connectParams().user.empty());
}

TEST(PostgresSql, ParametersOutsideQuotesAndComments)
{
    EXPECT_EQ(kvtdb::PostgresSql("SELECT ? , '?''?' , \"a?\" -- ?\n, ?"), "SELECT $1 , '?''?' , \"a?\" -- ?\n, $2");
}

}  // namespace
