// The KSFtpInfo library as the desktop program reaches it: registration of
// both classes, creation by ProgID, the library kept while an object lives,
// and a whole example site deployed and fetched back byte for byte.
#include "ftp/FtpInterfaces.h"
#include "ftp/tests/FtpTesting.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/ComServers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

using namespace kirva::com;
using kirva::testing::FtpTestServer;
namespace reg = kirva::reg;
namespace fs = std::filesystem;

namespace {

std::wstring QueryValue(const std::wstring& key, const std::wstring& name = L"")
{
    CRegistry k(key.c_str(), reg::KEY_READ, reg::HKEY_CLASSES_ROOT);
    CStdStr value;
    return k.queryString(name.c_str(), value) ? value : L"<missing>";
}

using CanUnloadFn = HRESULT (*)();

}  // namespace

TEST(FtpModule, RegistersBothClassesAndServesThemByProgId)
{
    kirva::testing::TempHome home;
    ASSERT_EQ(RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
    const std::wstring library = kirva::AnsiToWide(fs::canonical(KIRVA_FTP_LIBRARY).string());
    const struct
    {
        const wchar_t* name;
        CLSID clsid;
        std::wstring clsidText;
    } classes[] = {{L"FTPInfo", ftp_identity::kInfoClassId, L"{91E7AAB1-3EDF-4D34-B2FD-B4528840EBE6}"},
                   {L"FTPFileOps", ftp_identity::kFileOpsClassId, L"{DE9A635D-1018-45E8-A5AA-8A2764DF6F4D}"}};
    for (const auto& c : classes) {
        const std::wstring progId = std::wstring(L"KSFtpInfo.") + c.name;
        const std::wstring description = std::wstring(c.name) + L" Class";
        for (const std::wstring& id : {progId + L".1", progId}) {
            CLSID found{};
            ASSERT_EQ(CLSIDFromProgID(id.c_str(), &found), S_OK) << kirva::WideToUtf8(id);
            EXPECT_EQ(found, c.clsid);
            EXPECT_EQ(QueryValue(id), description);
        }
        EXPECT_EQ(QueryValue(progId + L"\\CurVer"), progId + L".1");
        const std::wstring key = L"CLSID\\" + c.clsidText;
        EXPECT_EQ(QueryValue(key), description);
        EXPECT_EQ(QueryValue(key + L"\\ProgID"), progId + L".1");
        EXPECT_EQ(QueryValue(key + L"\\VersionIndependentProgID"), progId);
        EXPECT_TRUE(kirva::testing::ClassesKeyExists(key + L"\\Programmable"));
        EXPECT_EQ(kirva::AnsiToWide(fs::canonical(kirva::WideToUtf8(QueryValue(key + L"\\InprocServer32"))).string()),
                  library);
        EXPECT_EQ(QueryValue(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
        EXPECT_EQ(QueryValue(key + L"\\TypeLib"), L"{062F9B8E-13E6-43A2-8912-17C4A6B8118B}");
    }
    EXPECT_EQ(QueryValue(L"TypeLib\\{062F9B8E-13E6-43A2-8912-17C4A6B8118B}\\1.0"), L"KSFtpInfo 1.0 Type Library");

    void* handle = ::dlopen(KIRVA_FTP_LIBRARY, RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    const auto canUnload = reinterpret_cast<CanUnloadFn>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        ComPtr<IFTPFileOps> ops;
        ASSERT_EQ(CreateInstance(ftp_identity::kFileOpsClassId, CLSCTX_INPROC_SERVER, ops), S_OK);
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(ops->QueryInterface(IID_IDispatch, dispatch.putVoid()), S_OK) << "a dual interface";
        EXPECT_EQ(canUnload(), S_FALSE) << "an FTPFileOps is alive";
        ComPtr<IFTPInfo> info;
        ASSERT_EQ(CreateInstance(ftp_identity::kInfoClassId, CLSCTX_INPROC_SERVER, info), S_OK);
        BSTR path;
        EXPECT_EQ(info->ShowBrowseDialog(L"h", L"u", L"p", &path), E_NOTIMPL);
        EXPECT_EQ(info->SetInitialFtpInfo(L"h", L"u", L"p", L"/"), E_NOTIMPL);
        BSTR a, b, c, d;
        EXPECT_EQ(info->ShowFtpInfoDialog(&a, &b, &c, &d), E_NOTIMPL);
        ComPtr<IFTPFileOps> notThere;
        EXPECT_EQ(info->QueryInterface(IFTPFileOps::iid, notThere.putVoid()), E_NOINTERFACE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    const CLSID other = GuidLiteral("{00000000-1111-2222-3333-444444444444}");
    const auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(handle, "DllGetClassObject"));
    void* factory = nullptr;
    EXPECT_EQ(getClassObject(other, IClassFactory::iid, &factory), CLASS_E_CLASSNOTAVAILABLE);
    ::dlclose(handle);

    ASSERT_EQ(RegisterInprocServer(KIRVA_FTP_LIBRARY, true), S_OK);
    CLSID gone{};
    EXPECT_EQ(CLSIDFromProgID(L"KSFtpInfo.FTPFileOps", &gone), CO_E_CLASSSTRING);
    EXPECT_FALSE(kirva::testing::ClassesKeyExists(L"CLSID\\{91E7AAB1-3EDF-4D34-B2FD-B4528840EBE6}"));
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(L"CLSID")) << "the CLSID root stays";
    CoFreeUnusedLibraries();
}

TEST(FtpModule, AClientDeploysTheExampleSiteAndFetchesEveryFileBackUnchanged)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    kirva::testing::TempHome home;
    ASSERT_EQ(RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"KSFtpInfo.FTPFileOps", &clsid), S_OK);
        ComPtr<IFTPFileOps> ops;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, ops), S_OK);

        // The site's names as the desktop gives them: below the scan root, with "\".
        const fs::path site = KIRVA_EXAMPLE_SITE;
        std::vector<BSTR> names;
        std::vector<std::string> relative;
        for (const auto& entry : fs::recursive_directory_iterator(site)) {
            std::string name = fs::relative(entry.path(), site).string();
            relative.push_back(name);
            for (char& ch : name)
                if (ch == '/')
                    ch = '\\';
            names.push_back(kirva::AnsiToWide("\\" + name));
        }
        ASSERT_GE(names.size(), 5u);
        LONG size = static_cast<LONG>(names.size());
        BSTR* failed = nullptr;
        ASSERT_EQ(ops->PutFiles(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"", L"/pub/www",
                                kirva::AnsiToWide(site.string()), &size, names.data(), &failed),
                  S_OK);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(failed, nullptr);

        for (const auto& name : relative) {
            if (fs::is_directory(site / name))
                continue;
            std::ifstream in(site / name, std::ios::binary);
            const std::string local{std::istreambuf_iterator<char>(in), {}};
            BYTE* content = nullptr;
            LONG got = -1;
            ASSERT_EQ(ops->GetFile(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"",
                                   kirva::AnsiToWide("/pub/www/" + name), &content, &got),
                      S_OK)
                << name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(content), static_cast<std::size_t>(got)), local) << name;
            CoTaskMemFree(content);
        }

        // A window's hook sees each failed upload; none is set until a program sets one.
        void* handle = ::dlopen(KIRVA_FTP_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << "loaded by the object runtime";
        const auto setHook = reinterpret_cast<SetFtpUploadFailureHookFn>(::dlsym(handle, "SetFtpUploadFailureHook"));
        ASSERT_NE(setHook, nullptr);
        std::vector<std::wstring> shown;
        setHook([](void* context, const wchar_t* text) { static_cast<std::vector<std::wstring>*>(context)->push_back(text); },
                &shown);
        EXPECT_EQ(ops->PutBufferToFile(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"", L"x", L"/top.htm"), E_FAIL);
        setHook(nullptr, nullptr);
        EXPECT_EQ(ops->PutBufferToFile(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"", L"x", L"/top.htm"), E_FAIL);
        ::dlclose(handle);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with(L"CFtpWininet::put(): Write to ftp server failed. \n"));
    }
    RegisterInprocServer(KIRVA_FTP_LIBRARY, true);
    CoFreeUnusedLibraries();
}
