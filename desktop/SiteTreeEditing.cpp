// The site tree's editing: new files and folders, rename, cut, copy, paste,
// delete, drag and drop and the context menu. The tree never touches the
// site's files itself: each change is a document run, and the items change
// only when the run says it succeeded.
#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/Ports.h"
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr const char* kNestedPasteText =
    "A folder cannot be copied or moved into itself or into one of its own folders.";
constexpr int kSourceViewIndex = 3;
constexpr int kBrowserViewIndex = 1;

std::string Forward(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string Trimmed(std::string path)
{
    path = Forward(std::move(path));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Leaf(const std::string& path)
{
    const std::string trimmed = Trimmed(path);
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool InvalidName(const std::string& name)
{
    return name.find_first_of("#|<>?*:/\\\"") != std::string::npos;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool FolderHoldsPath(const std::string& folder, const std::string& path, bool caseSensitive)
{
    std::string f = Trimmed(folder), p = Trimmed(path);
    if (!caseSensitive) {
        f = Lower(f);
        p = Lower(p);
    }
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/'));
}

bool KVTTreeView::CanEditSite() const
{
    return m_document && m_document->HasSiteMap() && m_document->SiteKind() == 2;
}

void KVTTreeView::Message(const std::string& text, unsigned flags) const
{
    if (IMessageBox* box = m_document ? m_document->MessageBoxPort() : nullptr)
        box->Show(text, flags);
}

std::string KVTTreeView::PathOf(const TreeItem& item) const
{
    // The engine's names of a site that ignores case may be lower-cased: the
    // disk's own spelling is the one the runs need.
    const std::string url = Trimmed(GetUrlFromTreeItem(item));
    return m_document && !url.empty() ? Trimmed(m_document->PagePath(url)) : url;
}

std::string KVTTreeView::ChildUrl(const TreeItem& parent, const std::string& name) const
{
    std::string url = parent.data ? parent.data->url : std::string();
    while (!url.empty() && (url.back() == '/' || url.back() == '\\'))
        url.pop_back();
    return url + "/" + name;
}

TreeItem* KVTTreeView::TargetFolder(TreeItem* item) const
{
    if (!item || item->IsPlaceholder())
        return nullptr;
    return item->IsFolder() ? item : item->parent;
}

TreeItem* KVTTreeView::KnownItem(const std::string& pathOrUrl) const
{
    const std::string path = Trimmed(pathOrUrl);
    // A local file may be named by its path or by the engine's file URI.
    for (const std::string& candidate : {path, "file://" + path, "file://localhost" + path})
        if (const auto it = m_byUrl.find(UrlKey(candidate)); it != m_byUrl.end())
            return it->second;
    return nullptr;
}

TreeItem* KVTTreeView::FindItem(const std::string& pathOrUrl)
{
    TreeItem* item = KnownItem(pathOrUrl);
    return item ? item : TreeViewSearch(Trimmed(pathOrUrl));
}

void KVTTreeView::Reindex(TreeItem& item, const std::string& url)
{
    if (!item.data)
        return;
    if (!item.data->url.empty()) {
        const auto it = m_byUrl.find(UrlKey(item.data->url));
        if (it != m_byUrl.end() && it->second == &item)
            m_byUrl.erase(it);
    }
    item.data->url = url;
    if (!url.empty())
        m_byUrl[UrlKey(url)] = &item;
}

std::string KVTTreeView::NewFolderName(const std::string& folderPath)
{
    const std::string folder = Trimmed(folderPath);
    std::string name = "New Folder";
    for (int i = 1; Exists(folder + "/" + name); ++i)
        name = kirva::fmt::Narrow("New Folder (%d)", i);
    return name;
}

std::string KVTTreeView::NewFileName(const std::string& folderPath)
{
    const std::string folder = Trimmed(folderPath);
    std::string name = "newfile.html";
    for (int i = 0; Exists(folder + "/" + name); ++i)
        name = kirva::fmt::Narrow("newfile%d.html", i);
    return name;
}

TreeItem* KVTTreeView::BeginNewItem(bool folder)
{
    TreeItem* parent = TargetFolder(m_caret);
    if (!CanEditSite() || !parent)
        return nullptr;
    ExpandItem(*parent);
    if (!parent->children.empty() && parent->children.front()->IsPlaceholder())
        DeleteItem(*parent->children.front());
    auto data = std::make_unique<KVTTreeItemData>();
    data->isFolder = folder;
    m_pendingEdit = folder ? kEditNewFolder : kEditNewFile;
    const std::string name = folder ? NewFolderName(PathOf(*parent)) : NewFileName(PathOf(*parent));
    TreeItem& item = InsertItem(parent, name, folder ? kImgFolder : kImgFile, folder ? kImgFolderOpen : kImgFile,
                                std::move(data));
    if (folder)
        InsertPlaceholderChild(item);
    Announce(parent);
    SetCaret(&item);
    SelectOnly(item);
    if (m_widget)
        m_widget->BeginRename(item);
    return &item;
}

TreeItem* KVTTreeView::CreateNewFolderItem()
{
    return BeginNewItem(true);
}

TreeItem* KVTTreeView::CreateNewFileItem()
{
    return BeginNewItem(false);
}

void KVTTreeView::OnRename()
{
    TreeItem* item = m_caret;
    if (!CanEditSite() || !item || item->IsPlaceholder() || !item->parent)
        return;
    m_pendingEdit = kEditRename;
    if (m_widget)
        m_widget->BeginRename(*item);
}

void KVTTreeView::OnEndLabelEdit(TreeItem& item, const std::string& typed)
{
    const LabelEdit kind = m_pendingEdit == kEditNone ? kEditRename : m_pendingEdit;
    m_pendingEdit = kEditNone;
    TreeItem* parent = item.parent;
    if (!m_document || !parent || !item.data)
        return;
    // An emptied editor keeps the name it started with.
    const std::string text = typed.empty() ? item.label : typed;
    if (InvalidName(text)) {
        Message(kInvalidNameText, kMbIconStop);
        m_pendingEdit = kind;
        if (m_widget)
            m_widget->BeginRename(item);
        return;
    }
    std::string error;
    const std::string path = PathOf(*parent) + "/" + text;
    if (kind == kEditNewFolder || kind == kEditNewFile) {
        const bool folder = kind == kEditNewFolder;
        const bool made = folder ? m_document->CreateNewFolder(path, error, true)
                                 : m_document->CreateNewFile(path, error, true);
        if (!made) {
            DeleteItem(item);
            if (parent->children.empty())
                InsertPlaceholderChild(*parent);
            Announce(parent);
            if (!folder) {
                SetCaret(parent);
                SelectOnly(*parent);
            }
            Message(error.empty() ? kUnspecifiedErrorText : error);
            return;
        }
        item.data->isFolder = folder;
        item.data->childrenFetched = false;
        Reindex(item, ChildUrl(*parent, text));
        item.label = text;
        SortChildren(parent);
        Announce(parent);
        SetCaret(&item);
        if (m_widget)
            m_widget->ItemChanged(item);
        return;
    }
    if (text == item.label)
        return;
    const std::string oldPath = PathOf(item);
    if (path == oldPath)
        return;
    bool keepOld = false;
    const int result = m_document->RenameItem(oldPath, path, error, keepOld);
    if (result == 0) {
        Message(error.empty() ? kUnspecifiedErrorText : error);
        return;
    }
    if (result != 1)
        return;
    TreeItem* renamed = &item;
    if (keepOld) {
        // The old name holds a page that points to the new one.
        auto data = std::make_unique<KVTTreeItemData>();
        data->url = ChildUrl(*parent, text);
        renamed = &InsertItem(parent, text, kImgFile, kImgFile, std::move(data));
    } else {
        renamed->label = text;
        Reindex(*renamed, ChildUrl(*parent, text));
        if (renamed->IsFolder()) {
            // Its items are fetched again under the new name.
            while (!renamed->children.empty())
                DeleteItem(*renamed->children.front());
            renamed->data->childrenFetched = false;
            renamed->expanded = false;
            InsertPlaceholderChild(*renamed);
        }
    }
    SortChildren(parent);
    Announce(parent);
    ClearSelection();
    SetCaret(renamed);
    SelectOnly(*renamed);
    if (m_widget)
        m_widget->ItemChanged(*renamed);
    if (!renamed->IsFolder())
        m_document->SelectNodeFromTree(renamed->data->url);
}

void KVTTreeView::SetClipboard(bool cut)
{
    for (const std::string& path : m_clipboard)
        if (TreeItem* item = KnownItem(path); item && item->cut) {
            item->cut = false;
            if (m_widget)
                m_widget->ItemChanged(*item);
        }
    m_clipboard.clear();
    m_clipboardCut = cut;
    for (TreeItem* item : m_selection) {
        if (!item->data || item->IsPlaceholder())
            continue;
        m_clipboard.push_back(PathOf(*item));
        if (cut) {
            item->cut = true;
            if (m_widget)
                m_widget->ItemChanged(*item);
        }
    }
}

void KVTTreeView::OnEditCut()
{
    if (CanEditSite() && !m_selection.empty())
        SetClipboard(true);
}

void KVTTreeView::OnEditCopy()
{
    if (CanEditSite() && !m_selection.empty())
        SetClipboard(false);
}

void KVTTreeView::OnEditPaste()
{
    TreeItem* target = TargetFolder(m_current ? m_current : m_caret);
    if (!CanEditSite() || m_clipboard.empty() || !target)
        return;
    const std::string targetPath = PathOf(*target);
    for (const std::string& source : m_clipboard)
        if (std::filesystem::is_directory(source) && FolderHoldsPath(source, targetPath, CaseSensitive())) {
            Message(kNestedPasteText, kMbIconStop);
            return;
        }
    const bool copy = !m_clipboardCut;
    const std::vector<std::string> sources = m_clipboard;
    std::vector<std::string> newPaths;
    std::string error;
    bool keepSources = false;
    const int result = m_document->PasteItems(sources, targetPath, newPaths, error, copy, keepSources);
    if (result == 0) {
        Message(error.empty() ? kUnspecifiedErrorText : error);
        return;
    }
    if (result != 1)
        return;
    if (!copy && keepSources)
        for (const std::string& path : sources)
            if (TreeItem* item = KnownItem(path)) {
                item->cut = false;
                if (m_widget)
                    m_widget->ItemChanged(*item);
            }
    ReplaceItems(sources, newPaths, copy || keepSources);
}

void KVTTreeView::CollectDeletePaths(TreeItem& item, std::vector<std::string>& paths, std::vector<bool>& folders)
{
    if (item.IsPlaceholder())
        return;
    const std::string path = PathOf(item);
    if (std::find(paths.begin(), paths.end(), path) != paths.end())
        return;
    paths.push_back(path);
    folders.push_back(item.IsFolder());
    if (!item.IsFolder())
        return;
    ExpandItem(item);
    for (auto& child : item.children)
        CollectDeletePaths(*child, paths, folders);
}

void KVTTreeView::OnDelete()
{
    if (!CanEditSite() || m_selection.empty())
        return;
    std::vector<std::string> paths;
    std::vector<bool> folders;
    bool onlyFiles = true;
    const std::vector<TreeItem*> selected = m_selection;
    for (TreeItem* item : selected) {
        onlyFiles = onlyFiles && !item->IsFolder();
        CollectDeletePaths(*item, paths, folders);
    }
    if (paths.empty())
        return;
    std::vector<SiteItem> items;
    for (std::size_t i = 0; i < paths.size(); ++i)
        items.push_back({paths[i], folders[i]});
    std::string error;
    bool keepItems = false;
    const int result = m_document->DeleteFilesFolders(items, error, onlyFiles, keepItems);
    if (result == 0) {
        Message(error.empty() ? kUnspecifiedErrorText : error);
        return;
    }
    if (result != 1 || keepItems)
        return;
    RemoveItems(paths);
    if (TreeItem* root = Root()) {
        SetCaret(root);
        SelectOnly(*root);
    }
}

void KVTTreeView::OnUndo()
{
    if (!m_document || !m_document->CanUndo())
        return;
    std::string error;
    if (!m_document->UndoLastOperation(error) && !error.empty())
        Message(error);
}

std::string KVTTreeView::CopyPathText() const
{
    std::string text;
    for (const std::string& url : GetURLsOfSelectedItems())
        text += url + "\r\n";
    return text;
}

bool KVTTreeView::CanDragItem(const TreeItem& item) const
{
    if (!CanEditSite() || item.IsPlaceholder() || !item.parent)
        return false;
    return !item.parent->data || item.parent->data->childrenFetched || item.parent == Root();
}

bool KVTTreeView::CanDropOn(const TreeItem& target, bool /*copy*/) const
{
    if (!CanEditSite() || !target.IsFolder())
        return false;
    // Copied or moved into itself a folder would nest without end.
    const std::string targetPath = PathOf(target);
    for (const TreeItem* item : m_selection)
        if (item->IsFolder() && FolderHoldsPath(PathOf(*item), targetPath, CaseSensitive()))
            return false;
    return true;
}

bool KVTTreeView::DropOn(TreeItem& target, bool copy)
{
    if (!CanDropOn(target, copy))
        return false;
    std::vector<std::string> sources;
    for (const TreeItem* item : m_selection)
        if (item->parent != &target && !item->IsPlaceholder())
            sources.push_back(Forward(PathOf(*item)));
    if (sources.empty())
        return false;
    std::vector<std::string> newPaths;
    std::string error;
    bool keepSources = false;
    const int result = m_document->PasteItems(sources, PathOf(target), newPaths, error, copy, keepSources);
    if (result == 0)
        Message(error.empty() ? kUnspecifiedErrorText : error);
    if (result != 1)
        return false;
    ReplaceItems(sources, newPaths, copy || keepSources);
    return true;
}

void KVTTreeView::AddItems(const std::vector<std::string>& paths)
{
    TreeItem* last = nullptr;
    for (const std::string& raw : paths) {
        const std::string path = Trimmed(raw);
        if (KnownItem(path)) {
            CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::AddItems() item %s already exists. Skipping item",
                                 AnsiToWide(path));
            continue;
        }
        CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::AddItems() item %s does not exists.", AnsiToWide(path));
        const auto slash = path.rfind('/');
        TreeItem* parent = slash == std::string::npos ? nullptr : TargetFolder(FindItem(path.substr(0, slash)));
        if (!parent || !parent->IsFolder())
            continue;
        if (!parent->data->childrenFetched) {
            ExpandItem(*parent);
            // The engine may know the item already.
            if (TreeItem* known = FindItem(path); known && known->parent == parent) {
                last = known;
                continue;
            }
        }
        if (!parent->children.empty() && parent->children.front()->IsPlaceholder())
            DeleteItem(*parent->children.front());
        const std::string name = Leaf(path);
        auto data = std::make_unique<KVTTreeItemData>();
        data->url = ChildUrl(*parent, name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            last = &InsertItem(parent, name, kImgFile, kImgFile, std::move(data));
            CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::AddItems() added FILE: %s to tree", AnsiToWide(path));
        } else {
            data->isFolder = true;
            last = &InsertItem(parent, name, kImgFolder, kImgFolderOpen, std::move(data));
            InsertPlaceholderChild(*last);
            CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::AddItems() added FOLDER: %s to tree", AnsiToWide(path));
        }
        SortChildren(parent);
        Announce(parent);
        SetExpanded(*parent, true);
    }
    if (last) {
        ClearSelection();
        SetCaret(last);
        SelectOnly(*last);
    }
    if (m_document)
        m_document->UpdateViews(6);
}

void KVTTreeView::RemoveItem(const std::string& url)
{
    TreeItem* item = KnownItem(url);
    if (!item)
        return;
    TreeItem* parent = item->parent;
    DeleteItem(*item);
    if (parent && parent->children.empty())
        InsertPlaceholderChild(*parent);
    Announce(parent);
    m_current = nullptr;
}

void KVTTreeView::RemoveItems(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        RemoveItem(path);
}

void KVTTreeView::ReplaceItems(const std::vector<std::string>& sources, const std::vector<std::string>& newPaths,
                               bool keepSources)
{
    if (!keepSources)
        RemoveItems(sources);
    AddItems(newPaths);
}

void KVTTreeView::RenameItem(const std::string& oldUrl, const std::string& newPath)
{
    TreeItem* item = FindItem(oldUrl);
    if (!item || !item->parent)
        return;
    item->label = Leaf(newPath);
    Reindex(*item, ChildUrl(*item->parent, item->label));
    ClearSelection();
    SetCaret(item);
    SelectOnly(*item);
    SetCurrentSelectedPage(*item);
    SortChildren(item->parent);
    Announce(item->parent);
}

std::vector<TreeMenuEntry> KVTTreeView::ContextMenu(TreeItem& item, int shownView)
{
    const bool local = m_document && m_document->SiteKind() == 2;
    const bool several = m_selection.size() > 1;
    const bool folder = item.IsFolder();
    std::vector<TreeMenuEntry> menu;
    const auto add = [&menu](int id, std::string text, bool enabled = true, bool checked = false) {
        menu.push_back({id, std::move(text), enabled, checked, {}});
    };
    const bool image = m_document && m_document->IsSelectedImage();
    add(kTreeUndo, "Undo\tCtrl+Z", m_document && m_document->CanUndo());
    add(0, "");
    bool recheck = !folder;
    if (!folder && !several && local && m_document) {
        const bool root = Lower(m_document->SiteRootText()) == Lower(item.data ? item.data->url : std::string());
        recheck = root || m_document->SelectedProperties().m_lInboundLinks != 0;
    }
    add(kTreeRecheckLink, several ? "Recheck Links" : "Recheck &Link", recheck);
    const bool single = !folder && !several;
    add(kTreeSourceView, "Source View", single && shownView != kSourceViewIndex, single && shownView == kSourceViewIndex);
    add(kTreeBrowserView, "Browser View", single && shownView != kBrowserViewIndex,
        single && shownView == kBrowserViewIndex);
    TreeMenuEntry openWith{kTreeOpenWith, "&Open With", true, false, {}};
    openWith.entries = {{kTreeNotepad, "&Notepad", !image, false, {}},
                        {kTreeWordpad, "&Wordpad", !image, false, {}},
                        {kTreeOpenWithOther, "&Other...", true, false, {}}};
    menu.push_back(openWith);
    add(0, "");
    add(kTreeCopyPath, several ? "Copy Paths" : "Copy Path");
    add(kTreeAddSentrels, "Add Sentrels", !several);
    add(kTreeEnterDefect, "Enter a Defect", false);
    add(kTreeCorvisk, "Corvisk");
    if (local) {
        add(0, "");
        const bool marked = item.data && m_document->IsMarkedForDeployment(GetUrlFromTreeItem(item));
        add(kTreeMarkForDeployment, "Mark for Deployment", !marked, marked);
        add(kTreeClearDeploymentMark, "Clear Deployment Mark", marked, !marked);
        add(kTreeDeploySite, "Deploy Site...", !m_document->DeploymentMarks().empty());
        add(0, "");
        if (folder) {
            add(kTreeNewFolder, "Create a New Folder", !several);
            add(kTreeNewFile, "Create a New  HTML File", !several);
            add(0, "");
        }
        add(kTreeCut, "Cu&t");
        add(kTreeCopy, "&Copy");
        add(kTreePaste, "&Paste", !m_clipboard.empty());
        add(0, "");
        add(kTreeDelete, "&Delete");
        add(kTreeRename, "Rename", !several && item.parent != nullptr);
        add(0, "");
        add(kTreeProperties, "&Properties...", !several);
    }
    return menu;
}

void KVTTreeView::OnCommand(int id)
{
    switch (id) {
    case kTreeUndo: OnUndo(); break;
    case kTreeNewFolder: CreateNewFolderItem(); break;
    case kTreeNewFile: CreateNewFileItem(); break;
    case kTreeCut: OnEditCut(); break;
    case kTreeCopy: OnEditCopy(); break;
    case kTreePaste: OnEditPaste(); break;
    case kTreeDelete: OnDelete(); break;
    case kTreeRename: OnRename(); break;
    case kTreeRecheckLink:
        if (m_document)
            m_document->RecheckFiles(GetURLsOfSelectedItems());
        break;
    case kTreeMarkForDeployment:
    case kTreeClearDeploymentMark:
        if (m_document) {
            for (const std::string& url : GetURLsOfSelectedItems())
                m_document->MarkForDeployment(url, id == kTreeMarkForDeployment);
            m_document->UpdateViews(6);
        }
        break;
    case kTreeSourceView:
    case kTreeBrowserView:
        if (activateView)
            activateView(id == kTreeSourceView ? kSourceViewIndex : kBrowserViewIndex);
        if (m_document)
            m_document->UpdateViews(7);
        break;
    case kTreeProperties:
        if (m_caret && m_caret->data && showProperties) {
            std::string url = GetUrlFromTreeItem(*m_caret);
            if (m_caret->IsFolder() && (url.empty() || url.back() != '/'))
                url += "/";
            showProperties(url);
        }
        break;
    default:
        if (forwardCommand)
            forwardCommand(id);
        break;
    }
}

}  // namespace kirva::desktop
