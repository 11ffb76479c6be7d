// What the site document's find and replace runs reach: the page in the
// source view, the find windows it opens, and the find list of a run over
// several files with one find object per file.
#pragma once

#include "desktop/find/FindDialog.h"
#include "desktop/find/FindReplace.h"

#include <memory>
#include <string>
#include <vector>

namespace findr {

// The source view's side of a search in the page it shows. Texts are UTF-8,
// positions the view's own (UTF-16 units).
class IFindSourceView
{
public:
    virtual ~IFindSourceView() = default;
    // The whole text of the edit control.
    virtual std::string Text() = 0;
    // The end of the selection (-1 when nothing is shown).
    virtual int Caret() = 0;
    // Selects the range and scrolls it into view.
    virtual void ShowSelection(int start, int end) = 0;
    // Replaces the selection with the text, which ends up selected.
    virtual void ReplaceSelection(const std::string& text) = 0;
    // The page cannot be changed (nothing replaces in it).
    virtual bool IsReadOnly() = 0;
    // While a find window of the document is open the user does not type in the page.
    virtual void SetFindLock(bool on) = 0;
    // Reads the page again (after a global replace changed it on disk).
    virtual void Reload() = 0;
};

// A find window the document opened: its rules, and the window around them.
class IFindWindow
{
public:
    virtual ~IFindWindow() = default;
    virtual CDlgFindReplace& rules() = 0;
    virtual IFindReplaceView& view() = 0;
    virtual void Show() = 0;
    virtual void Minimize() = 0;
    // The window goes once the call that closes it has returned.
    virtual void Destroy() = 0;
};

class IFindWindows
{
public:
    virtual ~IFindWindows() = default;
    // `global`: the global find window, owned by the main window; otherwise
    // the find window over the view in front. Null when it cannot be made.
    virtual IFindWindow* Create(bool global) = 0;
};

// One file of a run over the pages selected in the list view or over the site.
struct FindItem
{
    std::string path;
    std::string url;
    std::string displayUrl;  // filled when the item is first shown
    int id = 0;
    std::unique_ptr<CFindReplace> result;
};

// Deletes the item and its find object; a failure is logged and the item given up.
void DeleteObject(std::unique_ptr<FindItem>& item);

// The files of the run in insertion order.
class FindResultList final : public IFindResults
{
public:
    ~FindResultList() override { Clear(); }
    void Add(std::unique_ptr<FindItem> item) { m_items.push_back(std::move(item)); }
    void RemoveItem(int key) override;
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }
    FindItem* Find(int id);
    std::vector<std::unique_ptr<FindItem>>& items() { return m_items; }

private:
    std::vector<std::unique_ptr<FindItem>> m_items;
};

// The find modes of the document.
enum FindMode : int { kFindInSource = 0, kFindInSelection = 1, kFindGlobal = 2 };

// True for the file types a list search takes part in (compared without case).
bool IsSearchablePageName(const std::string& path);
// True for the text files a search of the list view's selection reads.
bool IsSelectionSearchFile(const std::string& path);

// What the document keeps of its searches.
struct DocumentFindState
{
    IFindWindows* windows = nullptr;
    IFindSourceView* sourceView = nullptr;
    IFindWindow* dialog = nullptr;        // source and selection mode
    IFindWindow* globalDialog = nullptr;  // global mode
    // Each window's link back to the document (the dialog's document calls).
    std::unique_ptr<IFindDocument> dialogLink, globalLink;
    // The find object the source view steps through: owned here in source
    // mode, by its find item otherwise.
    CFindReplace* current = nullptr;
    std::unique_ptr<CFindReplace> ownedCurrent;
    // A new search's first step looks from the caret on, without skipping the first match.
    bool freshResult = false;
    bool stopRequested = false;
    int mode = kFindInSource;
    FindResultList list;
    int nextId = 0;
    // A find result is being shown (the views know the change comes from it).
    bool showingResult = false;
    // The single-match wrap message shows on every second step.
    const CFindReplace* lastStepped = nullptr;
    bool wrapArmed = false;
    FtpConnectionInfo ftp;
    std::chrono::milliseconds budget = CFindReplace::kSearchBudget;
};

}  // namespace findr
