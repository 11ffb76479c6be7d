// A scan killed mid-way resumes from its crash file: run through kirva-scan,
// so that the kill takes the whole engine down as a crash would.
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"
#include "testing/SiteMapBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

// A tree of pages: "/" links ten pages, each of them eight, each of those two
// (and each page links back to "/", so most links are to known pages).
HttpResponse TreePage(const HttpRequest& request)
{
    std::string body = "<html><body><a href=\"/\">home</a>";
    const std::string base = request.path == "/" ? "/p" : request.path.substr(0, request.path.size() - 5) + "-";
    const int children = request.path == "/" ? 10 : std::count(request.path.begin(), request.path.end(), '-') == 0 ? 8
                                                                                                                  : 0;
    const int depth = static_cast<int>(std::count(request.path.begin(), request.path.end(), '-'));
    for (int i = 0; i < (depth == 1 ? 2 : children); ++i)
        body += "<a href=\"" + base + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
    auto response = HttpResponse::text(200, body + "</body></html>");
    response.headerDelay = 25ms;
    return response;
}

void ServeTree(HttpTestServer& server)
{
    server.handle("/", TreePage);
    server.handle("/p*", TreePage);
}

std::set<std::string> CheckedUrls(const std::string& output)
{
    std::set<std::string> urls;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("STATUS ", 0) == 0)
            urls.insert(line.substr(line.find(' ', 7) + 1));
    return urls;
}

struct ScanResult
{
    int exitCode;
    std::set<std::string> urls;
};

struct ProgramRun
{
    int exitCode;  // 128 + the signal when one ended it
    std::string output;
    std::string errors;
};

// A program run to its end, its standard error read after its output.
ProgramRun RunProgram(std::vector<std::string> args)
{
    int output = -1, errors = -1;
    const pid_t pid = kirva::testing::Spawn(args, &output, &errors);
    ProgramRun run;
    run.output = kirva::testing::ReadAll(output);
    run.errors = kirva::testing::ReadAll(errors);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

ScanResult RunScan(std::vector<std::string> args)
{
    args.insert(args.begin(), KIRVA_SCAN_PROGRAM);
    const ProgramRun run = RunProgram(args);
    return {run.exitCode, CheckedUrls(run.output)};
}

// The lines of a program's output, sorted (the ids and the order of the
// records follow the order the workers finished in).
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(CrashResume, AKilledScanResumesToTheResourcesOfAnUninterruptedScan)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    ServeTree(server);
    const std::string url = server.url("/");

    const ScanResult whole = RunScan({"--threads", "2", "--site-map", home.path() + "/whole.xkvt", url});
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(whole.urls.size(), 1u + 10u + 80u + 160u);

    // Killed right after its first checkpoint, still under way: a fixed
    // point, however slow the machine is to take it.
    server.clearRequests();
    const std::string crashFile = home.path() + "/crash.xkvt";
    {
        kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", "checkpoint");
        const ProgramRun killed = RunProgram({KIRVA_SCAN_PROGRAM, "--threads", "2", "--crash-file", crashFile, url});
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the scan ended before it could be killed";
    }

    const std::size_t fetchedBefore = server.requestCount();
    server.clearRequests();
    const ScanResult resumed = RunScan({"--threads", "2", "--crash-file", crashFile, url});
    EXPECT_EQ(resumed.exitCode, 0);
    EXPECT_EQ(resumed.urls, whole.urls);
    // The resume went on from a checkpoint rather than from the start.
    EXPECT_LT(server.requestCount(), whole.urls.size()) << "before the kill: " << fetchedBefore;
}

// A scan killed at any point of its run (before its first page, early in
// the crawl before its first checkpoint, later in the crawl past one, as its
// end walk begins, half-way through the walk's rewrites of records, with some
// of its report nodes written, before its problem rows are written) goes on
// from its crash file to the site map of a scan that was never killed: the
// same resources and statuses, the same link rows. The crash file is listed
// in between, which leaves it as it was for the resume.
TEST(CrashResume, AScanKilledAtAnyPointResumesToTheSiteMapOfAnUninterruptedScan)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    ServeTree(server);
    const std::string url = server.url("/");
    const std::string whole = home.path() + "/whole.xkvt";
    // Its end reads most records from the summaries made as they were
    // written; a resume's reads every record.
    const ProgramRun uninterrupted = [&] {
        kirva::testing::ScopedEnvironment summaries("KIRVA_SUMMARISE_WRITES", "1");
        return RunProgram({KIRVA_SCAN_PROGRAM, "--threads", "2", "--site-map", whole, url});
    }();
    ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.errors;

    // The pages answer slowly enough that 200 records take longer than the
    // time between two checkpoints.
    for (const char* point :
         {"first-page", "stored:3", "stored:200", "end-walk", "end-walk-record:20", "report-entries:3", "report-nodes"}) {
        SCOPED_TRACE(point);
        const bool pastCheckpoint = std::strcmp(point, "stored:200") == 0;
        const std::string crashFile = home.path() + "/crash.xkvt";
        const std::string siteMap = home.path() + "/resumed.xkvt";
        std::filesystem::remove(crashFile);
        std::filesystem::remove(siteMap);
        {
            kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", point);
            const ProgramRun killed = RunProgram({KIRVA_SCAN_PROGRAM, "--threads", "2", "--crash-file", crashFile, url});
            ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.errors;
        }
#ifdef KIRVA_SITEMAP_LIST
        if (std::filesystem::exists(crashFile)) {
            const ProgramRun listed = RunProgram({KIRVA_SITEMAP_LIST, crashFile});
            EXPECT_EQ(listed.exitCode, 1);
            EXPECT_NE(listed.errors.find("unfinished"), std::string::npos) << listed.errors;
            // Listed from another temporary folder, where its link pipe's files are not:
            // refused with the reason, not ended by it.
            const std::string otherTemp = home.path() + "/other-temp";
            std::filesystem::create_directories(otherTemp);
            std::filesystem::permissions(otherTemp, std::filesystem::perms::owner_all);
            kirva::testing::ScopedEnvironment temp("KIRVATEMP", otherTemp.c_str());
            const ProgramRun elsewhere = RunProgram({KIRVA_SITEMAP_LIST, crashFile});
            EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.errors;
        }
#endif
        server.clearRequests();
        const ProgramRun resumed =
            RunProgram({KIRVA_SCAN_PROGRAM, "--threads", "2", "--crash-file", crashFile, "--site-map", siteMap, url});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.errors;
        if (pastCheckpoint) {
            EXPECT_LT(server.requestCount(), 150u) << "the resume started afresh";
        }
        if (resumed.exitCode != 0)
            continue;
        EXPECT_EQ(SortedLines(resumed.output), SortedLines(uninterrupted.output));
        // The finished scan is the site map asked for, not the crash file.
        EXPECT_FALSE(std::filesystem::exists(crashFile));
        ASSERT_TRUE(std::filesystem::exists(siteMap));
#if defined(KIRVA_SITEMAP_ROWS) && defined(KIRVA_SITEMAP_LIST)
        EXPECT_EQ(SortedLines(RunProgram({KIRVA_SITEMAP_ROWS, siteMap}).output),
                  SortedLines(RunProgram({KIRVA_SITEMAP_ROWS, whole}).output));
        const ProgramRun listed = RunProgram({KIRVA_SITEMAP_LIST, siteMap});
        EXPECT_EQ(listed.exitCode, 0) << listed.errors;
        EXPECT_EQ(SortedLines(listed.output), SortedLines(RunProgram({KIRVA_SITEMAP_LIST, whole}).output));
#endif
#ifdef KIRVA_SITEMAP_ENTRIES
        // The report nodes and the folder tree are those of the uninterrupted scan.
        EXPECT_EQ(SortedLines(RunProgram({KIRVA_SITEMAP_ENTRIES, "--nodes", siteMap}).output),
                  SortedLines(RunProgram({KIRVA_SITEMAP_ENTRIES, "--nodes", whole}).output));
        const auto folderTree = [](const std::string& map) {
            const std::string entries = RunProgram({KIRVA_SITEMAP_ENTRIES, map}).output;
            const std::size_t at = entries.find("KIRVA_VH ");
            return at == std::string::npos ? std::string() : entries.substr(at, entries.find('\n', at) - at);
        };
        EXPECT_FALSE(folderTree(whole).empty());
        EXPECT_EQ(folderTree(siteMap), folderTree(whole));
#endif
    }
}

namespace {

// The pipe files and their owner markers in the engine's folder ("Scanner"
// in the temporary folder that this test process and its children share).
std::set<std::string> PipeFolderNames()
{
    std::set<std::string> names;
    const char* temporary = std::getenv("KIRVATEMP");
    const std::string folder = std::string(temporary ? temporary : "") + "/Scanner";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (const std::string name = entry.path().filename().string(); name.rfind("KIRVARoviviroviLinks_", 0) == 0)
            names.insert(name);
    return names;
}

std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    return added;
}

}  // namespace

// The next scan removes the pipe files of a killed scan that nothing will
// resume; it leaves those of a scan under way and those of a killed scan
// whose crash file still names them, which then resumes.
TEST(CrashResume, TheNextScanRemovesThePipeFilesOfAKilledScanThatNothingResumes)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    ServeTree(server);
    const std::string url = server.url("/");
    const std::string crashFile = home.path() + "/crash.xkvt";

    const auto before = PipeFolderNames();
    {
        kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", "stored:20");
        ASSERT_EQ(RunScan({"--threads", "2", url}).exitCode, 128 + SIGKILL);
    }
    const auto afterPlain = PipeFolderNames();
    const auto stale = Added(before, afterPlain);
    ASSERT_FALSE(stale.empty()) << "the killed scan left no pipe file";
    {
        kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", "checkpoint");
        ASSERT_EQ(RunScan({"--threads", "2", "--crash-file", crashFile, url}).exitCode, 128 + SIGKILL);
    }
    const auto afterCrash = PipeFolderNames();
    const auto resumable = Added(afterPlain, afterCrash);
    ASSERT_FALSE(resumable.empty());

    int output = -1;
    const pid_t live = kirva::testing::Spawn({KIRVA_SCAN_PROGRAM, "--threads", "1", url}, &output);
    ASSERT_GT(live, 0);
    std::set<std::string> running;
    for (int i = 0; i < 500 && running.size() < 2; ++i) {
        std::this_thread::sleep_for(20ms);
        running = Added(afterCrash, PipeFolderNames());
    }
    ASSERT_EQ(running.size(), 2u) << "the scan under way has no pipe file and marker";

    EXPECT_EQ(RunScan({"--threads", "2", url}).exitCode, 0);
    const auto afterNext = PipeFolderNames();
    for (const auto& name : stale)
        EXPECT_EQ(afterNext.count(name), 0u) << name;
    for (const auto& name : resumable)
        EXPECT_EQ(afterNext.count(name), 1u) << name;
    for (const auto& name : running)
        EXPECT_EQ(afterNext.count(name), 1u) << name;
    ::kill(live, SIGKILL);
    kirva::testing::ExitStatus(live);
    kirva::testing::ReadAll(output);

    // The crash file resumes; once it is gone, nothing of its scan is left.
    const ScanResult resumed = RunScan({"--threads", "2", "--crash-file", crashFile, url});
    EXPECT_EQ(resumed.exitCode, 0);
    EXPECT_EQ(resumed.urls.size(), 1u + 10u + 80u + 160u);
    std::filesystem::remove(crashFile);
    EXPECT_EQ(RunScan({"--threads", "2", url}).exitCode, 0);
    EXPECT_TRUE(Added(before, PipeFolderNames()).empty());
}

#ifdef KIRVA_SITEMAP_LIST
namespace {

// The site map's bytes, changed in place.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// A damaged site map is said when it is opened, with what could not be read,
// never listed as a smaller clean scan.
TEST(DamagedSiteMap, ZerosInTheDataOrAFlippedIndexBitAreSaidOnOpen)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    ServeTree(server);
    const std::string good = home.path() + "/good.xkvt";
    const ProgramRun scan = RunProgram({KIRVA_SCAN_PROGRAM, "--threads", "2", "--site-map", good, server.url("/")});
    ASSERT_EQ(scan.exitCode, 0) << scan.errors;
    const ProgramRun clean = RunProgram({KIRVA_SITEMAP_LIST, good});
    ASSERT_EQ(clean.exitCode, 0) << clean.errors;
    EXPECT_EQ(clean.errors, "");
    const std::string bytes = ReadFile(good);

    struct Damage
    {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    for (const Damage& damage : {
             Damage{"4 KiB of zeros inside the data",
                    [](std::string& b) {
                        const std::size_t record = kirva::testing::FirstRecordOffset(b);
                        ASSERT_LT(record, b.size());
                        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(record),
                                    std::min<std::size_t>(4096, b.size() - record), '\0');
                    }},
             Damage{"a flipped bit in the index",
                    [](std::string& b) {
                        const std::size_t field = kirva::testing::FirstRecordPositionField(b);
                        ASSERT_NE(field, std::string::npos);
                        b[field + 1] = static_cast<char>(b[field + 1] ^ 0x04);
                    }},
         }) {
        SCOPED_TRACE(damage.name);
        std::string changed = bytes;
        damage.apply(changed);
        const std::string path = home.path() + "/damaged.xkvt";
        WriteFile(path, changed);
        const ProgramRun listed = RunProgram({KIRVA_SITEMAP_LIST, path});
        EXPECT_EQ(listed.exitCode, 1);
        EXPECT_NE(listed.errors.find("records could not be read"), std::string::npos) << listed.errors;
        EXPECT_LT(CheckedUrls(listed.output).size(), CheckedUrls(clean.output).size());
    }
}
#endif
