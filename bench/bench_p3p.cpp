// The policy lookup of one page in a site's reference file, as every page of
// a scan pays it: the patterns read once when the file loads (what the
// engine does), side by side with one XPath query of the document per page
// under the file's lock. Both on 1 and 6 threads over the same 20 POLICY-REF
// elements and the same pages. BM_CheckPerPage is the whole check of a page
// of 11 KB (the step of each worker) on a site whose files are cached, and on
// one without a reference file.
#include "p3p/SysP3P.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/webio/WebIO.h"
#include "common/webio/WebIOSettings.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <vector>

namespace {

const std::string kNs = "http://www.w3.org/2002/01/P3Pv1";

std::string ReferenceFile()
{
    std::string refs;
    for (int i = 0; i < 20; ++i)
        refs += "<POLICY-REF about=\"/w3c/policy.xml#p" + std::to_string(i) + "\"><INCLUDE>/area" +
                std::to_string(i) + "/*</INCLUDE><EXCLUDE>/area" + std::to_string(i) + "/private/*</EXCLUDE></POLICY-REF>";
    return "<META xmlns=\"" + kNs + "\"><POLICY-REFERENCES>" + refs + "</POLICY-REFERENCES></META>";
}

struct Site
{
    Site()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\BenchP3P", L"server");
        CWebIO::init(CWebIOSettings{}, 5000, 5000, 5000, 1);
        const std::string body = ReferenceFile();
        server.handle("/w3c/p3p.xml", [body](const kirva::testing::HttpRequest&) {
            return kirva::testing::HttpResponse::text(200, body, "text/xml");
        });
        const CStdStr url(kirva::AnsiToWide(server.url("/w3c/p3p.xml")));
        reference = P3P::CSysP3P::GetPolicyReference(url, false);
        document.loadBytes(body);
        for (int i = 0; i < 1000; ++i)
            pages.push_back(createURIObject(kirva::AnsiToWide(server.url("/area" + std::to_string(i % 25) + "/p" +
                                                                          std::to_string(i) + ".html")),
                                            L"", false, false, 0));
    }
    kirva::testing::TempHome home;
    kirva::testing::HttpTestServer server;
    const P3P::CPolicyReference* reference = nullptr;
    kirva::xml::XmlDocument document;
    std::mutex documentLock;
    std::vector<std::unique_ptr<CUri>> pages;
};

Site& TheSite()
{
    static Site site;
    return site;
}

void BM_ReadPatterns(benchmark::State& state)
{
    Site& site = TheSite();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        CStdStr file, name;
        site.reference->findPolicyFor(*site.pages[i++ % site.pages.size()], file, name);
        benchmark::DoNotOptimize(file);
    }
}

// One query of the document per page under the document's lock.
void BM_XPathPerPage(benchmark::State& state)
{
    Site& site = TheSite();
    kirva::xml::XmlXPath xpath(site.document);
    xpath.bindPrefix(L"a", CStdStr(kirva::AnsiToWide(kNs)));
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        const CUri& page = *site.pages[i++ % site.pages.size()];
        const std::lock_guard lock(site.documentLock);
        CStdStr file;
        bool included = false, excluded = false;
        const auto refs = xpath.select(L"//a:POLICY-REFERENCES//a:POLICY-REF");
        for (const auto& ref : *refs) {
            for (const auto& child : ref.children) {
                if (excluded)
                    break;
                const bool match = uriUtils::uriMatches(page, child.text, uriUtils::kPatternStandard, 0, L"");
                if (child.localName == L"INCLUDE" && !included && match) {
                    included = true;
                    file = ref.attribute(L"about").value_or(L"");
                } else if (child.localName == L"EXCLUDE" && match) {
                    excluded = true;
                }
            }
            if (included && !excluded)
                break;
        }
        benchmark::DoNotOptimize(file);
    }
}

// Pages as a worker holds them after the fetch: content, response header, kind 1.
std::vector<std::unique_ptr<CDataCaddy>> PageRecords(const std::function<std::string(int)>& urlOf)
{
    std::string page = "<html><head><title>t</title></head><body>";
    while (page.size() < 11000)
        page += "<p><a href=\"/area3/p12.html\">a link 123</a> and some text of the page 3.</p>\n";
    page += "</body></html>";
    const CStdStr header = L"HTTP/1.1 200 OK\r\nServer: nginx\r\nDate: Sat, 19 Dec 2026 17:19:22 GMT\r\n"
                           L"Content-Type: text/html\r\nContent-Length: 11000\r\nConnection: keep-alive\r\n";
    std::vector<std::unique_ptr<CDataCaddy>> records;
    for (int i = 0; i < 600; ++i) {
        LinkProperty link;
        link.m_pUri = createURIObject(kirva::AnsiToWide(urlOf(i)), L"", false, false, 0);
        auto record = std::make_unique<CDataCaddy>(link);
        record->setKind(1);
        CDynBinBuffer content;
        content.append(page.data(), static_cast<DWORD>(page.size()));
        record->resetContent(content);
        record->setField(L"response_header", &header, kFieldString);
        // No text form: nothing else on a worker's road makes it.
        records.push_back(std::move(record));
    }
    return records;
}

void BM_CheckPerPage(benchmark::State& state)
{
    static kirva::testing::HttpTestServer bare;  // a site without a reference file
    Site& site = TheSite();
    const bool withReference = state.range(0) == 1;
    // Each thread takes its own pages, host after host as a worker meets them.
    auto records = PageRecords([&](int i) {
        const std::string path = "/area" + std::to_string(i / 24) + "/p" + std::to_string(i) + ".html";
        return withReference ? site.server.url(path) : bare.url(path);
    });
    std::size_t i = 0;
    for (auto _ : state)
        P3P::CSysP3P::processCaddy(*records[i++ % records.size()]);
    state.SetLabel(withReference ? "reference file cached" : "no reference file");
}

BENCHMARK(BM_CheckPerPage)->Arg(1)->Arg(0)->Threads(1)->Threads(6)->UseRealTime();
BENCHMARK(BM_ReadPatterns)->Threads(1)->Threads(6)->UseRealTime();
BENCHMARK(BM_XPathPerPage)->Threads(1)->Threads(6)->UseRealTime();

}  // namespace
