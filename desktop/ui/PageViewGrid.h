// The page-link graph of the Page View tab, laid out on the grid control: the
// selected page in the middle, the pages that link to it in levels to the
// left and the pages it links to in levels to the right. Every link level
// takes four columns (expander, nodes, bracket, arrow; mirrored on the
// right), the centre one column as wide as the page picture.
#pragma once

#include "adaptor/AdaptorInterfaces.h"
#include "desktop/grid/GridCtrl.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kirva::desktop::ui {

// What the graph asks of the document.
struct PageViewContext
{
    std::function<std::vector<tagPageViewInfo>(int type, const std::wstring& key)> nodesFor;
    std::function<std::optional<tagPageViewInfo>(const std::wstring& key)> nodeInfo;
    std::function<std::wstring(const std::wstring& url)> keyOf;
    // The document's selected URL (the centre of a new graph).
    std::function<std::wstring()> selectedUrl;
    // Selects a URL in the document (all views follow).
    std::function<void(const std::wstring& url)> select;
    std::function<bool(const std::wstring& url)> isMarked;
};

constexpr int kInboundNodes = 200;
constexpr int kOutboundNodes = 304;

// One page shown: the level's record it came from, which keeps the strings.
struct PageViewNode
{
    const tagPageViewInfo* info = nullptr;
    bool collapsed = true;

    const std::wstring& Address() const { return info->m_URI.m_URLOriginal; }
    const std::wstring& FullAddress() const { return info->m_URI.m_URLFullOriginal; }
    const std::wstring& Fragment() const { return info->m_URI.m_Fragment; }
    const std::wstring& Title() const { return info->m_Title; }
    int Kind() const { return info->m_kind; }
    int Status() const { return info->m_status; }
    int Location() const { return info->m_Location; }
    bool HasOutbound() const { return info->m_bHasOutBoundLinks != 0; }
    bool HasInbound() const { return info->m_bHasInBoundLinks != 0; }
    bool Redirected() const { return info->m_IsRedirected != 0; }
};

enum PageColumnKind : int {
    kColumnArrow = 0,
    kColumnExpander = 1,
    kColumnBracket = 2,
    kColumnNodes = 3,
    kColumnCentre = 4,
};

// One column of the graph: the records of one query and the nodes the
// filters let through. The records stay until the level goes, so a filter
// change rebuilds the nodes without asking the engine again.
struct NodeLevelInfo
{
    int expanderColumn = -1;
    bool linkLevel = false;
    int side = 0;  // -1 left of the centre, 1 right of it, 0 the centre
    long firstRow = 0;
    int expanded = -1;  // the expanded node of this level
    std::vector<tagPageViewInfo> records;
    std::vector<PageViewNode> nodes;
};

// Fixed pictures the graph draws, beside the file images of its nodes.
enum PagePicture : int {
    kPictureArrow,
    kPictureRedirectArrow,
    kPictureRightExpander,
    kPictureRightCollapser,
    kPictureLeftExpander,
    kPictureLeftCollapser,
    kPictureFatPage,
    kPictureFileImage,  // + the file image index
};

// The page context menu, prepared for one node.
struct PageMenuFacts
{
    bool centre = false;  // the centre page was clicked
    int status = 1;
    bool hasFragment = false;
    bool hasInbound = false;
    bool isSiteRoot = false;
    bool selectionIsPage = false;
    bool selectionIsEditableImage = false;
    bool localSite = false;  // the site starts from a local path
    bool anyMarked = false;
    bool marked = false;
    bool defectsPossible = false;  // defect entry is available and there is a site map
};

struct PageMenuEntry
{
    int id = 0;  // 0: a separator
    std::wstring text;
    bool enabled = true;
    bool checked = false;
};

std::vector<PageMenuEntry> PageMenuEntries(const PageMenuFacts& facts);

class CPageViewGrid : public GridCtrl
{
public:
    explicit CPageViewGrid(PageViewContext context);
    ~CPageViewGrid() override;

    static constexpr int kFatPageWidth = 150;
    static constexpr int kFatPageHeight = 120;
    static constexpr int kIconSize = 20;

    // Fonts, row heights, the pictures; grid lines off.
    void OnGridCreated() override;
    // The document's selection becomes the centre; false when there is none.
    bool InitialDrawFromPageView();
    void SetFatPage(const std::wstring& url);
    void DrawAll();
    void DeleteAllLevels();

    // Zoom and filters before the first drawing (a grid made again keeps the user's).
    void SetViewState(double zoom, int fontIndex, bool collapseDuplicates, bool hideExternal, bool hideImages,
                      bool hideUnknown);
    void ZoomIn();
    void ZoomOut();
    void FitToWidth(int clientWidth);
    void ToggleCollapseDuplicates();
    void ToggleHideExternal();
    void ToggleHideImages();
    void ToggleHideUnknown();
    bool CollapseDuplicates() const { return m_collapseDuplicates; }
    bool HideExternal() const { return m_hideExternal; }
    bool HideImages() const { return m_hideImages; }
    bool HideUnknown() const { return m_hideUnknown; }

    // An expander cell's click: true when its node opened or closed.
    bool ToggleNodeAt(int column, long row);
    // A node's click: true when the document selected its URL.
    bool SelectNodeAt(int column, long row);
    // A node's double click: it becomes the centre.
    bool RecentreAt(int column, long row);
    void Recentre(const std::wstring& url);
    // The levels against the grid: the first mismatch is a fatal record; true when none.
    bool CheckLevels();

    const std::vector<std::unique_ptr<NodeLevelInfo>>& Levels() const { return m_levels; }
    int CenterColumn() const { return m_centerColumn; }
    long CenterRow() const { return m_centerRow; }
    double Zoom() const { return m_zoom; }
    int FontIndex() const { return m_fontIndex; }
    int BaseRowHeight() const { return m_rowHeight; }
    PageColumnKind ColumnKind(int column) const;
    // The level of a column, null outside the graph.
    NodeLevelInfo* ColumnLevel(int column) const;
    // The node of a nodes cell or the centre page, null elsewhere.
    const PageViewNode* NodeAt(int column, long row);
    const PageViewNode* CentreNode() const;
    // The picture role of a grid bitmap (kPictureFileImage + image for a node's icon), -1 for none.
    int PictureOf(const GridBitmap* bitmap) const;
    // The file image of a node.
    static int GetNodeIcon(const tagPageViewInfo& node);
    // The fat page's text: title and address, cut three characters at a time
    // (with "...") until `fits` accepts it.
    static std::wstring FatPageText(const tagPageViewInfo& node, const std::function<bool(const std::wstring&)>& fits);
    // The property images of the fat page, left to right.
    std::vector<int> FatPageStatusIcons() const;
    // The hover text of a node: title, line break, address and fragment.
    static std::wstring HintText(const PageViewNode& node);

    // The view's hooks.
    std::function<void(int column, long row, GridPoint point)> contextMenu;
    std::function<void(int column, long row, GridPoint point)> hovered;
    std::function<void()> selectionChanged;
    // The graph was laid out again (new cells may show new pictures).
    std::function<void()> laidOut;

protected:
    void OnLClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnRClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnDClicked(int column, long row, const GridRect& rect, GridPoint point, int processed) override;
    void OnMouseMove(int column, long row, GridPoint point, unsigned flags, int processed) override;

private:
    void BuildLevelNodes(NodeLevelInfo& level);
    std::unique_ptr<NodeLevelInfo> MakeLevel(int side, std::vector<tagPageViewInfo> records);
    void DrawLevelToLeft(NodeLevelInfo& level, int level_index, int column);
    void DrawLevelToRight(NodeLevelInfo& level, int level_index, int column);
    void PlaceLevelRows(NodeLevelInfo& level);
    void DrawExpanders(NodeLevelInfo& level, int column);
    void DrawNodes(NodeLevelInfo& level, int column);
    void DrawBracket(NodeLevelInfo& level, int column);
    void DrawArrow(NodeLevelInfo& level, int column);
    void DrawCenterPage(int level_index, int column);
    void SetHeading(int column, int level_index, PageColumnKind kind);
    int IconBitmap(int icon);
    int Picture(int role) const { return m_pictures[static_cast<std::size_t>(role)]; }
    void RemoveLevelsBeyond(int level_index);
    int LevelIndex(const NodeLevelInfo* level) const;
    void ApplyZoom();
    void RebuildFromRecords();
    int VisibleRows() const;

    PageViewContext m_context;
    std::vector<std::unique_ptr<NodeLevelInfo>> m_levels;
    std::vector<int> m_expanderColumns;
    std::vector<std::pair<int, PageColumnKind>> m_columns;  // each grid column's level and kind
    int m_centerColumn = -1;
    long m_centerRow = 0;
    int m_clickedColumn = -1;
    long m_clickedRow = -1;
    int m_fontIndex = 2;
    int m_rowHeight = 20;
    bool m_collapseDuplicates = true;
    bool m_hideExternal = false;
    bool m_hideUnknown = false;
    bool m_hideImages = false;
    double m_zoom = 1.0;
    bool m_rebuildPending = false;
    int m_trackedColumn = -1;
    long m_trackedRow = -1;
    std::vector<int> m_pictures;
    std::map<int, int> m_iconBitmaps;  // file image → grid bitmap
    std::map<const GridBitmap*, int> m_roles;
    GridPen m_blackPen{0x000000, 1};
    int m_fonts[5] = {};
    int m_boldFonts[5] = {};
};

}  // namespace kirva::desktop::ui
