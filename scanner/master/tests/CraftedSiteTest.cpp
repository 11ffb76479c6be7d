// A scan through kirva-scan of a loopback site of crafted pages: links that
// climb above the site's root, pages nested far past the parser's bound,
// nested objects, many frames and a long script link. The scan ends, reads every page and checks
// the links above the root where a browser would ask for them.
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

std::string Repeated(const std::string& fragment, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += fragment;
    return text;
}

void Serve(HttpTestServer& server, const std::string& path, std::string body)
{
    server.handle(path, [body](const HttpRequest&) { return HttpResponse::text(200, body); });
}

struct Scan
{
    int exitCode = -1;
    std::map<std::string, std::string> status;  // URL to its status code
    std::vector<std::string> parsed;
};

Scan RunScan(const std::string& url)
{
    int output = -1;
    const pid_t pid = kirva::testing::Spawn({KIRVA_SCAN_PROGRAM, "--threads", "2", url}, &output);
    std::istringstream lines(kirva::testing::ReadAll(output));
    Scan scan;
    scan.exitCode = kirva::testing::ExitStatus(pid);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("STATUS ", 0) == 0) {
            const std::size_t space = line.find(' ', 7);
            scan.status[line.substr(space + 1)] = line.substr(7, space - 7);
        } else if (line.rfind("PARSED ", 0) == 0) {
            scan.parsed.push_back(line.substr(7));
        }
    }
    return scan;
}

}  // namespace

TEST(CraftedSite, ScanEndsAndChecksTheLinksAboveTheRoot)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    Serve(server, "/index.html",
          "<html><body><a href=\"./../legal/c.html\">legal</a><a href=\"a/b.html\">b</a>"
          "<a href=deep.html>d</a><a href=comment.html>c</a><a href=objects.html>o</a>"
          "<a href=frames.html>f</a><a href=script.html>s</a></body></html>");
    Serve(server, "/a/b.html", "<html><body><a href=\"../../include/x.h\">x</a></body></html>");
    Serve(server, "/deep.html", "<html><body>" + Repeated("<div/>", 3000) + "<a href=after-deep.html>a</a>");
    Serve(server, "/comment.html", "<html><body><!-->" + Repeated("<div>", 3000) + "<a href=after-comment.html>a</a>");
    Serve(server, "/objects.html",
          "<html><body>" + Repeated("<object><param name=movie value=m.swf>", 400) + "<a href=after-objects.html>a</a>");
    Serve(server, "/script.html",
          "<html><body><a href=\"javascript://" + std::string(200000, 'x') + "\">s</a><a href=after-script.html>a</a>");
    std::string frames = "<html><frameset>";
    for (int i = 0; i < 50; ++i)
        frames += "<frame src=frame" + std::to_string(i) + ".html>";
    Serve(server, "/frames.html", frames + "</frameset></html>");
    for (const char* page : {"/after-deep.html", "/after-comment.html", "/after-objects.html", "/after-script.html", "/m.swf",
                             "/frame*"})
        Serve(server, page, "<html><body>ok</body></html>");

    const Scan scan = RunScan(server.url("/index.html"));
    ASSERT_EQ(scan.exitCode, 0);
    const std::pair<const char*, const char*> expected[] = {
        {"/legal/c.html", "404"},        {"/include/x.h", "404"},         {"/after-deep.html", "200"},
        {"/after-comment.html", "200"},  {"/after-objects.html", "200"},  {"/m.swf", "200"},
        {"/frame0.html", "200"},         {"/frame49.html", "200"},        {"/after-script.html", "200"},
    };
    for (const auto& [path, code] : expected) {
        const auto found = scan.status.find(server.url(path));
        ASSERT_NE(found, scan.status.end()) << path;
        EXPECT_EQ(found->second, code) << path;
    }
    for (const auto& [url, code] : scan.status)
        EXPECT_EQ(url.find("/.."), std::string::npos) << url;
    for (const char* page : {"/index.html", "/deep.html", "/comment.html", "/objects.html", "/frames.html", "/script.html"})
        EXPECT_NE(std::find(scan.parsed.begin(), scan.parsed.end(), server.url(page)), scan.parsed.end()) << page;
}

// Links of every shape a page holds, each checked once at the address a
// browser would ask for: relative, repeated, with fragments, backslashes,
// spaces, case, absolute, above the root, below a BASE, broken and malformed.
TEST(CraftedSite, LinksOfEveryShapeAreCheckedAtTheirResolvedAddresses)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    const std::string site = server.url("");
    Serve(server, "/index.html", "<html><body><a href=links/index.html>links</a></body></html>");
    Serve(server, "/links/index.html",
          "<html><body><a href=plain.html>1</a><a href=plain.html>2</a><a href=\"./plain.html#part\">3</a>"
          "<a href=#top>4</a><a href=\"sub\\back.html\">5</a><a href=\"" + site + "/abs\\slash.html\">6</a>"
          "<a href=\"" + site + "/absolute.html\">7</a><a href=\"" + site + "/absolute.html#x\">8</a>"
          "<a href=/Upper/Case.HTML>9</a><a href=../above.html>10</a><a href=gone.html>11</a>"
          "<a href=\"http://\">12</a><a href=\" spaced.html \">13</a><img src=\"sub\\back.html\">"
          "<a href=based.html>14</a></body></html>");
    Serve(server, "/links/based.html",
          "<html><head><base href=\"" + site + "/base/dir/\"></head><body><a href=inner.html>a</a>"
          "<a href=../up.html>b</a><a href=#here>c</a></body></html>");
    for (const char* page : {"/links/plain.html", "/links/sub/back.html", "/abs/slash.html", "/absolute.html",
                             "/Upper/Case.HTML", "/above.html", "/links/spaced.html", "/base/dir/inner.html",
                             "/base/up.html", "/base/dir/"})
        Serve(server, page, "<html><body>ok</body></html>");

    const Scan scan = RunScan(server.url("/index.html"));
    ASSERT_EQ(scan.exitCode, 0);
    const std::pair<const char*, const char*> expected[] = {
        {"/links/index.html", "200"},    {"/links/plain.html", "200"},    {"/links/sub/back.html", "200"}, {"/abs/slash.html", "200"},
        {"/absolute.html", "200"},       {"/Upper/Case.HTML", "200"},     {"/above.html", "200"},
        {"/links/gone.html", "404"},     {"/links/spaced.html", "200"},   {"/links/based.html", "200"},
        {"/base/dir/inner.html", "200"}, {"/base/up.html", "200"},
    };
    for (const auto& [path, code] : expected) {
        const auto found = scan.status.find(server.url(path));
        ASSERT_NE(found, scan.status.end()) << path;
        EXPECT_EQ(found->second, code) << path;
    }
    for (const auto& [url, code] : scan.status) {
        EXPECT_EQ(url.find('\\'), std::string::npos) << url;
        EXPECT_EQ(url.find('#'), std::string::npos) << url;
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
    }
}
