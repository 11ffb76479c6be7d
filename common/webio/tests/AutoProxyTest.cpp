#include "common/webio/AutoProxy.h"

#include "testing/LogCapture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The stub library's own controls, reached through the same loaded image.
struct PacStub
{
    PacStub() : handle(::dlopen(KIRVA_PAC_STUB, RTLD_NOW))
    {
        script = reinterpret_cast<decltype(script)>(::dlsym(handle, "pac_stub_script"));
        calls = reinterpret_cast<decltype(calls)>(::dlsym(handle, "pac_stub_calls"));
    }
    ~PacStub() { ::dlclose(handle); }
    void* handle;
    void (*script)(bool, std::int32_t, const wchar_t*, const wchar_t*) = nullptr;
    int (*calls)() = nullptr;
};

}  // namespace

TEST(CAutoProxy, MissingLibraryFailsForGood)
{
    CAutoProxy resolver("libkirva_pac_absent.so");
    CStdStr proxy, bypass;
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/", proxy, bypass));
    EXPECT_EQ(resolver.state(), PacFailed);
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/", proxy, bypass));
}

TEST(CAutoProxy, LibraryWithoutExport)
{
    kirva::testing::LogCapture log;
    CAutoProxy resolver(KIRVA_PAC_NOEXPORT);
    CStdStr proxy, bypass;
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/", proxy, bypass));
    EXPECT_EQ(resolver.state(), PacFailed);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unable to resolve proxy address because dll export could not be found."));
}

TEST(CAutoProxy, StaticProxyIsKeptWithoutAskingAgain)
{
    PacStub stub;
    stub.script(true, PacStaticProxy, L"127.0.0.1:3128", L"localhost");
    CAutoProxy resolver(KIRVA_PAC_STUB);
    CStdStr proxy, bypass;
    ASSERT_TRUE(resolver.resolve(L"http://127.0.0.1/a", proxy, bypass));
    EXPECT_EQ(proxy, L"127.0.0.1:3128");
    EXPECT_EQ(bypass, L"localhost");
    proxy.clear();
    ASSERT_TRUE(resolver.resolve(L"http://127.0.0.2/b", proxy, bypass));
    EXPECT_EQ(proxy, L"127.0.0.1:3128");
    EXPECT_EQ(stub.calls(), 1);
}

TEST(CAutoProxy, ScriptProxyAndDirectAskEveryTime)
{
    PacStub stub;
    stub.script(true, PacScriptProxy, L"127.0.0.1:8080", L"");
    CAutoProxy resolver(KIRVA_PAC_STUB);
    CStdStr proxy, bypass;
    ASSERT_TRUE(resolver.resolve(L"http://127.0.0.1/a", proxy, bypass));
    EXPECT_EQ(proxy, L"127.0.0.1:8080; http://127.0.0.1/a");
    ASSERT_TRUE(resolver.resolve(L"http://127.0.0.1/b", proxy, bypass));
    EXPECT_EQ(proxy, L"127.0.0.1:8080; http://127.0.0.1/b");
    EXPECT_EQ(stub.calls(), 2);

    stub.script(true, PacDirect, L"", L"");
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/c", proxy, bypass));
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/d", proxy, bypass));
    EXPECT_EQ(stub.calls(), 2);
    EXPECT_EQ(resolver.state(), PacDirect);
}

TEST(CAutoProxy, FalseAnswerIsTraced)
{
    kirva::testing::LogCapture log;
    PacStub stub;
    stub.script(false, PacNothingYet, L"", L"");
    CAutoProxy resolver(KIRVA_PAC_STUB);
    CStdStr proxy, bypass;
    EXPECT_FALSE(resolver.resolve(L"http://127.0.0.1/x", proxy, bypass));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CAutoProxy could not resolve proxy for http://127.0.0.1/x"));
}
