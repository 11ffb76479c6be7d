// Rewrites the links of one local page that point to a file or a folder of
// the site, and counts them. Start tags are found with one expression, the
// link attribute of each known element with a second; each link is resolved
// against the page and compared with the target as a URI.
#pragma once

#include "desktop/files/FileSystemPort.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kirva::desktop {

class URLReplacer
{
public:
    explicit URLReplacer(IFileSystem& fs = SystemFileSystem());

    // True when the file was read. A page holding NUL bytes or UTF-16 text
    // is read but refused: nothing is found in it and it is never saved.
    bool LoadFile(const std::string& path);
    bool IsRefused() const { return m_bRefused; }
    // The number of links replaced; the output keeps every byte outside them.
    // siteRoot is the site's root as a file URI or a local folder; target an
    // absolute local path or file URI.
    int ReplaceLinks(const std::string& target, const std::string& newLink, const std::string& siteRoot,
                     bool targetIsFolder);
    // The links to the target (file mode) in the text read; nothing changes.
    int CountLinks(const std::string& target, const std::string& siteRoot);
    // Writes the output atomically; false when there is none to write (no
    // replacement was made) or any step of the write failed.
    bool SaveFile(const std::string& path);

    const std::string& Text() const { return m_strText; }
    const std::string& Output() const { return m_strOutput; }

private:
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    Spans FindLinks(const std::string& target, const std::string& siteRoot, bool targetIsFolder) const;

    IFileSystem& m_fs;
    std::string m_strPath;
    std::string m_strText;
    std::string m_strOutput;
    bool m_bRefused = false;
    bool m_bBuilt = false;
};

}  // namespace kirva::desktop
