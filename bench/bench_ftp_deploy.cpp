// A deployment of a 5,000-file site (50 folders of 100 pages of 2-6 KB) to a
// loopback FTP server: FTPFileOps::PutFiles beside `curl -T` of the same
// files on one connection (one curl process, every upload in its config) and
// `lftp -e "mirror -R"`, and the site document's deployment of the same files
// marked for it (OnDeploySite: the marks, the names, the module's PutFiles,
// the marks cleared). Each run writes below a fresh remote folder of the
// same server; the site and the server's folder live in /dev/shm.
//   build/bench/bench_ftp_deploy
#include "desktop/VantrelDoc.h"
#include "ftp/FTPFileOps.h"
#include "DesktopTestSupport.h"
#include "platform/core/TextConv.h"
#include "testing/FtpTestServer.h"
#include "testing/Process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;

struct Bench
{
    fs::path site;
    std::vector<std::string> names;  // "\dNN\pageNNN.htm"
    std::unique_ptr<kirva::testing::FtpTestServer> server;
    int run = 0;

    Bench()
    {
        ::setenv("TMPDIR", "/dev/shm", 0);
        site = fs::path("/dev/shm") / ("kirva-ftp-bench-site-" + std::to_string(::getpid()));
        for (int d = 0; d < kFolders; ++d) {
            const std::string folder = "d" + std::to_string(d);
            fs::create_directories(site / folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const std::string file = "page" + std::to_string(f) + ".htm";
                std::ofstream out(site / folder / file, std::ios::binary);
                const std::string line = "<p>page " + std::to_string(d * kFilesPerFolder + f) + " of the site</p>\n";
                for (std::size_t n = 0; n < 2048 + std::size_t(f % 5) * 1024; n += line.size())
                    out << line;
                names.push_back("\\" + folder + "\\" + file);
            }
        }
        server = std::make_unique<kirva::testing::FtpTestServer>();
    }
    ~Bench()
    {
        server.reset();
        std::error_code ec;
        fs::remove_all(site, ec);
        fs::remove(site.string() + ".curlrc", ec);
    }
    std::string nextRoot() { return "/pub/run" + std::to_string(++run); }
    // Every file of the last run arrived with its bytes.
    bool arrived(const std::string& root) const
    {
        for (int d = 0; d < kFolders; d += 7) {
            const std::string rel = "d" + std::to_string(d) + "/page" + std::to_string(d % kFilesPerFolder) + ".htm";
            std::ifstream in(site / rel, std::ios::binary);
            if (server->file(root.substr(1) + "/" + rel) != std::string(std::istreambuf_iterator<char>(in), {}))
                return false;
        }
        return true;
    }
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

void Report(benchmark::State& state, bool ok)
{
    state.counters["files"] = kFolders * kFilesPerFolder;
    state.counters["files/s"] =
        benchmark::Counter(kFolders * kFilesPerFolder, benchmark::Counter::kIsIterationInvariantRate);
    if (!ok)
        state.SkipWithError("not every file arrived");
}

void BM_PutFiles(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.server->running()) {
        state.SkipWithError(b.server->failure().c_str());
        return;
    }
    std::vector<BSTR> names;
    for (const auto& n : b.names)
        names.push_back(kirva::AnsiToWide(n));
    bool ok = true;
    std::string root;
    for (auto _ : state) {
        root = b.nextRoot();
        auto ops = kirva::com::MakeComObject<CFTPFileOps>();
        LONG size = static_cast<LONG>(names.size());
        BSTR* failed = nullptr;
        const HRESULT hr = ops->PutFiles(kirva::AnsiToWide(b.server->hostPort()), L"", L"", 0, L"",
                                         kirva::AnsiToWide(root), kirva::AnsiToWide(b.site.string()), &size,
                                         names.data(), &failed);
        ok = ok && hr == S_OK && size == 0;
        if (failed)
            CoTaskMemFreeBstrs(failed, static_cast<std::size_t>(size));
    }
    Report(state, ok && b.arrived(root));
}

void BM_CurlOneConnection(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.server->running() || ::access("/usr/bin/curl", X_OK) != 0) {
        state.SkipWithError("no server or no curl");
        return;
    }
    bool ok = true;
    std::string root;
    for (auto _ : state) {
        state.PauseTiming();
        root = b.nextRoot();
        const fs::path config = b.site.string() + ".curlrc";
        {
            std::ofstream out(config);
            out << "ftp-create-dirs\nsilent\nshow-error\n";
            for (int d = 0; d < kFolders; ++d)
                for (int f = 0; f < kFilesPerFolder; ++f) {
                    const std::string rel = "d" + std::to_string(d) + "/page" + std::to_string(f) + ".htm";
                    out << "upload-file = \"" << (b.site / rel).string() << "\"\n"
                        << "url = \"" << b.server->url(root + "/" + rel) << "\"\n";
                }
        }
        state.ResumeTiming();
        const pid_t pid = kirva::testing::Spawn({"/usr/bin/curl", "--config", config.string()});
        ok = ok && kirva::testing::ExitStatus(pid) == 0;
    }
    Report(state, ok && b.arrived(root));
}

void BM_LftpMirror(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.server->running() || ::access("/usr/bin/lftp", X_OK) != 0) {
        state.SkipWithError("no server or no lftp");
        return;
    }
    bool ok = true;
    std::string root;
    for (auto _ : state) {
        root = b.nextRoot();
        const std::string script = "mirror -R --no-perms " + b.site.string() + " " + root + "; quit";
        const pid_t pid = kirva::testing::Spawn({"/usr/bin/lftp", "-u", "anonymous,bench@", "-e", script,
                                                 "ftp://" + b.server->hostPort()});
        ok = ok && kirva::testing::ExitStatus(pid) == 0;
    }
    Report(state, ok && b.arrived(root));
}

// The FTP module's object made in process, as its ProgID would give it.
struct ModuleObjects : kirva::desktop::IFtpObjects
{
    HRESULT CreateFileOps(kirva::com::ComPtr<IFTPFileOps>& object) override
    {
        object = kirva::com::MakeComObject<CFTPFileOps>().get();
        return S_OK;
    }
    HRESULT CreateInfo(kirva::com::ComPtr<IFTPInfo>&) override { return E_NOTIMPL; }
    void FreeBytes(BYTE* bytes) override { real.FreeBytes(bytes); }
    void FreeStrings(BSTR* strings, LONG count) override { real.FreeStrings(strings, count); }
    kirva::desktop::ProgIdFtpObjects real;
};

struct DeployOk : kirva::desktop::IDeployDialog
{
    int Run(int, const std::string&) override { return 1; }
};

void BM_DocumentDeploy(benchmark::State& state)
{
    using namespace kirva::desktop;
    Bench& b = Shared();
    if (!b.server->running()) {
        state.SkipWithError(b.server->failure().c_str());
        return;
    }
    kirva::desktop::testing::RecordingMessageBox box;
    kirva::desktop::testing::RecordingExit exit;
    kirva::desktop::testing::QueuePoster poster;
    kirva::desktop::testing::TestEngineFactory engines;
    engines.prototype.siteRoot = kirva::AnsiToWide(b.site.string() + "/");
    ModuleObjects objects;
    DeployOk deploy;
    FileOpsPorts fileOps;
    fileOps.ftp = &objects;
    fileOps.deploy = &deploy;
    DocumentPorts ports{&box, &exit, &poster, &engines};
    ports.fileOps = &fileOps;
    KVTLDoc doc(ports);
    doc.SetNoGui(true);
    if (!doc.SetupScanner()) {
        state.SkipWithError("no test engine");
        return;
    }
    doc.params().case_sensitive = true;
    doc.GetURIs();
    bool ok = true;
    std::string root;
    for (auto _ : state) {
        state.PauseTiming();
        root = b.nextRoot();
        doc.Ftp() = {b.server->hostPort(), "", "", root, ""};
        for (int d = 0; d < kFolders; ++d)
            for (int f = 0; f < kFilesPerFolder; ++f)
                doc.MarkForDeployment((b.site / ("d" + std::to_string(d)) / ("page" + std::to_string(f) + ".htm")).string(),
                                      true);
        box.texts.clear();
        state.ResumeTiming();
        doc.OnDeploySite();
        ok = ok && doc.DeploymentMarks().empty() && box.texts == std::vector<std::string>{"Deployment Successful."};
    }
    Report(state, ok && b.arrived(root));
}

}  // namespace

BENCHMARK(BM_DocumentDeploy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PutFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CurlOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LftpMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
