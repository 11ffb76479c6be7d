// URIs parsed and keyed per second: every link of a scan becomes a URI.
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::wstring>& Links()
{
    static const std::vector<std::wstring> links = {
        L"http://www.example.com/",
        L"http://www.example.com/products/widgets/index.html",
        L"https://shop.example.com:443/cart/view.jsp;jsessionid=A1B2C3?item=42&qty=1&sort=price",
        L"http://www.example.com/search?q=blue+widgets&page=2&lang=en&sid=99",
        L"http://www.example.com/docs/Guide%20Book/chapter%201.htm#Intro",
        L"http://WWW.Example.COM:80/Images/Logo.GIF",
        L"mailto:Sales@Example.com",
        L"ftp://ftp.example.com/pub/files/archive.zip",
        L"/home/site/docs/page.htm",
        L"c:\\site\\docs\\page.htm",
    };
    return links;
}

void ParseAndKey(benchmark::State& state)
{
    const auto& links = Links();
    std::size_t i = 0;
    for (auto _ : state) {
        auto uri = createURIObject(links[i], L"", state.range(0) != 0, false, 0);
        benchmark::DoNotOptimize(uri->key().data());
        i = (i + 1) % links.size();
    }
    state.counters["uris/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ParseAndKey)->Arg(0)->Arg(1);

void ResolveCleanParseAndKey(benchmark::State& state)
{
    const wchar_t* references[] = {L"page2.htm", L"../up.htm?x=1&y=2", L"/root/a.gif", L"#top",
                                   L"http://other.example.com/x", L" sub/./b.htm&amp;c\r\n"};
    std::size_t i = 0;
    for (auto _ : state) {
        auto uri = createURIObjectFromBase(references[i], L"http://www.example.com/dir/index.htm", true, true, 0, L"");
        benchmark::DoNotOptimize(uri->key().data());
        i = (i + 1) % std::size(references);
    }
    state.counters["uris/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ResolveCleanParseAndKey);

// The links of a page of a generated site against the page, the usual case.
void ResolvePageLinks(benchmark::State& state)
{
    const wchar_t* references[] = {L"#content",
                                   L"/js/site.js",
                                   L"../../../images/photos/update-173.png",
                                   L"../../../images/icons/item-028.gif",
                                   L"mailto:webmaster@example.invalid",
                                   L"http://shop5.example.invalid/transfer/user.html",
                                   L"area-3832.html",
                                   L"/support/",
                                   L"/products/manual-beta-14/theme-target-116/component-7465.html",
                                   L"/",
                                   L"/css/print.css",
                                   L"/community/author-60/start-482/watch-3859.html#sec-1"};
    const wchar_t* base = L"http://127.0.0.1:18201/community/full-59/already-478/manage-deploy-3828.html";
    std::size_t i = 0;
    for (auto _ : state) {
        auto uri = createURIObjectFromBase(references[i], base, true, true, 0, L"");
        benchmark::DoNotOptimize(uri->key().data());
        i = (i + 1) % std::size(references);
    }
    state.counters["uris/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ResolvePageLinks);

// The same page's links, resolved once, made from their texts and the
// resolved forms (Arg 0) or copied from a URI made before (Arg 1).
void MakeOrCopyPageLinks(benchmark::State& state)
{
    const wchar_t* references[] = {L"#content", L"/js/site.js", L"../../../images/icons/item-028.gif",
                                   L"area-3832.html", L"/support/",
                                   L"/products/manual-beta-14/theme-target-116/component-7465.html", L"/",
                                   L"/community/author-60/start-482/watch-3859.html#sec-1"};
    const wchar_t* base = L"http://127.0.0.1:18201/community/full-59/already-478/manage-deploy-3828.html";
    std::vector<std::pair<std::wstring, CStdStr>> texts;
    std::vector<std::unique_ptr<CUri>> made;
    for (const wchar_t* reference : references) {
        CStdStr resolved;
        uriUtils::resolveRelativePath(base, reference, resolved, L"");
        made.push_back(createURIObject(reference, resolved, true, false, 0));
        texts.emplace_back(reference, std::move(resolved));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto uri = state.range(0) == 0 ? createURIObject(texts[i].first, texts[i].second, true, false, 0)
                                       : made[i]->clone();
        benchmark::DoNotOptimize(uri->key().data());
        i = (i + 1) % texts.size();
    }
    state.counters["uris/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MakeOrCopyPageLinks)->Arg(0)->Arg(1);

void ParseAndKeyWithSessionRules(benchmark::State& state)
{
    uriUtils::setSessionIdRules(L"sid|=|/*||jsessionid|=|/cart||PHPSESSID|=|||");
    const auto& links = Links();
    std::size_t i = 0;
    for (auto _ : state) {
        auto uri = createURIObject(links[i], L"", false, false, 0);
        benchmark::DoNotOptimize(uri->key().data());
        i = (i + 1) % links.size();
    }
    uriUtils::setSessionIdRules(nullptr);
    state.counters["uris/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ParseAndKeyWithSessionRules)->Threads(1)->Threads(6);

}  // namespace
