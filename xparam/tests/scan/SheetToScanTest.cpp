// What the Excludes and Plug-ins pages set reaches the scan: the
// settings the sheet hands back on OK, scanned through the engine on a site
// served on 127.0.0.1. The server's requests show what the scan read.
#include "scanner/master/tests/ScanFixture.h"
#include "testing/HttpTestServer.h"
#include "xparam/ExcludePage.h"
#include "xparam/PluginConfigPage.h"
#include "xparam/tests/ListPagesSupport.h"

#include <algorithm>
#include <set>

namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace xparam;
using namespace xparam::testing;

class SheetToScan : public master_tests::ScanFixture
{
protected:
    void SetUp() override
    {
        master_tests::ScanFixture::SetUp();
        auto page = [](std::string body) {
            return [body](const HttpRequest&) { return HttpResponse::text(200, "<html><body>" + body + "</body></html>"); };
        };
        server.handle("/", page("<a href=\"/a.html\">a</a> <a href=\"/private/p.html\">p</a> "
                                "<script>location.href = '/js.html';</script>"));
        server.handle("/a.html", page("a"));
        server.handle("/private/p.html", page("private"));
        server.handle("/js.html", page("from the script"));
    }

    // The settings of the site as the sheet hands them back on OK, after `edit`.
    CStartupParms2 FromSheet(const std::function<void(Sheet&)>& edit, std::string start = {})
    {
        if (start.empty())
            start = server.url("/");
        const std::wstring document = xparam::testing::Settings([&](CStartupParms2& p) {
            p.start_URI = kirva::AnsiToWide(start);
            p.site_map = kirva::AnsiToWide(m_home.path() + "/site.xkvt");
            p.num_scanning_threads = 2;
        });
        Sheet sheet(document);
        EXPECT_TRUE(sheet.started);
        edit(sheet);
        sheet.dlg.OnOK();
        EXPECT_EQ(sheet.dlg.result(), 1);
        CStartupParms2 parameters = ReadBack(sheet.dlg.document());
        parameters.resolveStartLocation();
        return parameters;
    }

    std::set<std::string> Scanned(const CStartupParms2& parameters)
    {
        EXPECT_TRUE(m_engine->start(1, parameters));
        EXPECT_EQ(Final().id, 7);
        std::set<std::string> paths;
        for (const HttpRequest& request : server.requests())
            paths.insert(request.path);
        return paths;
    }

    HttpTestServer server;
};

TEST_F(SheetToScan, UnchangedPagesScanEverything)
{
    const auto paths = Scanned(FromSheet([](Sheet&) {}));
    EXPECT_TRUE(paths.count("/private/p.html"));
    EXPECT_TRUE(paths.count("/js.html"));
}

TEST_F(SheetToScan, AnExcludeAndAPluginSwitchChangeWhatIsRead)
{
    const auto paths = Scanned(FromSheet([](Sheet& sheet) {
        ShowPage(sheet, PageSlot::Excludes);
        auto& excludes = PageOf<CExclude2Page>(sheet, PageSlot::Excludes);
        excludes.controls().setText(exclude_id::kMatchRule, L"*/private/*");
        sheet.Command(excludes, exclude_id::kAdd);

        ShowPage(sheet, PageSlot::Plugins);
        auto& plugins = PageOf<CPluginConfigPage>(sheet, PageSlot::Plugins);
        const auto& items = plugins.items();
        const auto javaScript = std::find_if(items.begin(), items.end(),
                                             [](const PluginItem& item) { return item.name == L"Parse JavaScript"; });
        ASSERT_NE(javaScript, items.end());
        plugins.ClickState(static_cast<int>(javaScript - items.begin()));
    }));
    EXPECT_TRUE(paths.count("/a.html"));
    EXPECT_FALSE(paths.count("/private/p.html"));
    EXPECT_FALSE(paths.count("/js.html"));
}

}  // namespace
