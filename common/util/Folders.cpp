#include "common/util/Folders.h"

#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::string Native(const std::wstring& path) { return kirva::WideToUtf8(path); }

std::size_t LastSeparator(const std::wstring& path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i]))
            return i;
    return std::wstring::npos;
}

// Paths written with backslashes keep them; everything else joins with '/'.
wchar_t SeparatorOf(const std::wstring& path)
{
    return path.find(L'\\') != std::wstring::npos && path.find(L'/') == std::wstring::npos ? L'\\' : L'/';
}

CStdStr Joined(const std::wstring& folder, const std::wstring& name)
{
    CStdStr out(folder);
    if (out.empty() || !IsSeparator(out.back()))
        out.push_back(SeparatorOf(folder));
    out += name;
    return out;
}

bool IsDirectory(const std::wstring& path)
{
    struct stat st {};
    return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void TestFolderWritable(DWORD& result, const CStdStr& pathIn, bool pathNamesFile)
{
    result = 0;
    std::wstring folder = pathIn;
    if (pathNamesFile) {
        const std::size_t cut = LastSeparator(folder);
        if (cut != std::wstring::npos)
            folder.erase(cut);
    }
    const std::string file = Native(Joined(folder, L"KIRVA_test_file.txt"));
    const int written = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (written < 0)
        return;
    result |= 2;
    ::close(written);
    const int read = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (read >= 0) {
        result |= 1;
        ::close(read);
    }
    ::unlink(file.c_str());
}

bool DeleteFolderTree(const CStdStr& path)
{
    if (path.empty())
        return false;
    const std::size_t star = path.find(L'*');
    if (star == std::wstring::npos) {
        struct stat st {};
        const std::string native = Native(path);
        if (::lstat(native.c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            const bool emptied = DeleteFolderTree(Joined(path, L"*"));
            return emptied && ::rmdir(native.c_str()) == 0;
        }
        if (!S_ISLNK(st.st_mode))
            ::chmod(native.c_str(), 0777);
        return ::unlink(native.c_str()) == 0;
    }
    const std::size_t cut = LastSeparator(path);
    const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
    const std::wstring pattern = cut == std::wstring::npos ? std::wstring(path) : path.substr(cut + 1);
    DIR* dir = ::opendir(Native(folder).c_str());
    if (!dir)
        return false;
    std::vector<std::wstring> names;
    bool anyMatch = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::wstring name = kirva::AnsiToWide(entry->d_name);
        if (!WildcardMatch(name, pattern, false))
            continue;
        anyMatch = true;
        if (name != L"." && name != L"..")
            names.push_back(name);
    }
    ::closedir(dir);
    if (!anyMatch)
        return false;
    for (const auto& name : names)
        if (!DeleteFolderTree(Joined(folder, name)))
            return false;
    return true;
}

int GetPathRoot(const wchar_t* pathIn, wchar_t* buffer, DWORD& size)
{
    const std::wstring path = pathIn ? pathIn : L"";
    std::wstring root;
    if (path.starts_with(L"\\\\")) {
        const std::size_t serverEnd = path.find(L'\\', 2);
        if (serverEnd == std::wstring::npos)
            return 0;
        const std::size_t shareEnd = path.find(L'\\', serverEnd + 1);
        root = shareEnd == std::wstring::npos ? path + L'\\' : path.substr(0, shareEnd + 1);
    } else if (path.size() >= 2 && path[1] == L':') {
        root = path.substr(0, 3);
    } else if (path.starts_with(L"/")) {
        root = L"/";
    } else {
        return 0;
    }
    const DWORD needed = static_cast<DWORD>(root.size() + 1);
    if (!buffer || size < needed) {
        size = needed;
        return 0;
    }
    root.copy(buffer, root.size());
    buffer[root.size()] = L'\0';
    return 1;
}

bool CreateFolderPath(const CStdStr& pathIn, bool pathNamesFile, unsigned mode)
{
    std::wstring path = pathIn;
    if (pathNamesFile) {
        const std::size_t cut = LastSeparator(path);
        if (cut != std::wstring::npos)
            path.erase(cut);
    }
    struct stat st {};
    if (::stat(Native(path).c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno != ENOENT)
        return false;
    wchar_t rootBuffer[260];
    DWORD size = 260;
    if (!GetPathRoot(path.c_str(), rootBuffer, size))
        return false;
    std::wstring root = rootBuffer;
    // A drive or share that is not there cannot take folders.
    if (!IsDirectory(root))
        return false;
    if (!root.empty() && IsSeparator(root.back()))
        root.pop_back();
    std::wstring rest = path.substr(std::min(root.size(), path.size()));
    if (!rest.empty() && IsSeparator(rest.back()))
        rest.pop_back();
    std::wstring current = root;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t next = start + 1;
        while (next < rest.size() && !IsSeparator(rest[next]))
            ++next;
        current += rest.substr(start, next - start);
        start = next;
        const std::string native = Native(current);
        if (::mkdir(native.c_str(), static_cast<mode_t>(mode)) != 0 && !(errno == EEXIST && IsDirectory(current)))
            return false;
    }
    return true;
}
