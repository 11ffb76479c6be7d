// The main window's commands on the site's files: Cut, Copy, Paste, Delete
// and Rename of the items selected in the site tree, Undo of the last file
// operation, Fix Link of the selected node, Deploy Site and Manage Orphans.
// They run the document's file operations; the window only asks for a new
// name and shows the answers.
#pragma once

#include "desktop/CommandEnabling.h"

#include <functional>
#include <string>
#include <vector>

namespace kirva::desktop {

class KVTLDoc;
class KVTTreeView;
struct TreeItem;

class CSiteFileCommands
{
public:
    explicit CSiteFileCommands(KVTTreeView& tree) : m_tree(tree) {}
    void SetDocument(KVTLDoc* document) { m_document = document; }

    // The new name of an item renamed from the menu: false when the user
    // cancelled (the window asks; tests answer).
    std::function<bool(const std::string& oldName, std::string& newName)> askNewName;
    // What went wrong, for the user (a stop box).
    std::function<void(const std::string& text)> showError;
    // The views after a run changed the site's files.
    std::function<void()> filesChanged;

    static bool Handles(int id);
    // What the rules read of the tree and the clipboard.
    void FillState(DocumentState& state) const;
    // The menu text of Cut, Copy, Paste and Delete (the name of the one
    // item, or the number of files); empty: the menu's own.
    std::string MenuText(int id) const;
    void Run(int id);

    const std::vector<std::string>& Clipboard() const { return m_clipboard; }
    // The local path of a tree item, as the file operations take it.
    std::string PathOf(const TreeItem& item) const;
    bool ClipboardIsCut() const { return m_cut; }

private:
    void Cut(bool cut);
    void Paste();
    void Delete();
    void Rename();
    void Undo();
    void FixLink();
    void Refill(const std::string& select);
    void CollectDeletePaths(TreeItem& item, std::vector<std::string>& seen, std::vector<struct SiteItem>& items);

    KVTTreeView& m_tree;
    KVTLDoc* m_document = nullptr;
    std::vector<std::string> m_clipboard;
    std::vector<std::string> m_clipboardLabels;
    bool m_cut = false;
};

// A name the file system and the site's links cannot take: the text of the
// refusal, or empty.
std::string InvalidFileNameText(const std::string& name);

}  // namespace kirva::desktop
