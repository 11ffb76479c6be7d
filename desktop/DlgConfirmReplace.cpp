#include "desktop/DlgConfirmReplace.h"

#include "desktop/files/PathTexts.h"
#include "platform/core/Format.h"

#include <sys/stat.h>

#include <fstream>

namespace kirva::desktop {

namespace {

// "%d bytes" of what can be read of the file ("0 bytes" when nothing can).
std::string SizeText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const long long size = in ? static_cast<long long>(in.tellg()) : 0;
    return kirva::fmt::Narrow("%d bytes", size < 0 ? 0LL : size);
}

// The modification time in the locale's forms; empty for a missing file.
std::string ModifiedText(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    return FormatOleDateTime(COleDateTime::FromUnixSeconds(info.st_mtime), 1, 2, false);
}

}  // namespace

void CDlgConfirmReplace::SetFiles(const std::string& newPath, const std::string& existingPath)
{
    // The paths keep this system's separator: they are opened as written.
    m_newPath = newPath;
    m_existingPath = existingPath;
}

void CDlgConfirmReplace::OnInitDialog()
{
    const std::size_t slash = m_existingPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? m_existingPath : m_existingPath.substr(slash + 1);
    m_message = kirva::fmt::Narrow("This folder already contains a file called '%s'", name);
    m_newSize = SizeText(m_newPath);
    m_existingSize = SizeText(m_existingPath);
    m_newModified = ModifiedText(m_newPath);
    m_existingModified = ModifiedText(m_existingPath);
}

int CDlgConfirmReplace::ResultOf(int control)
{
    switch (control) {
    case kIdYes: return kReplaceYes;
    case kIdNo: return kReplaceNo;
    case kIdYesToAll: return kReplaceYesToAll;
    default: return kReplaceCancel;
    }
}

}  // namespace kirva::desktop
