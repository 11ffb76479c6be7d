// CMainFrameWindow: the program's main window around the CMainFrame
// controller - menus, tool bar, status bar, the "File View" bar with the site
// tree and the six view tabs. Commands take their state from CommandState.
#pragma once

#include "desktop/BrowserViews.h"
#include "desktop/CommandEnabling.h"
#include "desktop/CompareSites.h"
#include "desktop/MainFrame.h"
#include "desktop/SiteFileCommands.h"
#include "desktop/SiteTree.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QLabel;

namespace kirva::desktop {
class KVTLDoc;
class ILauncher;
}

namespace kirva::desktop::ui {

class CFileViewBar;
class CPageView;
class ListGridView;
class QtFindWindows;
class QtRegexMatchWindows;
class TabViewContainer;
class ScanProgressWindow;
class CSourceView;
class TextBrowserView;

class CMainFrameWindow final : public QMainWindow, public IFrameShell
{
    Q_OBJECT
public:
    explicit CMainFrameWindow(ILauncher* launcher = nullptr);
    ~CMainFrameWindow() override;
    // The document before the program starts, the controller after.
    void SetDocument(KVTLDoc& document);
    void SetFrame(CMainFrame* frame) { m_frame = frame; }
    // The document goes before the window.
    void DetachDocument();
    // Shows the window as the profile placed it last.
    void ShowWithPlacement();

    void PostClose() override;
    void DestroyFrame() override;
    void UpdateAllViews(int hint) override;
    void EmptySiteTree() override;
    void ShowTab(int index) override;
    void Sleep(DWORD ms) override;
    void StatusTextChanged(const std::string& text) override;
    void ShowInBrowser(const std::string& url, bool keep) override;

    // Every command's state from the rules, now.
    void UpdateCommands(bool traced = false);
    void OnCommand(int id);
    // Files dropped on the window (true when one opened).
    bool DropFiles(const std::vector<std::string>& files);
    QAction* Action(int id) const;
    DocumentState State() const;
    KVTTreeView& tree() { return m_tree; }
    CFileViewBar* fileViewBar() const { return m_fileView; }
    TabViewContainer* tabs() const { return m_tabs; }
    ListGridView* listView() const { return m_listView; }
    CSourceView* sourceView() const { return m_sourceView; }
    CPageView* pageView() const { return m_pageView; }
    QString StatusMessage() const;
    ScanProgressWindow* scanProgress() const { return m_scanProgress; }
    // The pages of tabs 0, 1 and 5.
    TextBrowserView* browserPage(int tab) const;
    CSiteFileCommands& fileCommands() { return m_fileCommands; }
    // The list type the list view shows, which Export List View writes.
    std::function<int()> currentListType;
    // The document's find windows.
    QtFindWindows& findWindows() { return *m_findWindows; }
    // The document's Regular Expression Match window (Tools, Regular Expressions...).
    QtRegexMatchWindows& regexWindows() { return *m_regexWindows; }
    // The URLs of the list view's selected rows.
    std::vector<std::string> ListSelectedUrls() const;

signals:
    // The scan progress dialog opened (its own loop runs until it ends).
    void scanProgressShown(ScanProgressWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildViews();
    // The site tree's commands reach the views and the properties.
    void ConnectTreeEditing();
    // The source view reaches the document, the tabs and the tree.
    void ConnectSourceView(KVTLDoc& document);
    // A tab came to the front: its view catches up.
    void OnTabActivated(int index);
    void OnListCommand(int id);
    // The Page View's document side and its menu's commands.
    void ConnectPageView(KVTLDoc& document);
    void OnPageViewCommand(int id);
    // The document's reselect and show-problems flags, for the list's next fill.
    void SyncListFlags();
    void RunScanProgress();
    // Tools/Advanced Sentrels: a Sentrel centre on the source view's page.
    void OnAdvancedSentrels();

    KVTLDoc* m_document = nullptr;
    CMainFrame* m_frame = nullptr;
    ILauncher* m_launcher = nullptr;
    KVTTreeView m_tree{nullptr};
    CFileViewBar* m_fileView = nullptr;
    TabViewContainer* m_tabs = nullptr;
    QLabel* m_message = nullptr;
    TextBrowserView *m_scanPage = nullptr, *m_webPage = nullptr, *m_sitePage = nullptr;
    std::unique_ptr<CScanPropertiesView> m_scanView;
    std::unique_ptr<CWebView> m_webView;
    std::unique_ptr<CSitepropertiesView> m_siteView;
    std::unique_ptr<ICompareSitesDialog> m_compareDialog;
    ListGridView* m_listView = nullptr;
    CSourceView* m_sourceView = nullptr;
    // The list changed while its tab was not in front: refilled when it comes forward.
    bool m_listRefillDue = false;
    CPageView* m_pageView = nullptr;
    std::map<int, QAction*> m_actions;
    QTimer m_idle;
    ScanProgressWindow* m_scanProgress = nullptr;
    bool m_closing = false;
    // The Edit menu's file commands on the tree's items.
    CSiteFileCommands m_fileCommands{m_tree};
    void ConnectFileCommands();
    std::unique_ptr<QtFindWindows> m_findWindows;
    void OnFindCommand(int id);
    std::unique_ptr<QtRegexMatchWindows> m_regexWindows;
};

}  // namespace kirva::desktop::ui
