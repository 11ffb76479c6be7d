// The Proxy page: the global lock, and the default browser's proxy read from
// the registry stand-in, a profile folder or a Firefox profile found through
// the desktop's default-browser setting (a fake xdg-settings on the PATH).
#include "ListPagesSupport.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/Registry.h"
#include "common/transform/GZIo.h"
#include "xparam/ProxyPage.h"

#include <sys/stat.h>

namespace xparam::testing {
namespace {

using namespace proxy_id;
namespace reg = kirva::reg;

class ProxyPageTest : public XparamTest
{
protected:
    void SetUp() override
    {
        bin = home.path() + "/bin";
        profile = home.path() + "/profile";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(profile);
        DesktopBrowser("");
        environment.set("PATH", (bin + ":" + std::getenv("PATH")).c_str());
        environment.set("USERPROFILE", profile.c_str());
        environment.set("HOME", profile.c_str());
    }
    // What the fake xdg-settings answers for the default browser.
    void DesktopBrowser(const std::string& answer)
    {
        const std::string script = bin + "/xdg-settings";
        std::ofstream(script) << "#!/bin/sh\n" << (answer.empty() ? "exit 1\n" : "echo " + answer + "\n");
        ::chmod(script.c_str(), 0755);
    }
    static void Set(reg::HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& value)
    {
        CRegistry key(path, reg::KEY_ALL_ACCESS, root);
        ASSERT_TRUE(key.setString(name, value));
    }
    static void Set(reg::HKEY root, const wchar_t* path, const wchar_t* name, DWORD value)
    {
        CRegistry key(path, reg::KEY_ALL_ACCESS, root);
        ASSERT_TRUE(key.setDword(name, value));
    }
    static void HttpCommand(const std::wstring& command)
    {
        Set(reg::HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"", command);
    }
    void WriteFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::unique_ptr<Sheet> Open(const std::function<void(CStartupParms2&)>& edit = {})
    {
        auto sheet = std::make_unique<Sheet>(Settings([&](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            if (edit)
                edit(p);
        }));
        ShowPage(*sheet, PageSlot::Proxy);
        return sheet;
    }
    static CProxyPage& Page(Sheet& sheet) { return PageOf<CProxyPage>(sheet, PageSlot::Proxy); }
    // Presses the browser button; the address and exceptions shown then.
    static std::pair<std::wstring, std::wstring> Import(Sheet& sheet)
    {
        CProxyPage& page = Page(sheet);
        sheet.Command(page, kFromBrowser);
        return {page.controls().text(kAddress), page.controls().text(kExceptions)};
    }

    std::string bin, profile;
    kirva::testing::ScopedEnvironment environment;
};

std::string MozillaPrefs(const std::string& port, int type = 1)
{
    return "user_pref(\"network.proxy.http\", \"proxy.lan\");\n"
           "user_pref(\"network.proxy.http_port\", " + port + ");\n"
           "user_pref(\"network.proxy.no_proxies_on\", \"a,b\");\n"
           "user_pref(\"network.proxy.type\", " + std::to_string(type) + ");\n";
}

TEST_F(ProxyPageTest, TheGlobalLockKeepsTheSitesProxy)
{
    kvtprefs::setNoDatabase();
    const CStdStr path = CComponentPrefs::defaultsFilePath();
    CXTree file;
    file.setFileIO(new CGZIo, true);
    ASSERT_TRUE(file.LoadXTreeFromFile(path.c_str()));
    file.insertElement(L"AlwaysOverrideXprm", L"1", file.findFirst(L"NVXCentralTask_Preferences"), true);
    ASSERT_TRUE(file.SaveXTreeToFile(path.c_str(), true, true));

    auto sheet = Open([](CStartupParms2& p) {
        p.proxy_address = L"site.proxy:8080";
        p.proxy_password = L"secret";
    });
    CProxyPage& page = Page(*sheet);
    EXPECT_TRUE(page.locked());
    for (int id : {kAddress, kExceptions, kUserName, kPassword}) {
        EXPECT_FALSE(page.controls().at(id).enabled) << id;
        EXPECT_EQ(page.controls().text(id), L"") << id;
    }
    EXPECT_FALSE(page.controls().at(kFromBrowser).visible);
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    const CStartupParms2 saved = ReadBack(sheet->dlg.document());
    EXPECT_EQ(saved.proxy_address, L"site.proxy:8080");
    EXPECT_EQ(saved.proxy_password, L"secret");
}

TEST_F(ProxyPageTest, TheFieldsAreSavedAsTyped)
{
    auto sheet = Open();
    CProxyPage& page = Page(*sheet);
    page.controls().setText(kAddress, L"p:3128");
    page.controls().setText(kExceptions, L"*.lan");
    page.controls().setText(kUserName, L"me");
    page.controls().setText(kPassword, L"pw");
    sheet->dlg.OnOK();
    const CStartupParms2 saved = ReadBack(sheet->dlg.document());
    EXPECT_EQ(saved.proxy_address, L"p:3128");
    EXPECT_EQ(saved.proxy_exceptions, L"*.lan");
    EXPECT_EQ(saved.proxy_username, L"me");
    EXPECT_EQ(saved.proxy_password, L"pw");
    // Stored enciphered, never in clear.
    EXPECT_EQ(sheet->dlg.document().find(L">pw<"), std::wstring::npos);
}

TEST_F(ProxyPageTest, AnUnrecognisedBrowserLeavesTheButtonDisabled)
{
    DesktopBrowser("chromium.desktop");
    auto sheet = Open();
    const Control& button = Page(*sheet).controls().at(kFromBrowser);
    EXPECT_FALSE(button.enabled);
    EXPECT_EQ(button.caption, L"Get Proxy Information From Default Browser");
}

TEST_F(ProxyPageTest, InternetExplorerGivesItsHttpProxy)
{
    HttpCommand(L"\"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE\" -nohome");
    const wchar_t* settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    Set(reg::HKEY_CURRENT_USER, settings, L"ProxyEnable", 1);
    Set(reg::HKEY_CURRENT_USER, settings, L"ProxyServer", L"http=h:80;ftp=f:21");
    Set(reg::HKEY_CURRENT_USER, settings, L"ProxyOverride", L"<local>");
    auto sheet = Open([](CStartupParms2& p) { p.proxy_username = L"old"; });
    EXPECT_EQ(Page(*sheet).controls().at(kFromBrowser).caption, L"Get Proxy Information From Internet Explorer");
    EXPECT_EQ(Import(*sheet), std::make_pair(std::wstring(L"h:80"), std::wstring(L"<local>")));
    EXPECT_EQ(Page(*sheet).controls().text(kUserName), L"");
    // Switched off: the proxy is emptied without a message.
    Set(reg::HKEY_CURRENT_USER, settings, L"ProxyEnable", 0);
    EXPECT_EQ(Import(*sheet), std::make_pair(std::wstring(), std::wstring()));
    EXPECT_TRUE(sheet->ui.shown.empty());
}

TEST_F(ProxyPageTest, MozillaPreferenceFiles)
{
    HttpCommand(L"c:\\program files\\mozilla.org\\mozilla\\mozilla.exe -url \"%1\"");
    const std::string prefs = profile + "/Application Data/Mozilla/Profiles/default/x1y2.slt/prefs.js";
    const struct
    {
        std::string port;
        int type;
        const wchar_t* address;
        const wchar_t* exceptions;
    } cases[] = {
        {"8080", 1, L"proxy.lan:8080", L"a;b"},
        {"0", 1, L"proxy.lan", L"a;b"},
        {"8080", 2, L"kept", L"kept.lan"},  // not a manual proxy: nothing changes
    };
    for (const auto& c : cases) {
        WriteFile(prefs, MozillaPrefs(c.port, c.type));
        auto sheet = Open([](CStartupParms2& p) {
            p.proxy_address = L"kept";
            p.proxy_exceptions = L"kept.lan";
        });
        EXPECT_EQ(Page(*sheet).browser().name, L"Mozilla");
        EXPECT_EQ(Import(*sheet), std::make_pair(std::wstring(c.address), std::wstring(c.exceptions))) << c.port;
    }
}

TEST_F(ProxyPageTest, AFirefoxProfileIsFoundThroughTheDesktopsDefaultBrowser)
{
    DesktopBrowser("firefox-esr.desktop");
    WriteFile(profile + "/.mozilla/firefox/profiles.ini",
              "[Profile1]\nName=other\nIsRelative=1\nPath=other.profile\n\n"
              "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    WriteFile(profile + "/.mozilla/firefox/other.profile/prefs.js", MozillaPrefs("1"));
    WriteFile(profile + "/.mozilla/firefox/abc.default/prefs.js", MozillaPrefs("3128"));
    auto sheet = Open();
    EXPECT_EQ(Page(*sheet).controls().at(kFromBrowser).caption, L"Get Proxy Information From Firefox");
    EXPECT_TRUE(Page(*sheet).controls().at(kFromBrowser).enabled);
    EXPECT_EQ(Import(*sheet), std::make_pair(std::wstring(L"proxy.lan:3128"), std::wstring(L"a;b")));
}

TEST_F(ProxyPageTest, NetscapeRegistryAndAMissingOperaFile)
{
    HttpCommand(L"c:\\netscape\\program\\netscape.exe");
    const wchar_t* proxy = L"Software\\Netscape\\Netscape Navigator\\Proxy Information";
    Set(reg::HKEY_CURRENT_USER, proxy, L"Proxy Type", 1);
    Set(reg::HKEY_CURRENT_USER, proxy, L"HTTP_Proxy", L"ns.lan");
    Set(reg::HKEY_CURRENT_USER, proxy, L"HTTP_ProxyPort", 3128);
    Set(reg::HKEY_CURRENT_USER, proxy, L"No_Proxy", L"a,b");
    auto netscape = Open();
    EXPECT_EQ(Import(*netscape), std::make_pair(std::wstring(L"ns.lan:3128"), std::wstring(L"a;b")));

    HttpCommand(L"c:\\opera\\opera.exe");
    auto opera = Open([](CStartupParms2& p) { p.proxy_address = L"kept"; });
    EXPECT_EQ(Import(*opera).first, L"kept");
    ASSERT_EQ(opera->ui.shown.size(), 1u);
    EXPECT_EQ(opera->ui.shown[0].text, L"The proxy settings for Opera could not be located.");
    EXPECT_EQ(opera->ui.shown[0].flags & 0xF0, kMbIconStop);

    WriteFile(profile + "/Application Data/Opera/Opera7/Profile/Opera6.ini",
              "[Proxy]\r\nHTTP Server=op.lan:8080\r\nUse HTTP=1\r\n");
    EXPECT_EQ(Import(*opera).first, L"op.lan:8080");
}

}  // namespace
}  // namespace xparam::testing
