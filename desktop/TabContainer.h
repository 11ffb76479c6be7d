// KVTTabViewContainer: the rules of a tab container of views - the guard
// that saves or drops the source view's edits before its page is left, the
// browser tab sent to the desktop's browser when the integrated one is off,
// and the page asked for while leaving the source page was refused.
#pragma once

#include <functional>
#include <string>

namespace kirva::desktop {

class ILauncher;

class KVTTabViewContainer
{
public:
    static constexpr int kSourcePage = 3;
    static constexpr int kBrowserPage = 1;

    explicit KVTTabViewContainer(int pageCount) : m_count(pageCount) {}

    bool SetActivePage(int index);
    // The user clicked a tab.
    void OnSelChange(int index);
    int GetActivePage() const { return m_active; }
    int GetWaitingPage() const { return m_waiting; }
    int PreviousPage() const { return m_previous; }
    int PageCount() const { return m_count; }
    void SetPageCount(int count) { m_count = count; }
    void SetBrowserTab(bool on) { m_browserTab = on; }
    bool BrowserTab() const { return m_browserTab; }

    // What the container asks of the program.
    // The source view's save: 0 nothing to save, 1 saved (a recheck follows),
    // 2 the user declined.
    std::function<int()> saveSourceViewData;
    // The declined edits go: the page's source again, no undo, not modified.
    std::function<void()> discardSourceEdits;
    std::function<bool()> hasDocument;
    // The tab control's selection, a page's window shown or hidden; false
    // from hasPageWindow when the page has none.
    std::function<void(int)> selectTab;
    std::function<void(int)> showPage;
    std::function<void(int)> hidePage;
    std::function<bool(int)> hasPageWindow;
    // The File View bar back to its first page.
    std::function<void()> showFileViewFirstPage;
    std::function<std::string()> selectedUrl;
    ILauncher* launcher = nullptr;

private:
    int m_count;
    bool m_browserTab = true;
    int m_active = -1;
    int m_previous = -1;
    int m_waiting = kSourcePage;
};

}  // namespace kirva::desktop
