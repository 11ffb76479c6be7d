#include "desktop/SiteTree.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cctype>

namespace kirva::desktop {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void Slashes(std::string& text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}


}  // namespace

KVTTreeView::KVTTreeView(KVTLDoc* document) : m_document(document) {}

KVTTreeView::~KVTTreeView() = default;

bool KVTTreeView::CaseSensitive() const
{
    return m_document && m_document->params().case_sensitive;
}

std::string KVTTreeView::UrlKey(const std::string& url) const
{
    std::string key = url;
    if (!StartsWith(key, "file:///\\"))
        Slashes(key);
    return CaseSensitive() ? key : Lower(key);
}

TreeItem& KVTTreeView::InsertItem(TreeItem* parent, std::string label, int image, int selectedImage,
                                  std::unique_ptr<KVTTreeItemData> data)
{
    auto item = std::make_unique<TreeItem>();
    item->label = std::move(label);
    item->image = image;
    item->selectedImage = selectedImage;
    item->data = std::move(data);
    item->parent = parent;
    TreeItem& added = *item;
    if (added.data && !added.data->isPlaceholder && !added.data->url.empty())
        m_byUrl.emplace(UrlKey(added.data->url), &added);
    (parent ? parent->children : m_roots).push_back(std::move(item));
    return added;
}

TreeItem& KVTTreeView::InsertPlaceholderChild(TreeItem& folder)
{
    auto data = std::make_unique<KVTTreeItemData>();
    data->isPlaceholder = true;
    return InsertItem(&folder, kNoFilesText, kImgFile, kImgFile, std::move(data));
}

void KVTTreeView::Unindex(TreeItem& item)
{
    for (auto& child : item.children)
        Unindex(*child);
    if (item.data && !item.data->url.empty()) {
        const auto it = m_byUrl.find(UrlKey(item.data->url));
        if (it != m_byUrl.end() && it->second == &item)
            m_byUrl.erase(it);
    }
    const auto selected = std::find(m_selection.begin(), m_selection.end(), &item);
    if (selected != m_selection.end())
        m_selection.erase(selected);
    for (TreeItem** pointer : {&m_current, &m_anchor, &m_caret, &m_firstTopFolder})
        if (*pointer == &item)
            *pointer = nullptr;
}

void KVTTreeView::DeleteItem(TreeItem& item)
{
    if (m_widget)
        m_widget->ItemRemoving(item);
    Unindex(item);
    auto& siblings = item.parent ? item.parent->children : m_roots;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &item; }),
                   siblings.end());
}

// Folders first, then the lower-cased URLs byte by byte; items without data
// keep their place among themselves.
void KVTTreeView::SortChildren(TreeItem* parent)
{
    auto& children = parent ? parent->children : m_roots;
    struct Keyed
    {
        int kind;  // 0 folder, 1 file, 2 no data
        std::string key;
        std::unique_ptr<TreeItem> item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(children.size());
    for (auto& child : children) {
        const int kind = !child->data ? 2 : child->data->isFolder ? 0 : 1;
        keyed.push_back({kind, kind == 2 ? std::string() : Lower(child->data->url), std::move(child)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.kind == 2 || b.kind == 2)
            return false;
        return a.kind != b.kind ? a.kind < b.kind : a.key < b.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        children[i] = std::move(keyed[i].item);
}

void KVTTreeView::Announce(TreeItem* parent)
{
    if (m_widget)
        m_widget->ChildrenChanged(parent);
}

void KVTTreeView::SetItemImages(TreeItem& item, int image, int selectedImage)
{
    item.image = image;
    item.selectedImage = selectedImage;
    if (m_widget)
        m_widget->ItemChanged(item);
}

void KVTTreeView::SetExpanded(TreeItem& item, bool expanded)
{
    if (item.expanded == expanded || item.children.empty())
        return;
    item.expanded = expanded;
    if (m_widget)
        m_widget->ItemChanged(item);
}

bool KVTTreeView::HasOnlyPlaceholder(const TreeItem& item) const
{
    return item.children.empty() || item.children.front()->IsPlaceholder();
}

void KVTTreeView::ExpandItem(TreeItem& item)
{
    if (item.IsFolder() && !item.data->childrenFetched && m_document &&
        m_document->UpdateFileView(*this, item.data->url, &item))
        item.data->childrenFetched = true;
    SetExpanded(item, true);
}

TreeItem* KVTTreeView::TreeViewSearch(const std::string& uri)
{
    CKirvaRunTime::Trace(kCatG02, L"TreeViewSearch start looking for item: %s", AnsiToWide(uri));
    std::string target = uri;
    if (!StartsWith(target, "file:///\\"))
        Slashes(target);
    if (!CaseSensitive())
        target = Lower(target);

    // The folder the target lies in (or names): its path and query.
    std::string prefix = target;
    if (const auto scheme = prefix.find("://"); scheme != std::string::npos && StartsWith(prefix, "http")) {
        const auto path = prefix.find('/', scheme + 3);
        prefix = path == std::string::npos ? std::string("/") : prefix.substr(path);
    }
    const auto query = prefix.find('?');
    const std::string pathPart = query == std::string::npos ? prefix : prefix.substr(0, query);
    const auto separator = pathPart.find_last_of('/');
    const std::string lastPart = separator == std::string::npos ? pathPart : pathPart.substr(separator + 1);
    bool namesFolder = true;
    if (lastPart.find('.') != std::string::npos || lastPart == "<default>") {
        namesFolder = false;
        prefix = separator == std::string::npos ? std::string() : pathPart.substr(0, separator);
    }
    if (const auto mark = prefix.find('?'); mark != std::string::npos)
        prefix.erase(mark);
    if (StartsWith(prefix, "\\\\")) {
        Slashes(prefix);
        prefix.erase(0, 1);
    }

    const auto known = [&](const std::string& key) -> TreeItem* {
        const auto it = m_byUrl.find(key);
        if (it == m_byUrl.end())
            return nullptr;
        return it->second;
    };
    TreeItem* found = known(target);
    if (found && namesFolder != found->IsFolder())
        found = nullptr;
    if (!found && namesFolder)
        if (TreeItem* folder = known(prefix); folder && folder->IsFolder())
            found = folder;

    // Not yet in the tree: fetch and open the folders on the way, level by level.
    const std::vector<std::unique_ptr<TreeItem>>* level = &m_roots;
    while (!found && level) {
        const std::vector<std::unique_ptr<TreeItem>>* next = nullptr;
        for (const auto& child : *level) {
            if (!child->IsFolder())
                continue;
            const std::string url = UrlKey(child->data->url);
            if (url.empty() || (url != prefix && target.find(url + "/") == std::string::npos))
                continue;
            ExpandItem(*child);
            if (namesFolder && url == prefix) {
                found = child.get();
                break;
            }
            if (TreeItem* item = known(target); item && !item->IsFolder()) {
                found = item;
                break;
            }
            next = &child->children;
            break;
        }
        level = next;
    }
    CKirvaRunTime::Trace(kCatG02, L"TreeViewSearch finished looking for item: %s and %s found", AnsiToWide(uri),
                         found ? L"was" : L"was not");
    return found;
}

void KVTTreeView::ExpandAll()
{
    ClearSelection();
    TreeItem* root = Root();
    if (!root)
        return;
    ExpandItem(*root);
    for (TreeItem* item = NextVisible(root); item; item = NextVisible(item))
        if (item->IsFolder())
            ExpandItem(*item);
    if (m_widget)
        m_widget->Repaint();
}

void KVTTreeView::CollapseAll()
{
    ClearSelection();
    TreeItem* root = Root();
    if (!root)
        return;
    // Deepest first, so that every folder below the root ends closed.
    std::vector<TreeItem*> open;
    for (TreeItem* item = NextVisible(root); item; item = NextVisible(item))
        if (item->expanded)
            open.push_back(item);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        SetExpanded(**it, false);
    for (auto& other : m_roots)
        if (other.get() != root)
            SetExpanded(*other, false);
    if (m_widget)
        m_widget->Repaint();
}

void KVTTreeView::ForgetItems(TreeItem& item)
{
    for (auto& child : item.children)
        ForgetItems(*child);
    if (m_document && m_document->HasSiteMap() && item.IsFolder() && item.expanded)
        m_expandedFolders.insert(item.data->url);
}

void KVTTreeView::DeleteAllItems()
{
    for (auto& root : m_roots)
        ForgetItems(*root);
    m_roots.clear();
    m_byUrl.clear();
    m_selection.clear();
    m_current = m_anchor = m_caret = m_firstTopFolder = nullptr;
    if (m_widget)
        m_widget->AllRemoved();
}

bool KVTTreeView::WasFolderExpanded(const std::string& url) const
{
    return m_expandedFolders.count(url) != 0;
}

std::string KVTTreeView::NormalizeTreeUrl(const std::string& text) const
{
    std::string result;
    if (text.size() > 1 && text[1] == ':') {
        result = text;
    } else {
        std::string rest = text;
        std::string scheme, authority, query;
        if (const auto colon = rest.find("://"); colon != std::string::npos) {
            scheme = rest.substr(0, colon);
            rest.erase(0, colon + 3);
            const auto slash = rest.find('/');
            authority = rest.substr(0, slash);
            rest = slash == std::string::npos ? std::string("/") : rest.substr(slash);
        }
        if (const auto mark = rest.find('?'); mark != std::string::npos) {
            query = rest.substr(mark + 1);
            rest.erase(mark);
        }
        result = rest;
        if (!query.empty())
            result += "?" + query;
        if (StartsWith(Lower(scheme), "http"))
            result = "/" + authority + result;
    }
    if (result.size() > 1 && result[1] == ':' && m_document && m_document->SiteKind() == 2)
        result.insert(0, "/");
    if (!CaseSensitive()) {
        const auto mark = result.find('?');
        const auto end = mark == std::string::npos ? result.size() : mark + 1;
        std::transform(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(end), result.begin(),
                       [](unsigned char c) { return std::tolower(c); });
    }
    return result;
}

std::string KVTTreeView::GetUrlFromTreeItem(const TreeItem& item) const
{
    if (!m_document) {
        CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::GetUrlFromTreeItem() - Invalid document or tree control");
        return {};
    }
    if (!item.data) {
        CKirvaRunTime::Trace(kCatG02, L"KVTTreeView::GetUrlFromTreeItem() - Couldn't get item data");
        return {};
    }
    std::string url = item.data->url;
    if (!item.data->isFolder)
        Slashes(url);
    else if (m_document->SiteKind() == 1 && url.find("://") == std::string::npos)
        url = m_document->SiteScheme() + "://" + (StartsWith(url, "/") ? url.substr(1) : url);
    if (m_document->SiteKind() == 2) {
        // A drive path kept as "/C:/...".
        if (StartsWith(url, "/") && url.find(':') == 2)
            url.erase(0, 1);
        if (StartsWith(url, "file://")) {
            // The engine names a local file "file://localhost/path".
            url.erase(0, StartsWith(url, "file://localhost/") ? 16 : 7);
            if (!StartsWith(url, "\\\\"))
                Slashes(url);
        }
    }
    return url;
}

std::vector<std::string> KVTTreeView::GetURLsOfSelectedItems() const
{
    std::vector<std::string> urls;
    for (const TreeItem* item : m_selection) {
        std::string url = GetUrlFromTreeItem(*item);
        if (!url.empty())
            urls.push_back(std::move(url));
    }
    std::sort(urls.begin(), urls.end());
    return urls;
}

void KVTTreeView::SetCurrentSelectedPage(TreeItem& item)
{
    if (item.IsPlaceholder())
        return;
    if (!m_document) {
        CKirvaRunTime::Trace(kCatG02, L"SetCurrentSelectedPage() - Invalid document, unable to set current selected page");
        return;
    }
    const std::string url = item.data->url;
    m_document->SelectNodeFromTree(url);
    TreeItem* found = TreeViewSearch(url);
    if (!found)
        found = &item;
    const auto it = std::find(m_selection.begin(), m_selection.end(), found);
    if (it != m_selection.end())
        m_selection.erase(it);
    SetSelected(*found, true);
    m_selection.push_back(found);
    m_anchor = found;
}

void KVTTreeView::OnInitialUpdate()
{
    m_firstUpdate = false;
    OnUpdate(0);
}

void KVTTreeView::OnUpdate(int hint)
{
    if (hint == 6)
        return;
    Refresh(hint);
    if (m_widget)
        m_widget->Repaint();
}

void KVTTreeView::Refresh(int hint)
{
    if (!m_document)
        return;
    const std::string node = m_document->GetSelectedNode();
    std::vector<std::string> urls;
    std::size_t n = node.empty() ? 0 : 1;
    if (hint == 2) {
        urls = m_document->GetSelectedURLs();
        n = urls.size();
    }
    ClearSelection();
    if (node.empty()) {
        // The folders open now are the ones opened again.
        m_expandedFolders.clear();
        DeleteAllItems();
        m_document->UpdateFileView(*this, "", nullptr);
        return;
    }
    TreeItem* root = Root();
    if (!root || !root->IsFolder() || !root->data->childrenFetched) {
        DeleteAllItems();
        m_document->UpdateFileView(*this, "", nullptr);
    }
    if (n < 2) {
        TreeItem* item = TreeViewSearch(node);
        if (!item)
            item = Root();
        if (item && !item->IsPlaceholder()) {
            SetCaret(item);
            SelectOnly(*item);
            m_anchor = item;
        }
        return;
    }
    m_rangeSelection = true;
    if (TreeItem* item = TreeViewSearch(node)) {
        SetCaret(item);
        m_current = m_anchor = item;
    }
    for (const auto& url : urls)
        if (TreeItem* item = TreeViewSearch(url); item && !item->IsPlaceholder())
            AddToSelection(*item);
    m_rangeSelection = false;
}

// ---- selection ----

void KVTTreeView::SetSelected(TreeItem& item, bool on)
{
    if (item.selected == on)
        return;
    item.selected = on;
    if (m_widget)
        m_widget->ItemChanged(item);
}

void KVTTreeView::ClearSelection()
{
    for (TreeItem* item : m_selection)
        SetSelected(*item, false);
    m_selection.clear();
}

void KVTTreeView::SetCaret(TreeItem* item)
{
    m_caret = item;
    if (m_widget)
        m_widget->CaretChanged(item);
}

void KVTTreeView::DeselectAncestors(TreeItem& item)
{
    for (TreeItem* up = item.parent; up; up = up->parent)
        if (up->selected) {
            SetSelected(*up, false);
            m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), up), m_selection.end());
        }
}

void KVTTreeView::DeselectDescendants(TreeItem& item)
{
    for (auto& child : item.children) {
        if (child->selected) {
            SetSelected(*child, false);
            m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), child.get()), m_selection.end());
        }
        DeselectDescendants(*child);
    }
}

void KVTTreeView::AddToSelection(TreeItem& item)
{
    if (item.IsPlaceholder() || item.selected)
        return;
    DeselectAncestors(item);
    if (item.IsFolder())
        DeselectDescendants(item);
    SetSelected(item, true);
    m_selection.push_back(&item);
}

void KVTTreeView::SelectOnly(TreeItem& item)
{
    ClearSelection();
    AddToSelection(item);
}

void KVTTreeView::SelectRange(TreeItem* first, TreeItem* last, bool clear)
{
    if (clear)
        ClearSelection();
    if (!first || !last)
        return;
    SetCaret(last);
    bool inside = false;
    for (TreeItem* item = Root(); item; item = NextVisible(item)) {
        const bool edge = item == first || item == last;
        if (edge && !inside) {
            inside = true;
            AddToSelection(*item);
            if (first == last)
                break;
            continue;
        }
        if (inside)
            AddToSelection(*item);
        if (edge && inside)
            break;
    }
}

bool KVTTreeView::InsideSelectedFolder(const TreeItem& item) const
{
    for (const TreeItem* up = item.parent; up; up = up->parent)
        if (up->selected)
            return true;
    return false;
}

bool KVTTreeView::HoldsSelected(const TreeItem& item) const
{
    for (const auto& child : item.children)
        if (child->selected || HoldsSelected(*child))
            return true;
    return false;
}

void KVTTreeView::OnClickSelect(TreeItem& item, bool shift, bool ctrl)
{
    if (shift) {
        SelectRange(m_anchor ? m_anchor : m_caret ? m_caret : &item, &item, true);
    } else if (ctrl) {
        if (InsideSelectedFolder(item) || (item.IsFolder() && HoldsSelected(item)))
            return;
        notifications.push_back(kTvnSelChanging);
        if (item.selected) {
            SetSelected(item, false);
            m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), &item), m_selection.end());
        } else {
            AddToSelection(item);
            SetCaret(&item);
        }
    } else {
        SelectOnly(item);
        m_anchor = &item;
        SetCaret(&item);
    }
    notifications.push_back(kTvnSelChanged);
}

void KVTTreeView::OnLButtonDown(TreeItem* item, bool shift, bool ctrl)
{
    if (!item || item->IsPlaceholder())
        return;
    const bool wasSelected = item->selected;
    const bool onlyOne = m_selection.size() == 1;
    m_current = item;
    if (!shift && !ctrl && !wasSelected)
        ClearSelection();
    if (!wasSelected || shift || ctrl)
        OnClickSelect(*item, shift, ctrl);
    else
        SetCaret(item);
    // A slow second click on the one selected item renames it.
    m_slowClickArmed = onlyOne && wasSelected && !shift && !ctrl;
    if (m_widget)
        m_widget->SlowClickTimer(m_slowClickArmed);
}

void KVTTreeView::NodeSelected(TreeItem& item)
{
    SetCurrentSelectedPage(item);
}

void KVTTreeView::OnLButtonUp(TreeItem* item)
{
    if (m_dragging || !item || item != m_current || item->IsPlaceholder())
        return;
    if (!item->IsFolder()) {
        if (item->selected)
            NodeSelected(*item);
    } else if (!item->data->childrenFetched && m_document &&
               m_document->UpdateFileView(*this, item->data->url, item)) {
        item->data->childrenFetched = true;
    }
    if (m_widget)
        m_widget->Repaint();
}

void KVTTreeView::OnSlowClickTimer()
{
    if (m_widget)
        m_widget->SlowClickTimer(false);
    if (!m_slowClickArmed || m_dragging)
        return;
    m_slowClickArmed = false;
    if (m_caret && !m_caret->IsPlaceholder() && m_widget)
        m_widget->BeginRename(*m_caret);
}

void KVTTreeView::OnRButtonDown(TreeItem* item)
{
    if (!item || item->selected || item->IsPlaceholder())
        return;
    ClearSelection();
    SetCaret(item);
    if (!item->IsFolder()) {
        AddToSelection(*item);
        NodeSelected(*item);
        return;
    }
    AddToSelection(*item);
    m_current = item;
    std::string url = item->data->url;
    const auto last = url.find_last_of("/\\");
    if (last != std::string::npos && m_document) {
        const char separator = url[last];
        if (url.back() != separator)
            url += separator;
        m_document->SetPropertiesPath(NormalizeTreeUrl(url));
    }
}

TreeItem* KVTTreeView::NextVisible(TreeItem* item) const
{
    if (!item)
        return nullptr;
    if (item->expanded && !item->children.empty())
        return item->children.front().get();
    for (TreeItem* at = item; at; at = at->parent) {
        const auto& siblings = at->parent ? at->parent->children : m_roots;
        const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == at; });
        if (it != siblings.end() && std::next(it) != siblings.end())
            return std::next(it)->get();
    }
    return nullptr;
}

TreeItem* KVTTreeView::PrevVisible(TreeItem* item) const
{
    if (!item)
        return nullptr;
    const auto& siblings = item->parent ? item->parent->children : m_roots;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == item; });
    if (it == siblings.begin())
        return item->parent;
    TreeItem* prev = std::prev(it)->get();
    while (prev->expanded && !prev->children.empty())
        prev = prev->children.back().get();
    return prev;
}

TreeItem* KVTTreeView::NextSelectable(TreeItem* item, bool down) const
{
    TreeItem* at = item;
    do
        at = down ? NextVisible(at) : PrevVisible(at);
    while (at && at->IsPlaceholder());
    return at;
}

void KVTTreeView::OnKeyDown(Key key, bool shift, int pageSize)
{
    TreeItem* from = m_caret ? m_caret : Root();
    if (!from)
        return;
    const bool down = key == kKeyDown || key == kKeyPageDown;
    TreeItem* to = nullptr;
    if (key == kKeyUp || key == kKeyDown) {
        to = NextSelectable(from, down);
    } else {
        to = from;
        for (int i = 0; i < pageSize; ++i)
            if (TreeItem* next = down ? NextVisible(to) : PrevVisible(to))
                to = next;
        if (to->IsPlaceholder() && !shift)
            to = from;  // the caret stays where a page move lands on a placeholder
    }
    if (!to)
        return;
    if (shift) {
        SelectRange(m_anchor ? m_anchor : from, to, true);
        if (key == kKeyUp || key == kKeyDown)
            notifications.push_back(kTvnKeyDown);
        return;
    }
    SetCaret(to);
    SelectOnly(*to);
    m_anchor = to;
    if (key == kKeyUp || key == kKeyDown)
        notifications.push_back(kTvnKeyDown);
}

void KVTTreeView::OnKeyUp()
{
    if (!m_caret || m_caret == m_current)
        return;
    if (m_caret->IsPlaceholder()) {
        SetCaret(m_current);
        return;
    }
    if (!m_caret->IsFolder())
        NodeSelected(*m_caret);
    m_current = m_caret;
}

}  // namespace kirva::desktop
