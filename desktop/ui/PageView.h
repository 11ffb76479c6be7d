// The Page View tab: a tool bar (zoom and the filters) over the page-link
// graph of the document's selected page. The graph is built again when the
// tab comes forward after the site or the selection changed.
#pragma once

#include "desktop/ui/PageViewGrid.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QMenu;
class QToolBar;
class QVBoxLayout;

namespace kirva::desktop {
class KVTLDoc;
}

namespace kirva::desktop::ui {

class GridWidget;

// The graph's document side on the site document; `selected` follows a
// selection the graph made (the other views catch up).
PageViewContext MakePageViewContext(KVTLDoc& document, std::function<void()> selected);
PageMenuFacts PageMenuFactsOf(const KVTLDoc& document, const PageViewNode& node, bool centre);
class PopupFocusWnd;

// The pictures of the graph: the file images (20 pixels), the property
// images of the fat page, the arrows and expanders.
class PageViewPictures
{
public:
    static QPixmap FileImage(int index);
    static QPixmap PropertyImage(int index);
    static QPixmap Picture(int role);
    // The centre page's picture: its icon, title and address, status icons.
    static QPixmap FatPage(const CPageViewGrid& grid);
};

class CPageView final : public QWidget
{
    Q_OBJECT
public:
    enum Command : int {
        kZoomIn = 49163,
        kZoomOut = 49164,
        kShowImages = 49165,
        kShowUnknown = 49166,
        kShowExternal = 49167,
        kShowDuplicates = 49168,
        kToggleUnknown = 49162,
        kFitWidth = 40134,
        kMoveToCenter = 40153,
    };

    explicit CPageView(QWidget* parent = nullptr);
    ~CPageView() override;

    // The document's side; the menu's facts and commands go through the
    // window.
    void SetContext(PageViewContext context);
    std::function<PageMenuFacts(const PageViewNode& node, bool centre)> menuFacts;
    std::function<void(int command)> menuCommand;
    // Whether the document has a site map to show.
    std::function<bool()> hasSiteMap;

    // A document change: hint 4 (the view's own selection) is ignored; out of
    // sight the graph is built again when the tab comes forward.
    void OnUpdate(int hint, bool inFront);
    // The tab came forward.
    void OnActivate();
    void OnCommand(int id);
    bool RebuildPending() const { return m_rebuildPending; }

    CPageViewGrid* grid() const { return m_grid.get(); }
    GridWidget* gridWidget() const { return m_widget; }
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* Action(int id) const;
    PopupFocusWnd* trackingWindow() const { return m_tracking; }
    // The menu the last right click opened (kept until the next).
    QMenu* lastMenu() const { return m_lastMenu; }
    // Runs the context menu of a node without waiting for the user.
    bool menusBlock = true;
    // Shows the hover text of a cell now, as the timer would.
    void ShowHint(int column, long row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rebuild();
    void SyncPictures();
    void UpdateButtons();
    void ShowMenu(int column, long row, GridPoint point);
    void Redraw();

    PageViewContext m_context;
    std::unique_ptr<CPageViewGrid> m_grid;
    GridWidget* m_widget = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::map<int, QAction*> m_actions;
    PopupFocusWnd* m_tracking = nullptr;
    QTimer m_hover;
    int m_hoverColumn = -1;
    long m_hoverRow = -1;
    QMenu* m_lastMenu = nullptr;
    bool m_rebuildPending = true;
};

}  // namespace kirva::desktop::ui
