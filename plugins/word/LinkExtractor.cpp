#include "plugins/word/LinkExtractor.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/util/Folders.h"
#include "common/util/TempFolder.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "plugins/word/CompoundFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace wordlinks {

namespace {

constexpr int kPassed = 1;
constexpr int kSkipped = 2;
constexpr std::uint32_t kDocumentSecurity = 19;

// Removes a working file when the call ends, whichever way it ends.
class CFileRemover
{
public:
    explicit CFileRemover(const CStdStr& path) : m_path(kirva::WideToUtf8(path)) {}
    ~CFileRemover() { ::unlink(m_path.c_str()); }
    CFileRemover(const CFileRemover&) = delete;
    CFileRemover& operator=(const CFileRemover&) = delete;

private:
    std::string m_path;
};

bool SaveContent(const CStdStr& path, const CDynBinBuffer* content)
{
    std::FILE* file = OpenFileNoFollow(path, "wb");
    if (!file)
        return false;
    const std::size_t size = content ? content->size() : 0;
    const bool written = size == 0 || std::fwrite(content->data(), 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

CHarvesterModule::CHarvesterModule()
{
    m_runTime = CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KIRVAWord9LinkHarvester", L"service");
    std::string folder = kirva::WideToUtf8(GetTempFolder().programFolder()) + "CWord9LinkHarvesterXXXXXX";
    if (::mkdtemp(folder.data()))
        m_workingFolder = kirva::AnsiToWide(folder) + L"/";
    else
        CKirvaRunTime::Error(L"Unable to create the working folder %s.", kirva::AnsiToWide(folder));
    if (const char* program = std::getenv("KIRVA_HARVESTWORDLINKS"); program && *program)
        m_listerProgram = kirva::AnsiToWide(program);
    else
        m_listerProgram = kirva::AnsiToWide(kirva::kernel::ProgramFolder()) + L"/HarvestWordLinks";
}

CHarvesterModule::~CHarvesterModule()
{
    if (!m_workingFolder.empty())
        DeleteFolderTree(m_workingFolder);
    if (m_runTime)
        CKirvaRunTime::StopRuntime();
}

int CheckDocumentSecurity(const CStdStr& path)
{
    try {
        CCompoundFile file;
        Bytes summary;
        std::optional<std::int32_t> security;
        HRESULT result = file.open(path);
        if (result == S_OK)
            result = file.readStream(u"\x05SummaryInformation", summary);
        if (result == S_OK)
            result = ReadIntegerProperty(summary, kSummaryInformationId, kDocumentSecurity, security);
        if (result != S_OK) {
            CKirvaRunTime::Error(L"Failed to determine document's security information, HRESULT = 0x%08x.",
                                 static_cast<unsigned>(result));
            return kSkipped;
        }
        if (!security)
            return kPassed;
        switch (*security) {
        case 0:
            CKirvaRunTime::Trace(0, L"Doc's security is zero.");
            return kPassed;
        case 4:
            CKirvaRunTime::Trace(0, L"Doc's security is 4: can open as read-only.");
            return kPassed;
        case 1:
            CKirvaRunTime::Trace(0, L"Doc is password protected for reading.");
            return kSkipped;
        default:
            CKirvaRunTime::Trace(0, L"Word document's security is non-zero, and unrecognized: %d.", *security);
            return kSkipped;
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception caught.  Document will be skipped.");
        return kSkipped;
    }
}

int CLinkExtractor::runLister(const CStdStr& document, const CStdStr& result) const
{
    // An argument vector, no shell: blanks and quotes in paths stay in their argument.
    std::string arguments[3] = {kirva::WideToUtf8(m_module.listerProgram()), kirva::WideToUtf8(document),
                                kirva::WideToUtf8(result)};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    CKirvaRunTime::Trace(0, L"CLinkExtractor: Launcing word %s",
                         kirva::fmt::Wide(L"\"%s\" \"%s\" \"%s\"", m_module.listerProgram(), document, result));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The engine's descriptors (sockets, databases, logs) stay with the engine.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        CKirvaRunTime::Error(L"KIRVA_WORDLinkExtractor was unable to create WinWord.EXE process!");
        return parser::kFailed;
    }
    CKirvaRunTime::Trace(0, L"winword.exe process created.");
    CKirvaRunTime::Trace(0, L"KIRVA_WORDLinkExtractor: Waiting for WORDLinkExtractor.exe to finish.");
    const auto deadline = std::chrono::steady_clock::now() + m_module.timeLimit();
    auto pause = std::chrono::milliseconds(1);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            CKirvaRunTime::Error(L"KIRVA_WORDLinkExtractor timed out! Terminating it.");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return parser::kFailed;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : parser::kFailed;
}

int CLinkExtractor::deliverLinks(const CStdStr& result, IAggregateData& record) const
{
    CKirvaRunTime::Trace(0, L"KIRVA_WORDLinkExtractor: Opening result file.");
    CDynBinBuffer content(1024);
    CXTree tree;
    // The lister writes UTF-16LE without a byte-order mark.
    const bool parsed = content.loadFromFile(result.c_str()) &&
                        tree.parse(kirva::Utf16LEToWide(content.data(), content.size() & ~1u));
    CXTreeNode* links = parsed ? tree.findFirst(L"wordlinks") : nullptr;
    if (!links) {
        CKirvaRunTime::Error(L"KIRVA_WORDLinkExtractor: invalid Links XML file");
        return kSkipped;
    }
    for (CXTreeNode* link = links->firstChild(); link; link = link->nextSibling()) {
        CStdStr text = link->text();
        CKirvaRunTime::Trace(0, L"found link %s", text);
        record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, L"", kFinderName);
    }
    return parser::kProcessed;
}

int CLinkExtractor::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    try {
        const CUri* uri = record->getUri();
        CKirvaRunTime::Trace(0, L"CLinkExtractor::processBuffer called for \"%s\".\n",
                             uri ? uri->absolute() : CStdStr());
        CKirvaRunTime::Trace(0, L"CLinkExtractor: Creating a temp file...");
        const int thread = static_cast<int>(::gettid());
        const CStdStr document =
            kirva::fmt::Wide(L"%sCLinkExtractor_%d.doc", m_module.workingFolder(), thread);
        CFileRemover documentRemover(document);
        if (m_module.workingFolder().empty() || !SaveContent(document, buffer->content(kRawForm))) {
            CKirvaRunTime::Error(L"CLinkExtractor was unable to write entire temporary input file!");
            return parser::kFailed;
        }
        int result = CheckDocumentSecurity(document);
        if (result == kPassed) {
            const CStdStr links = kirva::fmt::Wide(L"%sKIRVAWORD_%d_%d.XML", m_module.workingFolder(),
                                                   static_cast<int>(::getpid()), thread);
            CFileRemover linksRemover(links);
            result = runLister(document, links);
            if (result == parser::kProcessed)
                result = deliverLinks(links, *record);
        }
        CKirvaRunTime::Trace(0, L"CLinkExtractor finished.");
        return result;
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"CLinkExtractor: exception caught - %s", kirva::AnsiToWide(e.what()));
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception caught.  Document will be skipped.");
    }
    return parser::kFailed;
}

}  // namespace wordlinks
