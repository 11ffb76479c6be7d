// The document's half of the site tree: folders filled from the engine one
// level at a time, the deployment marks and the tree's selection.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "desktop/CommandEnabling.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kirva::desktop {

namespace {

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX byte by byte: the bytes are UTF-8 when they form it, else Latin-1.
std::string PercentDecoded(const std::wstring& text)
{
    const std::string utf8 = WideToUtf8(text);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && Hex(utf8[i + 1]) >= 0 && Hex(utf8[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(Hex(utf8[i + 1]) * 16 + Hex(utf8[i + 2])));
            i += 2;
        } else {
            bytes.push_back(utf8[i]);
        }
    }
    if (IsUtf8(bytes))
        return bytes;
    return WideToUtf8(Cp1252ToWide(bytes));
}

int FileImage(int flags)
{
    switch (flags) {
    case 0: return kImgFile;
    case 1: return kImgFileFlag1;
    case 2: return kImgFileFlag2;
    default: return kImgUnknownFile;
    }
}

}  // namespace

bool KVTLDoc::UpdateFileView(KVTTreeView& view, const std::string& folderPath, TreeItem* parent)
{
    // One bold top item, open on its "(No files)" child.
    const auto addTopItem = [&view](const std::string& label) {
        auto data = std::make_unique<KVTTreeItemData>();
        data->isFolder = true;
        TreeItem& item = view.InsertItem(nullptr, label, kImgFolder, kImgFolderOpen, std::move(data));
        item.bold = true;
        view.InsertPlaceholderChild(item);
        view.Announce(nullptr);
        view.Announce(&item);
        view.SetExpanded(item, true);
    };
    if (m_nScanStatus == kReadyToScan || m_nScanStatus == kInitializing || m_nScanStatus == kScanning) {
        view.DeleteAllItems();
        addTopItem(kNoSiteText);
        SetStatusText("Done");
        return true;
    }
    const std::wstring folder = AnsiToWide(folderPath);
    int count = 0;
    if (!m_pScanner || FAILED(m_pScanner->GetNumTreeBranchChildren(folder, count)) || count < 1) {
        if (folderPath.empty() && (m_nScanStatus == kScanComplete || m_nScanStatus == kSiteMapLoaded) && !parent)
            addTopItem(m_siteRoot);
        SetStatusText("Done");
        return true;
    }
    SetStatusText(kirva::fmt::Narrow("Fetching folder %s information", folderPath));
    if (parent && !parent->children.empty() && parent->children.front()->IsPlaceholder())
        view.DeleteItem(*parent->children.front());
    std::vector<tagFileViewInfo> records(static_cast<std::size_t>(count));
    const HRESULT hr = m_pScanner->GetTreeBranchChildren(folder, count, records);
    // S_FALSE: fewer than counted; the ones filled still belong to the folder.
    if (SUCCEEDED(hr)) {
        for (const tagFileViewInfo& record : records) {
            if (record.m_URI.m_URLFullOriginal.empty() && record.m_URI.m_URLOriginal.empty())
                continue;
            const std::string label = PercentDecoded(record.m_URI.m_URLOriginal);
            auto data = std::make_unique<KVTTreeItemData>();
            data->url = WideToAnsi(record.m_URI.m_URLFullOriginal);
            const bool isFolder = record.m_nDirectory == 1;
            data->isFolder = isFolder;
            // A web site's folders are named without the scheme.
            std::string markUrl = data->url;
            if (isFolder && SiteKind() == 1 && markUrl.find("://") == std::string::npos && !markUrl.empty() &&
                markUrl.front() != '/')
                markUrl = SiteScheme() + "://" + markUrl;
            const bool marked = !m_deployMarks.empty() && IsMarkedForDeployment(markUrl);
            if (isFolder) {
                CKirvaRunTime::Trace(kCatG02, L"Doc::UpdateFileView() - folder %s ", record.m_URI.m_URLOriginal);
                TreeItem& item = view.InsertItem(parent, label, marked ? kImgFolderMarked : kImgFolder,
                                                 marked ? kImgFolderMarkedOpen : kImgFolderOpen, std::move(data));
                if (folderPath.empty() && !parent && !view.FirstTopFolder()) {
                    item.bold = true;
                    view.SetFirstTopFolder(&item);
                }
                view.InsertPlaceholderChild(item);
            } else {
                CKirvaRunTime::Trace(kCatG02, L"Doc::UpdateFileView() - file %s ", record.m_URI.m_URLOriginal);
                const int image = marked ? kImgFileMarked : FileImage(record.m_nFileFlags);
                view.InsertItem(parent, label, image, image, std::move(data));
            }
        }
    }
    view.SortChildren(parent);
    view.Announce(parent);
    if (parent)
        for (auto& child : parent->children)
            if (child->IsFolder())
                view.Announce(child.get());
    if (folderPath.empty() && !parent) {
        for (auto& child : view.Roots())
            if (child->IsFolder())
                view.Announce(child.get());
        bool first = true;
        bool from = false;
        for (std::size_t i = 0; i < view.Roots().size(); ++i) {
            TreeItem& item = *view.Roots()[i];
            from = from || &item == view.FirstTopFolder();
            if (!from || !item.IsFolder())
                continue;
            if (first || view.WasFolderExpanded(item.data->url))
                view.ExpandItem(item);
            first = false;
        }
    }
    SetStatusText("Done");
    return true;
}

// The path a deployment mark keeps: a URI's path, or an absolute path as it is.
std::string KVTLDoc::DeploymentPath(const std::string& url) const
{
    std::string path;
    if (!url.empty() && url.front() == '/') {
        path = url.substr(0, url.find('?'));
        if (!m_params.case_sensitive)
            std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
        return path;
    }
    const auto uri = createURIObject(AnsiToWide(url), L"", !m_params.case_sensitive, false, 0);
    return uri ? WideToAnsi(uri->getPath(m_params.case_sensitive ? 0 : CUri::kLowerPath, 0)) : std::string();
}

bool KVTLDoc::IsMarkedForDeployment(const std::string& url) const
{
    const std::string path = DeploymentPath(url);
    return !path.empty() && m_deployMarks.count(path) != 0;
}

void KVTLDoc::MarkForDeployment(const std::string& url, bool on)
{
    const std::string path = DeploymentPath(url);
    if (path.empty())
        return;
    if (on)
        m_deployMarks.insert(path);
    else
        m_deployMarks.erase(path);
    // A folder's items below it follow, with their images.
    MarkTree(url, on);
}

std::vector<std::string> KVTLDoc::GetSelectedURLs() const
{
    return m_pTreeView ? m_pTreeView->GetURLsOfSelectedItems() : std::vector<std::string>();
}

void KVTLDoc::SelectNodeFromTree(const std::string& url)
{
    SetSelectedNode(url);
    UpdateAllViews(6);
}

std::string KVTLDoc::SiteScheme() const
{
    const std::string start = WideToAnsi(m_params.start_URI);
    const auto colon = start.find("://");
    return colon == std::string::npos ? std::string("http") : start.substr(0, colon);
}

DocumentState KVTLDoc::CommandContext()
{
    DocumentState state;
    state.status = m_nScanStatus;
    state.hasStart = !m_params.start_URI.empty();
    state.siteKind = m_params.home_page_type;
    state.modified = m_bModified;
    std::error_code error;
    state.siteMapFileExists =
        !m_params.site_map.empty() && std::filesystem::is_regular_file(WideToAnsi(m_params.site_map), error);
    state.deploymentMarks = static_cast<int>(m_deployMarks.size());
    // The engine is asked only where its answer decides.
    if (m_nScanStatus == kScanEnded || m_nScanStatus == kSiteMapLoaded || m_nScanStatus == kScanInterrupted ||
        m_nScanStatus == kComparisonComplete) {
        int left = 0;
        if (m_pScanner && SUCCEEDED(m_pScanner->CanContinueScan(left)))
            state.linksLeft = left;
    }
    state.nodeSelected = !m_selectedNode.empty();
    state.selectionIsPage = m_bSelectedIsPage;
    if (m_pFrame) {
        state.activeView = m_pFrame->GetActiveViewIndex();
        state.shownTab = m_pFrame->GetActiveViewIndex();
    }
    if (m_pTreeView)
        state.treeSelectedCount = static_cast<int>(m_pTreeView->Selection().size());
    state.findDialogOpen = FindDialogOpen();
    state.globalFindOpen = GlobalFindDialogOpen();
    state.ftpMirror = !m_ftp.server.empty();
    return state;
}

}  // namespace kirva::desktop
