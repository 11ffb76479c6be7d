// crawl_floor [--threads N] [--mode crawl|parse|fetch] URL: the least a
// crawler of a site can do with the engine's fetching and parsing libraries,
// to put the engine's figures beside a floor. N threads (6) share one queue
// of URLs; each fetches with a libcurl handle of its own (keep-alive, as the
// engine's web layer). No record, no store, no report.
//   crawl  parses every HTML page with gumbo as the HTML parser does (unread
//          text shortened first, in its arena) and follows the links of a,
//          area, link, img, script, frame and iframe elements on the start
//          URL's host (resolved by libcurl's URL parser);
//   parse  fetches the URLs read from standard input (a path or URL a line)
//          and parses the HTML pages so, following nothing;
//   fetch  fetches those URLs only.
// Prints the lines of the site benchmarks' peers ("STATUS code URL" per URL
// checked, "PARSED URL" per page parsed, then "BROKEN n"), so that
// bench/scan-side-by-side.sh runs it as it runs kirva-scan, and the
// process's CPU seconds on standard error.
#include "parser/html/HtmlElement.h"
#include "parser/html/UnreadText.h"

#include <curl/curl.h>
#include <gumbo.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// The URLs to check, each once, and whether any thread may still add some.
class Frontier
{
public:
    void add(std::string url)
    {
        std::lock_guard guard(m_mutex);
        if (m_seen.insert(url).second) {
            m_queue.push_back(std::move(url));
            m_ready.notify_one();
        }
    }
    // The next URL, or false when the queue is empty and no thread is busy.
    bool take(std::string& url)
    {
        std::unique_lock guard(m_mutex);
        --m_busy;
        m_ready.wait(guard, [this] { return !m_queue.empty() || m_busy == 0; });
        if (m_queue.empty()) {
            m_ready.notify_all();
            return false;
        }
        url = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        return true;
    }
    void setThreads(int n) { m_busy = n; }
    std::size_t seen() const { return m_seen.size(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::string> m_queue;
    std::unordered_set<std::string> m_seen;
    int m_busy = 0;
};

// A thread's share of the output.
struct Listing
{
    std::string lines;
    long broken = 0;
};

size_t Append(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

const char* LinkAttribute(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_LINK:
        return "href";
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_IFRAME:
        return "src";
    default:
        return nullptr;
    }
}

enum class Mode { kCrawl, kParse, kFetch };

// A page parsed as the HTML parser parses it; the tree lives in the arena.
const GumboOutput* Parse(const std::string& page, msHtm::CParseArena& arena)
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = [](void* userdata, std::size_t size) {
        return static_cast<msHtm::CParseArena*>(userdata)->allocate(size);
    };
    options.deallocator = [](void*, void*) {};
    options.userdata = &arena;
    std::string shortened;
    const std::string_view text = msHtm::ShortenUnreadText(page, shortened);
    return gumbo_parse_with_options(&options, text.data(), text.size());
}

// The page's links on the site, absolute and without fragment, into the frontier.
void FollowLinks(const GumboOutput* output, const char* base, const std::string& site, Frontier& frontier)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> resolver(curl_url(), curl_url_cleanup);
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        if (const char* name = LinkAttribute(element.tag))
            if (const GumboAttribute* link = gumbo_get_attribute(&element.attributes, name)) {
                char* absolute = nullptr;
                if (curl_url_set(resolver.get(), CURLUPART_URL, base, 0) == CURLUE_OK &&
                    curl_url_set(resolver.get(), CURLUPART_URL, link->value, 0) == CURLUE_OK &&
                    curl_url_set(resolver.get(), CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
                    curl_url_get(resolver.get(), CURLUPART_URL, &absolute, 0) == CURLUE_OK) {
                    if (std::strncmp(absolute, site.c_str(), site.size()) == 0)
                        frontier.add(absolute);
                    curl_free(absolute);
                }
            }
        for (unsigned i = 0; i < element.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
}

void Crawl(Frontier& frontier, const std::string& site, Mode mode, Listing& listing)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    for (std::string url; frontier.take(url);) {
        body.clear();
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        long status = 0;
        char* type = nullptr;
        char* effective = nullptr;
        const bool answered = curl_easy_perform(handle.get()) == CURLE_OK &&
                              curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
        listing.lines += "STATUS " + std::to_string(status) + ' ' + url + '\n';
        if (!answered || status >= 400) {
            ++listing.broken;
            continue;
        }
        curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &type);
        curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective);
        if (mode != Mode::kFetch && type && std::strncmp(type, "text/html", 9) == 0) {
            listing.lines += "PARSED " + url + '\n';
            msHtm::CParseArena arena;  // freed with the page, as the HTML parser's
            const GumboOutput* output = Parse(body, arena);
            if (mode == Mode::kCrawl)
                FollowLinks(output, effective, site, frontier);
        }
    }
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 6;
    Mode mode = Mode::kCrawl;
    std::string start;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--mode" && i + 1 < argc) {
            const std::string name = argv[++i];
            mode = name == "fetch" ? Mode::kFetch : name == "parse" ? Mode::kParse : Mode::kCrawl;
        } else if (start.empty() && arg.rfind("http", 0) == 0)
            start = arg;
        else
            usage = true;
    }
    if (usage || start.empty()) {
        std::fprintf(stderr, "usage: crawl_floor [--threads N] [--mode crawl|parse|fetch] URL [< URL list]\n");
        return 2;
    }
    // The site: the start URL's scheme, host and port.
    const std::size_t hostEnd = start.find('/', start.find("//") + 2);
    const std::string site = start.substr(0, hostEnd == std::string::npos ? start.size() : hostEnd) + "/";

    curl_global_init(CURL_GLOBAL_DEFAULT);
    Frontier frontier;
    frontier.add(start);
    if (mode != Mode::kCrawl)
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                frontier.add(line[0] == '/' ? site + line.substr(1) : line);
    frontier.setThreads(threads);
    std::vector<Listing> listings(threads);
    std::vector<std::thread> crawlers;
    for (int i = 0; i < threads; ++i)
        crawlers.emplace_back([&, i] { Crawl(frontier, site, mode, listings[i]); });
    for (std::thread& crawler : crawlers)
        crawler.join();
    long broken = 0;
    for (const Listing& listing : listings) {
        std::fputs(listing.lines.c_str(), stdout);
        broken += listing.broken;
    }
    std::printf("BROKEN %ld\n", broken);
    std::fprintf(stderr, "crawl_floor: %zu URLs, CPU %.2f s\n", frontier.seen(), CpuSeconds());
    curl_global_cleanup();
    return 0;
}
