#include "desktop/SiteFileCommands.h"

#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"

#include <algorithm>

namespace kirva::desktop {

namespace {

constexpr const char* kUnspecified = "An unspecified error has occurred. Please rescan the site.";

std::string ParentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string InvalidFileNameText(const std::string& name)
{
    if (name.find_first_of("#|<>?*:/\\\"") == std::string::npos)
        return std::string();
    return "The filename or directory name that you have entered contains an invalid character. File or directory "
           "names cannot contain the characters '#\\\\ /? : * ? \" < > |'. ";
}

bool CSiteFileCommands::Handles(int id)
{
    switch (id) {
    case kCmdCut:
    case kCmdCopy:
    case kCmdPaste:
    case kCmdDelete:
    case kCmdRename:
    case kCmdUndo:
    case kCmdFixLink:
    case kCmdDeploySite:
    case kCmdManageOrphans: return true;
    default: return false;
    }
}

void CSiteFileCommands::FillState(DocumentState& state) const
{
    state.clipboardCount = static_cast<int>(m_clipboard.size());
    const TreeItem* caret = m_tree.Caret();
    state.treeHasCaret = caret && !caret->IsPlaceholder();
    state.caretIsRoot = caret && !caret->parent;
    state.treeSelectedCount = static_cast<int>(m_tree.Selection().size());
    if (m_document)
        state.documentCanUndo = m_document->CanUndo();
}

std::string CSiteFileCommands::MenuText(int id) const
{
    const auto& selection = m_tree.Selection();
    const bool paste = id == kCmdPaste;
    const std::size_t count = paste ? m_clipboard.size() : selection.size();
    if (count == 0)
        return std::string();
    const std::string one = paste ? m_clipboardLabels.front() : selection.front()->label;
    const int n = static_cast<int>(count);
    switch (id) {
    case kCmdCut: return count == 1 ? kirva::fmt::Narrow("Cut %s", one) : kirva::fmt::Narrow("Cut %i Files", n);
    case kCmdCopy: return count == 1 ? kirva::fmt::Narrow("Copy %s", one) : kirva::fmt::Narrow("Copy %i Files", n);
    case kCmdPaste: return count == 1 ? kirva::fmt::Narrow("Paste %s", one) : kirva::fmt::Narrow("Paste %i Files", n);
    case kCmdDelete:
        return count == 1 ? kirva::fmt::Narrow("Delete %s", one) : kirva::fmt::Narrow("Delete %i Files", n);
    default: return std::string();
    }
}

void CSiteFileCommands::Run(int id)
{
    if (!m_document)
        return;
    switch (id) {
    case kCmdCut: Cut(true); break;
    case kCmdCopy: Cut(false); break;
    case kCmdPaste: Paste(); break;
    case kCmdDelete: Delete(); break;
    case kCmdRename: Rename(); break;
    case kCmdUndo: Undo(); break;
    case kCmdFixLink: FixLink(); break;
    case kCmdDeploySite: m_document->OnDeploySite(); break;
    case kCmdManageOrphans: m_document->OnToolsManageOrphans(); break;
    default: break;
    }
}

std::string CSiteFileCommands::PathOf(const TreeItem& item) const
{
    // The tree keeps the engine's keys (lower case on a site without case,
    // files as file URLs): the operations need the file's own path.
    if (!m_document || !item.data)
        return std::string();
    return m_document->LocalPathOfItem(item.data->url);
}

void CSiteFileCommands::Cut(bool cut)
{
    m_clipboard.clear();
    m_clipboardLabels.clear();
    for (const TreeItem* item : m_tree.Selection()) {
        if (item->IsPlaceholder())
            continue;
        m_clipboard.push_back(PathOf(*item));
        m_clipboardLabels.push_back(item->label);
    }
    m_cut = cut;
}

void CSiteFileCommands::Paste()
{
    TreeItem* current = m_tree.Caret();
    if (m_clipboard.empty() || !current || current->IsPlaceholder())
        return;
    TreeItem* folder = current->IsFolder() ? current : current->parent;
    if (!folder || !folder->data)
        return;
    const std::string target = PathOf(*folder);
    std::vector<std::string> newPaths;
    std::string error;
    bool keptSources = false;
    const int result = m_document->PasteItems(m_clipboard, target, newPaths, error, !m_cut, keptSources);
    if (result == 0) {
        if (showError)
            showError(error.empty() ? kUnspecified : error);
        return;
    }
    if (result != 1)
        return;
    // Moved items are gone from where they were: pasting again copies nothing.
    if (m_cut && !keptSources) {
        m_clipboard.clear();
        m_clipboardLabels.clear();
    }
    Refill(newPaths.empty() ? target : newPaths.front());
}

void CSiteFileCommands::CollectDeletePaths(TreeItem& item, std::vector<std::string>& seen,
                                           std::vector<SiteItem>& items)
{
    if (item.IsPlaceholder())
        return;
    const std::string path = PathOf(item);
    if (std::find(seen.begin(), seen.end(), path) != seen.end())
        return;
    seen.push_back(path);
    if (!item.IsFolder()) {
        items.push_back({path, false});
        return;
    }
    // A folder's files go with it: its children are fetched first.
    m_tree.ExpandItem(item);
    for (const auto& child : item.children)
        CollectDeletePaths(*child, seen, items);
    items.push_back({path, true});
}

void CSiteFileCommands::Delete()
{
    std::vector<std::string> seen;
    std::vector<SiteItem> items;
    bool onlyFiles = true;
    const std::vector<TreeItem*> selection = m_tree.Selection();
    for (TreeItem* item : selection) {
        onlyFiles = onlyFiles && !item->IsFolder();
        CollectDeletePaths(*item, seen, items);
    }
    if (items.empty())
        return;
    std::string error;
    bool keptItems = false;
    const int result = m_document->DeleteFilesFolders(items, error, onlyFiles, keptItems);
    if (result == 0) {
        if (showError)
            showError(error.empty() ? kUnspecified : error);
        return;
    }
    if (result == 1)
        Refill(std::string());
}

void CSiteFileCommands::Rename()
{
    TreeItem* item = m_tree.Caret();
    if (!item || item->IsPlaceholder() || !item->parent || !askNewName)
        return;
    std::string name;
    for (;;) {
        if (!askNewName(item->label, name) || name == item->label || name.empty())
            return;
        const std::string refusal = InvalidFileNameText(name);
        if (refusal.empty())
            break;
        if (showError)
            showError(refusal);
    }
    const std::string oldPath = PathOf(*item);
    const std::string newPath = ParentOf(oldPath) + "/" + name;
    if (newPath == oldPath)
        return;
    std::string error;
    bool keptOld = false;
    const int result = m_document->RenameItem(oldPath, newPath, error, keptOld);
    if (result == 0 && showError)
        showError(error.empty() ? kUnspecified : error);
    if (result == 1)
        Refill(newPath);
}

void CSiteFileCommands::Undo()
{
    std::string error;
    if (!m_document->UndoLastOperation(error)) {
        if (!error.empty() && showError)
            showError(error);
        return;
    }
    Refill(std::string());
}

void CSiteFileCommands::FixLink()
{
    if (m_document->RunFixLink())
        Refill(m_document->GetSelectedNode());
}

void CSiteFileCommands::Refill(const std::string& select)
{
    // The engine's folders changed: the tree is filled again and shows the
    // item the run ended on.
    m_tree.DeleteAllItems();
    m_document->SetSelectedNode(select.empty() ? std::string() : select);
    if (filesChanged)
        filesChanged();
}

}  // namespace kirva::desktop
