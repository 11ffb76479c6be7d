// kirva-scan: one scan through the engine's front, without a database, from
// the command line; then one line per resource of the site map.
//
//   kirva-scan [--threads N] [--external] [--site-map FILE] [--crash-file FILE]
//              [--scripts FILE] [--events] URL
//
// Prints "EVENT id text" for each engine event (with --events), then
// "STATUS code URL" for every resource checked (code: the last HTTP status,
// 0 without an answer), "PARSED URL" for every page whose links were read,
// and "BROKEN n". Exit code 0 for a completed scan, 1 otherwise, 2 for bad
// arguments. With --crash-file the scan runs in that file, and a run killed
// at any point goes on from it when started again the same way; once it has
// ended normally the file becomes the --site-map file, when one is given.
// --scripts names a file holding a CCorviskScripts element: its packages play
// in the script player when the scan meets their addresses.
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/server/ScanEngine.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/ResourceListing.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

struct Final
{
    std::mutex lock;
    std::condition_variable changed;
    int id = -1;
    CStdStr text;
    bool printEvents = false;
};

// Without --events only the final events matter: the engine then leaves
// the progress events of every link (ids 25 and up) unformatted.
bool WantsEvent(int id, void* context)
{
    return id < 25 || static_cast<Final*>(context)->printEvents;
}

void OnEvent(int id, const CStdStr& text, void* context)
{
    auto& final = *static_cast<Final*>(context);
    std::lock_guard guard(final.lock);
    if (final.printEvents) {
        std::string line = kirva::WideToUtf8(text);
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        std::printf("EVENT %d %s\n", id, line.c_str());
        std::fflush(stdout);
    }
    if (id == 4 || id == 7 || id == 8) {
        final.id = id;
        final.text = text;
        final.changed.notify_all();
    }
}

constexpr const char* kUsage =
    "usage: kirva-scan [--threads N] [--external] [--site-map FILE] [--crash-file FILE] [--scripts FILE] [--events] "
    "URL\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 6;
    bool external = false;
    Final final;
    std::string siteMap = "kirva-scan.xkvt";
    bool siteMapGiven = false;
    std::string crashFile;
    std::string scriptsFile;
    std::string url;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--external")
            external = true;
        else if (arg == "--events")
            final.printEvents = true;
        else if (arg == "--site-map" && i + 1 < argc) {
            siteMap = argv[++i];
            siteMapGiven = true;
        }
        else if (arg == "--crash-file" && i + 1 < argc)
            crashFile = argv[++i];
        else if (arg == "--scripts" && i + 1 < argc)
            scriptsFile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && url.empty())
            url = arg;
        else
            return Usage();
    }
    if (url.empty())
        return Usage();

    CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server");
    RegisterEngineStrings();
    kvtprefs::enableReadCache();
    kvtprefs::setNoDatabase();
    int result = 1;
    {
        CScanEngine engine;
        engine.setCallback(&OnEvent, &final, &WantsEvent);
        CStartupParms2 parameters;
        parameters.start_URI = kirva::AnsiToWide(url);
        parameters.num_scanning_threads = threads;
        parameters.check_external_links = external;
        parameters.site_map = kirva::AnsiToWide(siteMap);
        parameters.crash_file = kirva::AnsiToWide(crashFile);
        parameters.resolveStartLocation();
        if (!scriptsFile.empty()) {
            CXTree scripts;
            std::ifstream in(scriptsFile, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (!in || !scripts.parse(kirva::AnsiToWide(text.str())) ||
                !CXTree::findChild(scripts.root(), L"CCorviskScripts")) {
                std::fprintf(stderr, "kirva-scan: %s holds no CCorviskScripts element\n", scriptsFile.c_str());
                return 2;
            }
            CXTree& extended = parameters.extended_settings;
            if (!extended.root() || extended.begin() == extended.end())
                extended.addElement(L"extended_settings", L"", L"", true);
            extended.mergeTree(scripts, extended.begin().node(), true);
        }
        if (!engine.start(1, parameters))
            return 1;
        {
            std::unique_lock lock(final.lock);
            final.changed.wait(lock, [&] { return final.id >= 0; });
        }
        PrintResourceListing(*engine.getDataStore(), external, stdout);
        result = final.id == 7 ? 0 : 1;
        if (result != 0)  // the listing is of a scan that did not end normally: say why
            std::fprintf(stderr, "kirva-scan: the scan ended with event %d: %s\n", final.id,
                         kirva::WideToUtf8(final.text).c_str());
    }
    // The scan ran in its crash file; a finished one is the site map asked for.
    if (result == 0 && !crashFile.empty() && siteMapGiven && crashFile != siteMap) {
        std::error_code ec;
        std::filesystem::rename(crashFile, siteMap, ec);
        if (ec) {
            std::filesystem::copy_file(crashFile, siteMap, std::filesystem::copy_options::overwrite_existing, ec);
            if (!ec)
                std::filesystem::remove(crashFile, ec);
        }
        if (ec) {
            std::fprintf(stderr, "kirva-scan: the site map stays in %s: %s\n", crashFile.c_str(), ec.message().c_str());
            result = 1;
        }
    }
    CKirvaRunTime::StopRuntime();
    return result;
}
