#include "scanner/export/ScanDataFolder.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/util/Folders.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kShareCategory = 0x40000000;
constexpr DWORD kNerrUnknownDevDir = 2116;

std::string Narrow(const CStdStr& path) { return kirva::WideToUtf8(path); }

// The folder's state as lstat sees it: a link is never taken for a folder.
enum class Entry { Missing, Folder, Other };
Entry EntryAt(const CStdStr& path)
{
    struct stat st {};
    if (::lstat(Narrow(path).c_str(), &st) != 0)
        return Entry::Missing;
    return S_ISDIR(st.st_mode) ? Entry::Folder : Entry::Other;
}

void ShareError(DWORD code)
{
    switch (code) {
    case 123: CKirvaRunTime::Error(L"Could not create a required share: The character or file system name is invalid."); break;
    case 87: CKirvaRunTime::Error(L"Could not create a required share: The specified parameter is invalid."); break;
    case 5:
        CKirvaRunTime::Error(L"Could not create a required share: The user does not have access to the requested information.");
        break;
    case 124:
        CKirvaRunTime::Error(L"Could not create a required share: The value specified for the level parameter is invalid. ");
        break;
    case kNerrUnknownDevDir: CKirvaRunTime::Error(L"Could not create a required share: The device or directory does not exist"); break;
    default: break;
    }
}

}  // namespace

bool AddFileSystemShare(const CStdStr& shareName, const CStdStr& path)
{
    if (shareName.empty() || shareName.find_first_of(L"\\/") != CStdStr::npos) {
        ShareError(123);
        return false;
    }
    if (EntryAt(path) != Entry::Folder) {
        ShareError(kNerrUnknownDevDir);
        return false;
    }
    return true;
}

CScanDataFolder::CScanDataFolder(bool noDatabase)
    : m_strLocalFolder(kirva::AnsiToWide(kirva::kernel::DataFolder() + "/scan_data")), m_bNoDatabase(noDatabase)
{
}

bool CScanDataFolder::createScanDataFolder()
{
    const CStdStr& folder = m_strLocalFolder;
    switch (EntryAt(folder)) {
    case Entry::Other:
        CKirvaRunTime::Fatal(L"A file called %s already exists and this is stopping Rovivirovi from creating its temp "
                             L"directory. Scan files cannot be created.",
                             folder);
        return false;
    case Entry::Missing: {
        // The data files are private: the folder is made for this user only.
        if (!CreateFolderPath(folder.substr(0, folder.rfind(L'/')), false) ||
            (::mkdir(Narrow(folder).c_str(), 0700) != 0 && errno != EEXIST) || EntryAt(folder) != Entry::Folder) {
            CKirvaRunTime::Fatal(L"Could not create directory %s. Scan files cannot be created.", folder);
            return false;
        }
        // A share made for an earlier folder of this name is made again.
        CRegistry key(kConfigKey);
        key.setDword(L"KirvaShareSet", 0);
        break;
    }
    case Entry::Folder: break;
    }
    ::chmod(Narrow(folder).c_str(), 0700);
    if (!CreateFolderPath(folder + L"/gz", false))
        VerifyFailed(__FILE__, __LINE__);
    return setupShare(folder) && verifyShare();
}

bool CScanDataFolder::setupShare(const CStdStr& folder)
{
    CRegistry key(kConfigKey);
    const CStdStr computer = CKirvaRunTime::GetComputerInfo();
    DWORD shareSet = 0;
    DWORD manualShare = 0;
    key.queryDword(L"KirvaShareSet", shareSet);
    key.queryDword(L"ManualKirvaShare", manualShare);
    const CStdStr root = L"\\\\" + computer + L"\\" + kShareName;
    if (shareSet == 0 && manualShare == 0) {
        if (!AddFileSystemShare(kShareName, folder))
            return false;
        key.setDword(L"KirvaShareSet", 1);
    }
    m_strUncRoot = root;
    return true;
}

CStdStr CScanDataFolder::localPathOf(const CStdStr& uncPath) const
{
    const CStdStr prefix = m_strUncRoot + L"\\";
    if (m_strUncRoot.empty() || uncPath.size() <= prefix.size() ||
        !kirva::EqualsNoCase(std::wstring_view(uncPath).substr(0, prefix.size()), prefix))
        return {};
    CStdStr rest = uncPath.substr(prefix.size());
    for (auto& c : rest)
        if (c == L'\\')
            c = L'/';
    // Only names inside the folder: no parent steps, no absolute part.
    if (rest.front() == L'/' || rest == L".." || rest.rfind(L"../", 0) == 0 || rest.find(L"/../") != CStdStr::npos ||
        (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, L"/..") == 0))
        return {};
    return m_strLocalFolder + L"/" + rest;
}

bool CScanDataFolder::verifyShare()
{
    if (m_bNoDatabase)
        return true;
    static std::mt19937 random{std::random_device{}()};
    const CStdStr name = kirva::fmt::Wide(L"NVXScanTest_%d_%d.tmp", static_cast<int>(::getpid()),
                                          static_cast<int>(random() & 0x7FFF));
    const CStdStr local = m_strLocalFolder + L"/" + name;
    std::FILE* written = OpenFileNoFollow(local, "wb");
    if (!written) {
        CKirvaRunTime::Error(L"Unable to write file to share scan_data path!");
        return false;
    }
    std::fclose(written);
    const CStdStr seen = localPathOf(m_strUncRoot + L"\\" + name);
    std::FILE* read = seen.empty() ? nullptr : OpenFileNoFollow(seen, "rb");
    const bool found = read != nullptr;
    if (found) {
        std::fclose(read);
        CKirvaRunTime::Trace(kShareCategory,
                             L"File share path correctness confirmed. UNC share path maps to scan_data.");
    } else {
        CKirvaRunTime::Error(L"The UNC share path and scan_data paths do not appear to point to the same location.\n");
    }
    ::unlink(Narrow(local).c_str());
    return found;
}
