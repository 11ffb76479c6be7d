// The page steps in headless Chromium, played by the player's object: a page
// prints the date its address hands it (the date tests' clock is pinned to
// that day), shows an image, and reports the clicks and mouse-overs its
// handlers see to the server.
#include "dralcet/player/DateSteps.h"
#include "dralcet/player/PlayBackMain.h"

#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

using namespace dralcet;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

// html 0, head 1, body 2, the date 3, the image 4, the box 5, the menu 6.
constexpr const char* kPage =
    "<html><head></head><body><p id=\"d\"></p><img src=\"/logo.gif\">"
    "<input type=\"checkbox\" onclick=\"ping('clicked-' + this.checked)\">"
    "<span onmouseover=\"ping('over')\">menu</span><script>"
    "document.getElementById('d').textContent = decodeURIComponent(location.search.slice(6));"
    "function ping(what) { new Image().src = '/ping/' + what; }</script></body></html>";

TEST(ChromiumSteps, DatesImagesClicksAndMouseOvers)
{
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
    HttpTestServer server;
    server.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, kPage); });
    server.handle("/logo.gif", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
    server.handle("/favicon.ico", [](const HttpRequest&) { return HttpResponse::text(200, "", "image/x-icon"); });
    server.handle("/ping/*", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
    // Monday 8 March 2004: the business day before is Friday the 5th.
    std::tm monday{};
    monday.tm_year = 104;
    monday.tm_mon = 2;
    monday.tm_mday = 8;
    monday.tm_hour = 12;
    monday.tm_isdst = -1;
    const std::time_t today = std::mktime(&monday);
    SetDateClock([today] { return today; });

    const std::wstring url = kirva::AnsiToWide(server.url("/page?date=Monday%2C%208%20March%202004%20%2F%2005%2F03%2F04"));
    const std::wstring logo = kirva::AnsiToWide(server.url("/logo.gif"));
    const std::wstring package =
        L"<Package><metadata><settimeout>0</settimeout></metadata><SCRIPT NAME=\"s\"><ACTION>"
        L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + url + L"\"/></ACTION><ACTION>"
        L"<TEST><DATE TARGETID=\"0\"><TYPE>today</TYPE><FORMAT>DD, sd MM YY</FORMAT></DATE>"
        L"<DATE TARGETID=\"0\"><TYPE>bd</TYPE><FORMAT>dd/mm/yy</FORMAT><OFFSET>-1d</OFFSET></DATE>"
        L"<IMAGE TARGETID=\"0\">" + logo + L"</IMAGE>"
        L"<TEXTSTRING exists=\"false\">Tuesday</TEXTSTRING></TEST>"
        L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>INPUT</ELEMENTTYPE><ELEMENTID>5</ELEMENTID></SINGLECLICK>"
        L"<MOUSEOVER TARGETID=\"0\"><ELEMENTTYPE>SPAN</ELEMENTTYPE><ELEMENTID>6</ELEMENTID></MOUSEOVER>"
        L"<TEST><TEXTSTRING>menu</TEXTSTRING></TEST>"
        L"</ACTION></SCRIPT></Package>";
    auto player = kirva::com::MakeComObject<CPlayBackMain>();
    player->FinalConstruct();
    const LONG code = player_test::PlayToEnd(*player, package, 0);
    SetDateClock(nullptr);
    if (code == 4)
        GTEST_SKIP() << "no browser";
    // The steps are an action of their own: they are played on the page
    // whatever its browse-to's wait for the browser's quiet made of it.
    const std::string log = player_test::ResultsOf(*player);
    ASSERT_GE(code, 0) << log;

    for (const std::string& entry : std::vector<std::string>{
             "Date Test (Today) for &quot;Monday, 8 March 2004&quot; in window 0.",
          "The Business Day Test(-1d)  for &quot;05/03/04&quot; in window 0.",
          "ImageTest src: <URL>" + server.url("/logo.gif") + "</URL> in 0 ",
          "CS for absence of &quot;Tuesday&quot; in window 0.", "MouseOver on SPAN at 6",
          "CS for presence of &quot;menu&quot; in window 0."})
        EXPECT_NE(log.find("<TypeTarget>" + entry + "</TypeTarget>\n\t\t<Result>Success</Result>"), std::string::npos)
            << entry << "\n" << log;
    // The box was clicked as a user clicks it: it changed, and its handler saw that.
    const auto pinged = [&](const std::string& path) {
        return player_test::Eventually([&] {
            for (const HttpRequest& request : server.requests())
                if (request.path == path)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(pinged("/ping/clicked-true"));
    EXPECT_TRUE(pinged("/ping/over"));
    EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
}

}  // namespace
