// The document's link repair: the pages that use an old target are rewritten
// by the link replacer with a link from each page to the new target; pages
// that cannot be read or written are counted as failures, never as repaired.
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/xtree/XTag.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/VantrelDoc.h"
#include "desktop/files/FileManager.h"
#include "desktop/files/URLReplacer.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr const char* kProductName = "KIRVA Vantrel";
constexpr const char* kNewUrlMarker = "%new_URL%";

IFileSystem& Files(IFileSystem* port) { return port ? *port : SystemFileSystem(); }

// Whether a failed save was refused by the file's permissions.
bool PermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string JoinRoot(const std::string& root, const std::string& relative)
{
    if (root.empty())
        return relative;
    if (!relative.empty() && relative.front() == '/')
        return root.back() == '/' ? root + relative.substr(1) : root + relative;
    return root.back() == '/' ? root + relative : root + "/" + relative;
}

// A page's address as a base to resolve links against: a local path as its file URI.
CStdStr BaseText(const std::string& text)
{
    if (text.empty() || text.front() != '/')
        return AnsiToWide(text);
    const auto uri = createURIObject(AnsiToWide(text), L"", false, false, 0);
    return uri ? CStdStr(uri->absolute()) : CStdStr(AnsiToWide(text));
}

}  // namespace

std::string KVTLDoc::SiteRootFolder() const
{
    for (const CUri* uri : {m_pSiteRootUri.get(), m_pRootUri.get()}) {
        if (uri && uri->kind() == CUri::kfile) {
            std::string path = kirva::LocalPath(*uri);
            std::error_code ec;
            if (!path.empty() && !std::filesystem::is_directory(path, ec))
                path = path.substr(0, path.rfind('/') + 1);
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            if (!path.empty())
                return path;
        }
    }
    return std::string();
}

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The file a lowered key names: each missing segment matched without case
// against its folder's entries (a site scanned without case keeps lowered keys).
std::string ExistingSpelling(IFileSystem& fs, const std::string& path)
{
    if (path.empty() || path.front() != '/' || fs.Exists(path))
        return path;
    std::string found;
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string segment = path.substr(at, slash - at);
        at = slash + 1;
        if (segment.empty())
            continue;
        std::string next = found + "/" + segment;
        if (!fs.Exists(next)) {
            std::vector<FolderEntry> entries;
            if (!fs.ListFolder(found.empty() ? "/" : found, entries))
                return path;
            const auto match = std::find_if(entries.begin(), entries.end(),
                                            [&](const FolderEntry& e) { return SameNoCase(e.name, segment); });
            if (match == entries.end())
                return path;
            next = found + "/" + match->name;
        }
        found = next;
    }
    return found.empty() ? path : found;
}

}  // namespace

std::string KVTLDoc::LocalPathOf(const std::string& text) const
{
    std::string path = text;
    if (text.empty() || text.front() != '/') {
        const auto uri = createURIObject(AnsiToWide(text), L"", false, false, 0);
        if (!uri || uri->kind() != CUri::kfile)
            return text;
        path = kirva::LocalPath(*uri);
    }
    return m_params.case_sensitive ? path : ExistingSpelling(Files(m_ports.fileSystem), path);
}

// The link from a page to a target, relative to the page's folder.
std::string KVTLDoc::RelativeLink(const std::string& fromPage, const std::string& target) const
{
    const std::filesystem::path from = std::filesystem::path(fromPage).parent_path().lexically_normal();
    const std::filesystem::path to = std::filesystem::path(target).lexically_normal();
    std::string link = to.lexically_relative(from).generic_string();
    if (link.empty() || link == ".")
        link = to.filename().generic_string();
    return link;
}

bool KVTLDoc::ReplaceLinksInFile(const std::string& file, const std::string& oldTarget, const std::string& newLink,
                                 const std::string& siteRoot)
{
    URLReplacer replacer(Files(m_ports.fileSystem));
    // A page that cannot be read is not repaired: the caller lists it.
    if (!replacer.LoadFile(file))
        return false;
    if (replacer.ReplaceLinks(oldTarget, newLink, siteRoot, false) < 1)
        return false;
    return replacer.SaveFile(file);
}

std::string KVTLDoc::UnreadableList(const std::vector<std::string>& pages) const
{
    std::string text = kirva::fmt::Narrow(
        "%s was unable to fix links in the following files\r\ndue to errors in opening or writing to the files:\r\n\r\n",
        kProductName);
    for (const std::string& page : pages)
        text += page;
    return text;
}

void KVTLDoc::FixLink(const std::string& brokenLink, const std::string& newLink)
{
    if (!m_pScanner)
        return;
    const bool lower = !m_params.case_sensitive;
    const CStdStr base = BaseText(SelectedUrl());
    const CStdStr root = m_pStartUri ? m_pStartUri->key() : CStdStr();
    // A path below the site's folder names the file itself (the list and
    // the menu pass one, Browse returns one): resolved against the page it
    // would name a file under the page's own path.
    const std::string folder = SiteRootFolder();
    const auto asLink = [&](const std::string& text) {
        const bool local = SiteKind() == 2 && !folder.empty() && text.size() > folder.size() && text.front() == '/' &&
                           std::equal(folder.begin(), folder.end(), text.begin(), [&](char a, char b) {
                               return lower ? std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b))
                                            : a == b;
                           });
        return local ? "file://" + text : text;
    };
    const auto oldUri = createURIObjectFromBase(AnsiToWide(asLink(brokenLink)), base, lower, false, 0, root);
    CStdStr cleaned = AnsiToWide(asLink(newLink));
    uriUtils::cleanUri(cleaned, false);
    const auto newUri = createURIObjectFromBase(cleaned, base, lower, false, 0, root);
    if (!oldUri || !newUri)
        return;
    std::wstring xml;
    if (FAILED(m_pScanner->GetInBoundURLs(oldUri->key(), true, xml)) || xml.empty())
        return;
    CXTag tag;
    tag.parse(xml);
    CXTagNode* list = tag.getElement(L"inbound_links");
    if (!list)
        return;
    const std::string siteRoot = SiteRootFolder();
    const std::string oldTarget = LocalPathOf(WideToAnsi(oldUri->absolute()));
    const std::string newTarget = LocalPathOf(WideToAnsi(newUri->absolute()));
    std::vector<std::string> recheck, failed;
    for (CXTagNode* child = list->firstChild(); child; child = child->nextSibling()) {
        CStdStr text = child->text();
        CXTagElement::decodeReservedSymbols(text);
        const auto page = createURIObject(text, L"", lower, false, 0);
        if (!page)
            continue;
        const std::string pagePath = LocalPathOf(WideToAnsi(page->absolute()));
        const std::string key = WideToAnsi(page->key());
        errno = 0;
        if (ReplaceLinksInFile(pagePath, oldTarget, RelativeLink(pagePath, newTarget), siteRoot)) {
            recheck.push_back(key);
            continue;
        }
        const int error = errno;
        std::string line = SiteKind() == 2 ? pagePath : key;
        if (PermissionError(error))
            line += " (read only permission)";
        failed.push_back(line + "\r\n");
    }
    if (!failed.empty() && m_ports.fileOps && m_ports.fileOps->unableToRead)
        m_ports.fileOps->unableToRead->Show("Unable To Fix Links In Files", UnreadableList(failed));
    if (!recheck.empty()) {
        SetOperationState(kOpRecheck);
        RecheckFiles(recheck);
    }
}

bool KVTLDoc::RunFixLink()
{
    IFixLinkDialog* dialog = m_ports.fileOps ? m_ports.fileOps->fixLink : nullptr;
    const std::string selected = SelectedUrl();
    if (!dialog || selected.empty())
        return false;
    const std::string broken = SiteKind() == 2 ? LocalPathOf(selected) : selected;
    std::string url = broken;
    if (dialog->Ask(url) != 1)
        return false;
    FixLink(broken, url);
    return true;
}

bool KVTLDoc::RepairLinksAfterRename(std::vector<std::string> affected, const std::string& oldPath,
                                     const std::string& newRelative, const std::string& siteRoot,
                                     std::vector<std::string>* failed)
{
    IFileSystem& fs = Files(m_ports.fileSystem);
    const std::string newLocation = JoinRoot(siteRoot, newRelative);
    const bool folder = fs.IsFolder(newLocation);
    bool result = true;
    for (const std::string& entry : affected) {
        const std::string file = LocalPathOf(entry);
        URLReplacer replacer(fs);
        bool done = replacer.LoadFile(file);
        done = done && replacer.ReplaceLinks(oldPath, RelativeLink(file, newLocation), siteRoot, folder) > 0;
        done = done && replacer.SaveFile(file);
        if (!done) {
            result = false;
            if (failed)
                failed->push_back(file);
        }
    }
    return result;
}

bool KVTLDoc::RepairLinksAfterMove(const std::vector<std::string>& sources,
                                   const std::vector<std::string>& destinations,
                                   const std::vector<std::string>& affected, const std::string& siteRoot,
                                   std::vector<std::string>* failed)
{
    IFileSystem& fs = Files(m_ports.fileSystem);
    bool result = true;
    for (std::size_t i = 0; i < sources.size() && i < destinations.size(); ++i) {
        const bool folder = fs.IsFolder(destinations[i]);
        for (const std::string& entry : affected) {
            const std::string file = LocalPathOf(entry);
            URLReplacer replacer(fs);
            if (!replacer.LoadFile(file)) {
                result = false;
                if (failed)
                    failed->push_back(file);
                continue;
            }
            // Not every affected page links to every moved file.
            if (replacer.ReplaceLinks(sources[i], RelativeLink(file, destinations[i]), siteRoot, folder) < 1)
                continue;
            if (!replacer.SaveFile(file)) {
                result = false;
                if (failed)
                    failed->push_back(file);
            }
        }
    }
    return result;
}

std::unique_ptr<CUri> KVTLDoc::AssembleUriFromRawLink(const std::string& raw, const std::string& parent)
{
    CStdStr cleaned = AnsiToWide(raw);
    uriUtils::cleanUri(cleaned, false);
    uriUtils::removeTheseCharactersFromString(L"\r\n<>", cleaned);
    while (!cleaned.empty() && std::iswspace(cleaned.back()))
        cleaned.pop_back();
    if (cleaned != AnsiToWide(raw))
        CKirvaRunTime::Trace(kCatG01, L"Cleaned up URI of bad characters:\nOriginal = %s\nCleaned = %s", raw,
                             cleaned);
    const CStdStr start = m_pStartUri ? m_pStartUri->absolute() : BaseText(WideToAnsi(m_params.start_URI));
    const CStdStr root = m_pStartUri ? m_pStartUri->key() : CStdStr();
    CStdStr resolvedParent;
    if (uriUtils::resolveRelativePath(start, AnsiToWide(parent), resolvedParent, root) &
        uriUtils::kResolveFailureMask) {
        CKirvaRunTime::Trace(kCatG01,
                             L"KVTLDoc::AssembleUriFromRawLink() Failed to resolve base path, Ignoring URI:\n%s & %s",
                             start, parent);
        return nullptr;
    }
    CStdStr full;
    if (uriUtils::resolveRelativePath(resolvedParent, cleaned, full, root) & uriUtils::kResolveFailureMask) {
        CKirvaRunTime::Trace(kCatG01,
                             L"KVTLDoc::AssembleUriFromRawLink() Failed to resolve full path, Ignoring URI:\n%s & %s",
                             resolvedParent, cleaned);
        return nullptr;
    }
    CKirvaRunTime::Trace(kCatG01,
                         L"KVTLDoc::AssembleUriFromRawLink()\r\nroot = %s\r\nparent = %s\r\nraw url = %s\r\nstrFullUrl = %s",
                         root, resolvedParent, raw, full);
    return createURIObject(cleaned, full, !m_params.case_sensitive, false, 0);
}

bool KVTLDoc::ReplaceNewUrlInFile(const std::string& file, const std::string& newUrl)
{
    IFileSystem& fs = Files(m_ports.fileSystem);
    std::string text;
    if (!fs.ReadFile(file, text))
        return false;
    const std::string marker = kNewUrlMarker;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + newUrl.size()))
        text.replace(at, marker.size(), newUrl);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return WriteFileAtomic(fs, file, text);
}

}  // namespace kirva::desktop
