// KVTTreeView: the site tree of the "File View" bar - its items and their
// data, the folders fetched one level at a time through the document, its
// own multiple selection, search by URL and the refresh after each document
// update. A window draws the items and passes the user's clicks and keys in;
// nothing here needs one.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kirva::desktop {

class KVTLDoc;

// The data of one tree item.
struct KVTTreeItemData
{
    bool isFolder = false;
    bool childrenFetched = false;
    std::string url;
    bool isPlaceholder = false;
};

// Images of the tree's image list.
enum TreeImage : int {
    kImgUnknownFile = 0,
    kImgFolder = 1,
    kImgFolderOpen = 2,
    kImgFile = 3,
    kImgFileFlag1 = 7,
    kImgFileFlag2 = 8,
    kImgFolderMarked = 14,
    kImgFolderMarkedOpen = 15,
    kImgFileMarked = 16,
};
inline constexpr const char* kNoFilesText = "(No files)";
inline constexpr const char* kNoSiteText = "No Site Available";

struct TreeItem
{
    std::string label;
    int image = 0;
    int selectedImage = 0;
    bool bold = false;
    bool expanded = false;
    bool selected = false;
    // Cut to the tree's clipboard, waiting for a paste.
    bool cut = false;
    std::unique_ptr<KVTTreeItemData> data;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
    // The window's own item for this one.
    void* widgetItem = nullptr;

    bool IsPlaceholder() const { return !data || data->isPlaceholder; }
    bool IsFolder() const { return data && data->isFolder; }
};

// The window that draws the tree.
class ITreeWidget
{
public:
    virtual ~ITreeWidget() = default;
    // The children of `parent` (null: the top level) changed: items were
    // added or their order changed; removed ones were announced before.
    virtual void ChildrenChanged(TreeItem* parent) = 0;
    // The item and its descendants are about to go.
    virtual void ItemRemoving(TreeItem& item) = 0;
    // Label, images, bold, selected or expanded state changed.
    virtual void ItemChanged(TreeItem& item) = 0;
    virtual void AllRemoved() = 0;
    // The caret item (moved by the keyboard or a click).
    virtual void CaretChanged(TreeItem* item) = 0;
    // A slow second click, Rename or a new item: the label editor opens on
    // the item, and its end comes back through KVTTreeView::OnEndLabelEdit.
    virtual void BeginRename(TreeItem& item) = 0;
    // Starts (true) or stops the 1000 ms timer of a slow second click.
    virtual void SlowClickTimer(bool start) = 0;
    virtual void Repaint() = 0;
};

// The tree's own commands (its context menu; Cut, Copy, Paste, Delete and
// Undo also from the keyboard).
enum TreeCommand : int {
    kTreeUndo = 57643,
    kTreeRecheckLink = 49170,
    kTreeMarkForDeployment = 49178,
    kTreeClearDeploymentMark = 49179,
    kTreeDeploySite = 49184,
    kTreeSourceView = 49172,
    kTreeBrowserView = 49173,
    kTreeCopyPath = 40177,
    kTreeAddSentrels = 40120,
    kTreeEnterDefect = 40143,
    kTreeCorvisk = 40279,
    kTreeOpenWith = 40158,
    kTreeNotepad = 40159,
    kTreeWordpad = 40160,
    kTreeOpenWithOther = 40161,
    kTreeNewFolder = 49186,
    kTreeNewFile = 40116,
    kTreeCut = 57635,
    kTreeCopy = 57634,
    kTreePaste = 57637,
    kTreeDelete = 40113,
    kTreeRename = 49190,
    kTreeProperties = 40103,
};

// One entry of the tree's context menu as the rules left it (id 0: a separator).
struct TreeMenuEntry
{
    int id = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<TreeMenuEntry> entries;
};

inline constexpr const char* kInvalidNameText =
    "The filename or directory name that you have entered contains an invalid character. File or directory "
    "names cannot contain the characters '#\\ /? : * ? \" < > |'. ";
inline constexpr const char* kUnspecifiedErrorText = "An unspecified error has occurred. Please rescan the site.";

// True when `path` is `folder` or lies below it (both with "/" separators).
bool FolderHoldsPath(const std::string& folder, const std::string& path, bool caseSensitive);

// The notifications the tree sends to its bar.
enum TreeNotification : int { kTvnSelChanging = -401, kTvnSelChanged = -402, kTvnKeyDown = -412 };

class KVTTreeView
{
public:
    explicit KVTTreeView(KVTLDoc* document);
    ~KVTTreeView();
    KVTTreeView(const KVTTreeView&) = delete;
    KVTTreeView& operator=(const KVTTreeView&) = delete;

    void SetWidget(ITreeWidget* widget) { m_widget = widget; }
    void SetDocument(KVTLDoc* document) { m_document = document; }
    KVTLDoc* Document() const { return m_document; }

    // The items.
    const std::vector<std::unique_ptr<TreeItem>>& Roots() const { return m_roots; }
    TreeItem* Root() const { return m_roots.empty() ? nullptr : m_roots.front().get(); }
    // Appends an item to `parent` (null: the top level); the window hears of
    // it through ChildrenChanged, which the caller announces.
    TreeItem& InsertItem(TreeItem* parent, std::string label, int image, int selectedImage,
                         std::unique_ptr<KVTTreeItemData> data);
    TreeItem& InsertPlaceholderChild(TreeItem& folder);
    void DeleteItem(TreeItem& item);
    void SortChildren(TreeItem* parent);
    void Announce(TreeItem* parent);
    // Expands or collapses without fetching.
    void SetExpanded(TreeItem& item, bool expanded);
    std::size_t ItemCount() const { return m_byUrl.size(); }
    void SetItemImages(TreeItem& item, int image, int selectedImage);

    // Fetch and search.
    bool HasOnlyPlaceholder(const TreeItem& item) const;
    void ExpandItem(TreeItem& item);
    // The item of a URI text, fetching and expanding folders on the way.
    TreeItem* TreeViewSearch(const std::string& uri);
    void ExpandAll();
    void CollapseAll();
    void DeleteAllItems();
    bool WasFolderExpanded(const std::string& url) const;
    const std::set<std::string>& ExpandedFolders() const { return m_expandedFolders; }
    // Remembers the first folder of the top level (made bold by the fill).
    void SetFirstTopFolder(TreeItem* item) { m_firstTopFolder = item; }
    TreeItem* FirstTopFolder() const { return m_firstTopFolder; }

    // The text of items the tree makes itself.
    std::string NormalizeTreeUrl(const std::string& text) const;
    // The URL of an item for the document and the engine.
    std::string GetUrlFromTreeItem(const TreeItem& item) const;
    std::vector<std::string> GetURLsOfSelectedItems() const;
    void SetCurrentSelectedPage(TreeItem& item);

    // Document updates.
    void OnInitialUpdate();
    void OnUpdate(int hint);
    void Refresh(int hint);

    // Selection.
    const std::vector<TreeItem*>& Selection() const { return m_selection; }
    TreeItem* Caret() const { return m_caret; }
    TreeItem* Current() const { return m_current; }
    TreeItem* Anchor() const { return m_anchor; }
    void ClearSelection();
    void SelectRange(TreeItem* first, TreeItem* last, bool clear);
    // The mouse and the keyboard (the window passes them in).
    void OnLButtonDown(TreeItem* item, bool shift, bool ctrl);
    void OnLButtonUp(TreeItem* item);
    void OnRButtonDown(TreeItem* item);
    enum Key { kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown };
    void OnKeyDown(Key key, bool shift, int pageSize = 10);
    void OnKeyUp();
    // Timer 2 fired: a slow second click renames the caret item.
    void OnSlowClickTimer();
    bool Dragging() const { return m_dragging; }
    void SetDragging(bool on) { m_dragging = on; }
    // The notifications sent to the bar, in order.
    std::vector<int> notifications;

    // ---- editing (sites kept in local folders) ----
    enum LabelEdit { kEditNone, kEditNewFolder, kEditNewFile, kEditRename };
    LabelEdit PendingEdit() const { return m_pendingEdit; }
    // A site map of a local-folder site.
    bool CanEditSite() const;
    // The first free name of a new folder or file in a folder (its local path).
    static std::string NewFolderName(const std::string& folderPath);
    static std::string NewFileName(const std::string& folderPath);
    // Insert the new item and open its label editor.
    TreeItem* CreateNewFolderItem();
    TreeItem* CreateNewFileItem();
    // Rename command: the caret item's label editor opens.
    void OnRename();
    // The label editor closed with `text` (a cancelled one keeps the proposed name).
    void OnEndLabelEdit(TreeItem& item, const std::string& text);
    void OnEditCut();
    void OnEditCopy();
    void OnEditPaste();
    void OnDelete();
    void OnUndo();
    // "Copy Path": every selected item's URL followed by CR LF.
    std::string CopyPathText() const;
    const std::vector<std::string>& ClipboardUrls() const { return m_clipboard; }
    bool ClipboardIsCut() const { return m_clipboardCut; }
    // The context menu of an item, and the command of one of its entries.
    std::vector<TreeMenuEntry> ContextMenu(TreeItem& item, int shownView);
    void OnCommand(int id);
    // The main window: views and the properties of a path.
    std::function<void(int view)> activateView;
    std::function<void(const std::string& url)> showProperties;
    // Commands the document and the main window carry out (Deploy Site, Open With, ...).
    std::function<void(int id)> forwardCommand;
    // Drag and drop.
    bool CanDragItem(const TreeItem& item) const;
    bool CanDropOn(const TreeItem& target, bool copy) const;
    // Moves (or copies) the selection into a folder; false when nothing went.
    bool DropOn(TreeItem& target, bool copy);
    // The tree catches up after a file operation of the document.
    void AddItems(const std::vector<std::string>& paths);
    void RemoveItem(const std::string& url);
    void RemoveItems(const std::vector<std::string>& paths);
    void ReplaceItems(const std::vector<std::string>& sources, const std::vector<std::string>& newPaths,
                      bool keepSources);
    void RenameItem(const std::string& oldUrl, const std::string& newPath);
    // The item of a local path (or of the URL the engine gave it).
    TreeItem* FindItem(const std::string& pathOrUrl);
    // The same without fetching folders.
    TreeItem* KnownItem(const std::string& pathOrUrl) const;

    // Visible order: the next item below `item` (null: none).
    TreeItem* NextVisible(TreeItem* item) const;
    TreeItem* PrevVisible(TreeItem* item) const;

private:
    std::string UrlKey(const std::string& url) const;
    bool CaseSensitive() const;
    void ForgetItems(TreeItem& item);
    void Unindex(TreeItem& item);
    void SetSelected(TreeItem& item, bool on);
    void DeselectAncestors(TreeItem& item);
    void DeselectDescendants(TreeItem& item);
    void AddToSelection(TreeItem& item);
    bool InsideSelectedFolder(const TreeItem& item) const;
    bool HoldsSelected(const TreeItem& item) const;
    void SetCaret(TreeItem* item);
    void SelectOnly(TreeItem& item);
    void OnClickSelect(TreeItem& item, bool shift, bool ctrl);
    TreeItem* NextSelectable(TreeItem* item, bool down) const;
    void NodeSelected(TreeItem& item);
    void Message(const std::string& text, unsigned flags = 0) const;
    TreeItem* TargetFolder(TreeItem* item) const;
    TreeItem* BeginNewItem(bool folder);
    std::string PathOf(const TreeItem& item) const;
    std::string ChildUrl(const TreeItem& parent, const std::string& name) const;
    void SetClipboard(bool cut);
    void CollectDeletePaths(TreeItem& item, std::vector<std::string>& paths, std::vector<bool>& folders);
    void Reindex(TreeItem& item, const std::string& url);

    KVTLDoc* m_document = nullptr;
    ITreeWidget* m_widget = nullptr;
    std::vector<std::unique_ptr<TreeItem>> m_roots;
    // Every item with a URL, by its normalised URL.
    std::unordered_map<std::string, TreeItem*> m_byUrl;
    bool m_rangeSelection = false;
    TreeItem* m_current = nullptr;
    TreeItem* m_anchor = nullptr;
    TreeItem* m_caret = nullptr;
    std::vector<TreeItem*> m_selection;
    TreeItem* m_firstTopFolder = nullptr;
    std::set<std::string> m_expandedFolders;
    bool m_firstUpdate = true;
    bool m_dragging = false;
    bool m_slowClickArmed = false;
    LabelEdit m_pendingEdit = kEditNone;
    std::vector<std::string> m_clipboard;
    bool m_clipboardCut = false;
};

}  // namespace kirva::desktop
