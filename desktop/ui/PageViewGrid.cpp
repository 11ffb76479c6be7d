#include "desktop/ui/PageViewGrid.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/ReportList.h"
#include "desktop/ResourceTypes.h"
#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridMemDataSource.h"

#include <algorithm>
#include <cmath>

namespace kirva::desktop::ui {
namespace {

constexpr DWORD kPageViewCategory = 0x200000;
// The grid widget's ellipsis that keeps the end of a text.
constexpr long kEllipsisAtStart = 0x1000;

int Scaled(int pixels, double zoom) { return static_cast<int>(std::lround(pixels * zoom)); }

bool Expandable(const PageViewNode& node)
{
    const int kind = node.Kind();
    return (node.HasOutbound() || node.HasInbound() || node.Redirected()) &&
           (kind == 1 || kind == 10 || kind == 39 || kind == 43);
}

std::wstring WithFragment(const std::wstring& key, const std::wstring& fragment)
{
    if (fragment.empty())
        return key;
    return key + (fragment.front() == L'#' ? fragment : L"#" + fragment);
}

}  // namespace

CPageViewGrid::CPageViewGrid(PageViewContext context) : m_context(std::move(context)) {}

CPageViewGrid::~CPageViewGrid() { DeleteAllLevels(); }

void CPageViewGrid::OnGridCreated()
{
    // Normal fonts for the five zoom steps, and their bold forms for the
    // selected node.
    const int heights[5] = {8, 12, 16, 20, 24};
    for (int i = 0; i < 5; ++i)
        m_fonts[i] = AddFont(L"Times", heights[i], 400);
    for (int i = 0; i < 5; ++i)
        m_boldFonts[i] = AddFont(L"Times", heights[i], 700);
    SetDefaultFont(m_fonts[m_fontIndex]);
    SetUniformRowHeights(true);
    EnableJoins(true);
    EnableTextOverlap(false);
    // The graph has no current cell to show.
    SetCurrentCellStyle(0);
    const GridSize sizes[] = {{30, 20}, {30, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20},
                              {kFatPageWidth, kFatPageHeight}};
    for (int role = 0; role < kPictureFileImage; ++role) {
        const int index = AddBitmap(sizes[role].cx, sizes[role].cy);
        m_pictures.push_back(index);
        m_roles[GetBitmap(index)] = role;
    }
    EnableGridLines(false);
}

int CPageViewGrid::IconBitmap(int icon)
{
    // One bitmap per file image for the grid's life.
    if (const auto found = m_iconBitmaps.find(icon); found != m_iconBitmaps.end())
        return found->second;
    const int index = AddBitmap(kIconSize, kIconSize);
    m_iconBitmaps[icon] = index;
    m_roles[GetBitmap(index)] = kPictureFileImage + icon;
    return index;
}

int CPageViewGrid::PictureOf(const GridBitmap* bitmap) const
{
    const auto found = m_roles.find(bitmap);
    return found == m_roles.end() ? -1 : found->second;
}

int CPageViewGrid::GetNodeIcon(const tagPageViewInfo& node)
{
    const bool fragment = !node.m_URI.m_Fragment.empty();
    if (node.m_Location == 1) {
        const int kind = node.m_kind;
        if (kind == 9 || kind == 17 || kind == 21 || kind == 22)
            return GetResourceKindImageIndex(kind);
        return GetResourceImageIndex(kind, node.m_status);
    }
    if (node.m_status >= 2) {
        if (node.m_kind == 9)
            return GetResourceKindImageIndex(node.m_kind);
        if (fragment)
            return kImageFragmentNotChecked;
        return node.m_isrobotstxtexcluded ? kImageRobotsExcluded : kImageNotChecked;
    }
    if (node.m_status == 0)
        return fragment ? kImageFragmentBroken : kImageBrokenResource;
    return fragment ? kImageFragmentFound : GetResourceKindImageIndex(node.m_kind);
}

std::wstring CPageViewGrid::FatPageText(const tagPageViewInfo& node,
                                        const std::function<bool(const std::wstring&)>& fits)
{
    const std::wstring& address = node.m_URI.m_URLFullOriginal;
    std::wstring base = node.m_Title.empty() ? address : node.m_Title + L"\n (" + address + L")";
    std::wstring text = base;
    while (!base.empty() && !fits(text)) {
        base.erase(base.size() - std::min<std::size_t>(3, base.size()));
        text = base + L"...";
    }
    return text;
}

std::vector<int> CPageViewGrid::FatPageStatusIcons() const
{
    std::vector<int> icons;
    const PageViewNode* centre = CentreNode();
    if (!centre || centre->Status() == 2)
        return icons;
    const int types = centre->info->m_ContentTypes;
    if (types & 0x40)
        icons.push_back(17);
    else if (types & 0x80)
        icons.push_back(25);
    for (const auto& [bit, icon] : {std::pair{1, 3}, {2, 2}, {0x20, 1}, {8, 5}, {4, 6}, {0x10, 4}})
        if (types & bit)
            icons.push_back(icon);
    if (m_context.isMarked && m_context.isMarked(centre->FullAddress()))
        icons.push_back(23);
    const int rules = centre->info->m_SentrelStatus;
    if (rules >= 1 && rules <= 3)
        icons.push_back(13 + rules);
    return icons;
}

std::wstring CPageViewGrid::HintText(const PageViewNode& node)
{
    const std::wstring address = node.FullAddress() + node.Fragment();
    return node.Title().empty() ? address : node.Title() + L"\n" + address;
}

// ---- levels

void CPageViewGrid::BuildLevelNodes(NodeLevelInfo& level)
{
    level.nodes.clear();
    level.expanded = -1;
    for (const tagPageViewInfo& record : level.records) {
        if (m_hideExternal && record.m_Location == 1)
            continue;
        if (m_hideUnknown && record.m_kind == 0)
            continue;
        if (m_hideImages && (record.m_kind == 3 || record.m_kind == 4 || record.m_kind == 5 || record.m_kind == 30))
            continue;
        const long times = m_collapseDuplicates ? 1 : record.m_TimesOnPage;
        for (long i = 0; i < times; ++i) {
            level.nodes.push_back(PageViewNode{&record, true});
            CKirvaRunTime::Trace(kPageViewCategory, L"CPageViewGrid::allocated node %x ",
                                 static_cast<unsigned>(level.nodes.size()));
        }
    }
}

std::unique_ptr<NodeLevelInfo> CPageViewGrid::MakeLevel(int side, std::vector<tagPageViewInfo> records)
{
    auto level = std::make_unique<NodeLevelInfo>();
    level->side = side;
    level->linkLevel = side != 0;
    level->records = std::move(records);
    if (level->linkLevel)
        BuildLevelNodes(*level);
    else
        level->nodes.push_back(PageViewNode{&level->records.front(), true});
    return level;
}

void CPageViewGrid::DeleteAllLevels()
{
    for (const auto& level : m_levels)
        for (std::size_t i = 0; i < level->nodes.size(); ++i)
            CKirvaRunTime::Trace(kPageViewCategory, L"NodeLevelInfo destructor::allocated node %x ",
                                 static_cast<unsigned>(i + 1));
    m_levels.clear();
    m_expanderColumns.clear();
    m_columns.clear();
    m_centerColumn = -1;
    m_clickedColumn = -1;
    m_clickedRow = -1;
    if (!m_levels.empty())
        CKirvaRunTime::Fatal(L"_NodeLevelInfoList.erase(m_NodeLevelInfoList.begin(),itend failed");
}

bool CPageViewGrid::InitialDrawFromPageView()
{
    const std::wstring url = m_context.selectedUrl ? m_context.selectedUrl() : std::wstring();
    if (url.empty()) {
        CKirvaRunTime::Warning(0x20, L"CPageViewGrid::InitialDrawFromPageView() - Unable to get FatPage URI");
        return false;
    }
    SetFatPage(url);
    return !m_levels.empty();
}

void CPageViewGrid::SetFatPage(const std::wstring& url)
{
    DeleteAllLevels();
    const std::wstring key = m_context.keyOf ? m_context.keyOf(url) : url;
    std::optional<tagPageViewInfo> centre = m_context.nodeInfo ? m_context.nodeInfo(key) : std::nullopt;
    if (!centre)
        return;
    // The record names the page as the engine knows it; a bare key does not.
    if (centre->m_URI.m_URLFullOriginal.empty())
        centre->m_URI.m_URLFullOriginal = url;
    if (centre->m_URI.m_URLOriginal.empty())
        centre->m_URI.m_URLOriginal = url;
    std::vector<tagPageViewInfo> one;
    one.push_back(std::move(*centre));
    m_levels.push_back(MakeLevel(0, std::move(one)));
    const PageViewNode& node = m_levels.front()->nodes.front();
    const std::wstring nodeKey = WithFragment(key, node.Fragment());
    if (m_context.nodesFor) {
        if (auto inbound = m_context.nodesFor(kInboundNodes, nodeKey); !inbound.empty())
            m_levels.insert(m_levels.begin(), MakeLevel(-1, std::move(inbound)));
        if (auto outbound = m_context.nodesFor(kOutboundNodes, nodeKey); !outbound.empty())
            m_levels.push_back(MakeLevel(1, std::move(outbound)));
    }
    m_rebuildPending = true;
    DrawAll();
}

int CPageViewGrid::VisibleRows() const
{
    const int height = Sheet().paneRect.Height();
    return m_rowHeight > 0 ? std::max(1, height / m_rowHeight) : 1;
}

void CPageViewGrid::DrawAll()
{
    EnableUpdate(false);
    m_rowHeight = Scaled(20, m_zoom);
    SetDefaultRowHeight(m_rowHeight);
    if (GridMemDataSource* cells = GetMemDataSource())
        cells->DeleteAll();
    m_expanderColumns.clear();
    m_columns.assign(4 * m_levels.size(), {-1, kColumnArrow});
    SetColumnCount(0, false);
    SetColumnCount(static_cast<int>(4 * m_levels.size()), false);
    SetSideHeadingWidth(0);
    SetTopHeadingHeight(0);
    std::size_t largest = 0;
    for (const auto& level : m_levels)
        largest = std::max(largest, level->nodes.size());
    const int visible = VisibleRows();
    const long rows = std::max<long>(visible, static_cast<long>(largest) + 2);
    SetRowCount(rows, false);
    m_centerRow = rows / 2;
    int column = 0;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        NodeLevelInfo& level = *m_levels[i];
        if (level.side < 0) {
            DrawLevelToLeft(level, static_cast<int>(i), column);
            column += 4;
        } else if (level.side == 0) {
            DrawCenterPage(static_cast<int>(i), column);
            column += 1;
        } else {
            DrawLevelToRight(level, static_cast<int>(i), column);
            column += 4;
        }
    }
    // The centre's three spare columns, at the end.
    for (int spare = column; spare < GetColumnCount(); ++spare)
        SetColumnWidth(spare, 0);
    SetTopRow(std::max<long>(0, m_centerRow - visible / 2));
    m_rebuildPending = false;
    EnableUpdate(true);
    if (laidOut)
        laidOut();
}

void CPageViewGrid::SetHeading(int column, int level_index, PageColumnKind kind)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return;
    m_columns[static_cast<std::size_t>(column)] = {level_index, kind};
    GridCell cell;
    GetCell(column, -1, cell);
    cell.SetParam(level_index * 8 + kind);
    SetCell(column, -1, cell);
}

void CPageViewGrid::PlaceLevelRows(NodeLevelInfo& level)
{
    const long count = static_cast<long>(level.nodes.size());
    level.firstRow = m_centerRow - count / 2;
    if (level.firstRow < 0) {
        SetRowCount(count + 2, false);
        m_centerRow = (count + 2) / 2;
        level.firstRow = 1;
    }
}

void CPageViewGrid::DrawLevelToLeft(NodeLevelInfo& level, int level_index, int column)
{
    SetHeading(column, level_index, kColumnExpander);
    SetHeading(column + 1, level_index, kColumnNodes);
    SetHeading(column + 2, level_index, kColumnBracket);
    SetHeading(column + 3, level_index, kColumnArrow);
    SetColumnWidth(column, Scaled(20, m_zoom));
    SetColumnWidth(column + 1, Scaled(160, m_zoom));
    SetColumnWidth(column + 2, 10);
    SetColumnWidth(column + 3, 30);
    level.expanderColumn = column;
    m_expanderColumns.insert(m_expanderColumns.begin(), column);
    if (level.nodes.empty())
        return;
    PlaceLevelRows(level);
    DrawExpanders(level, column);
    DrawNodes(level, column + 1);
    DrawBracket(level, column + 2);
    DrawArrow(level, column + 3);
}

void CPageViewGrid::DrawLevelToRight(NodeLevelInfo& level, int level_index, int column)
{
    SetHeading(column, level_index, kColumnArrow);
    SetHeading(column + 1, level_index, kColumnBracket);
    SetHeading(column + 2, level_index, kColumnExpander);
    SetHeading(column + 3, level_index, kColumnNodes);
    SetColumnWidth(column, 30);
    SetColumnWidth(column + 1, 10);
    SetColumnWidth(column + 2, Scaled(20, m_zoom));
    SetColumnWidth(column + 3, Scaled(160, m_zoom));
    level.expanderColumn = column + 2;
    m_expanderColumns.push_back(column + 2);
    if (level.nodes.empty())
        return;
    PlaceLevelRows(level);
    DrawArrow(level, column);
    DrawBracket(level, column + 1);
    DrawExpanders(level, column + 2);
    DrawNodes(level, column + 3);
}

void CPageViewGrid::DrawExpanders(NodeLevelInfo& level, int column)
{
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
        const PageViewNode& node = level.nodes[i];
        const bool links = level.side > 0 ? node.HasOutbound() || node.Redirected() : node.HasInbound();
        if (!links || !Expandable(node))
            continue;
        const long row = level.firstRow + static_cast<long>(i);
        const int picture = level.side > 0 ? (node.collapsed ? kPictureLeftExpander : kPictureLeftCollapser)
                                           : (node.collapsed ? kPictureRightExpander : kPictureRightCollapser);
        SetCellBitmap(column, row, Picture(picture));
        SetCellAlignment(column, row, GRID_ALIGN_TOP);
    }
}

void CPageViewGrid::DrawNodes(NodeLevelInfo& level, int column)
{
    GridCell cell;
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
        const PageViewNode& node = level.nodes[i];
        const long row = level.firstRow + static_cast<long>(i);
        std::wstring text = PercentDecodeUtf8(node.FullAddress());
        if (node.Location() == 0 || node.Location() == 3)
            text += node.Fragment();
        GetCell(column, row, cell);
        cell.SetText(text);
        cell.SetAlignment(GRID_ALIGN_LEFT | GRID_ALIGN_VCENTER);
        cell.SetBitmap(GetBitmap(IconBitmap(GetNodeIcon(*node.info))));
        cell.SetCellTypeEx(4 | kEllipsisAtStart);
        cell.SetParam(static_cast<long>(i));
        SetCell(column, row, cell);
        CKirvaRunTime::Trace(kPageViewCategory, L"PageView::DrawNodes nGridColumn %d row %d  ", column, row);
    }
}

void CPageViewGrid::DrawBracket(NodeLevelInfo& level, int column)
{
    const long count = static_cast<long>(level.nodes.size());
    if (count < 2)
        return;
    // The bracket opens towards the level's nodes.
    const bool left = level.side < 0;
    for (long i = 0; i < count; ++i) {
        short border = left ? GRID_BORDER_THIN_RIGHT : GRID_BORDER_THIN_LEFT;
        if (i == 0)
            border |= GRID_BORDER_THIN_TOP;
        if (i == count - 1)
            border |= GRID_BORDER_THIN_BOTTOM;
        GridCell cell;
        GetCell(column, level.firstRow + i, cell);
        cell.SetBorder(border);
        cell.SetBorderColour(&m_blackPen);
        SetCell(column, level.firstRow + i, cell);
    }
}

void CPageViewGrid::DrawArrow(NodeLevelInfo& level, int column)
{
    const bool redirect = level.side > 0 && !level.nodes.empty() && level.nodes.front().Redirected();
    SetCellBitmap(column, m_centerRow, Picture(redirect ? kPictureRedirectArrow : kPictureArrow));
}

void CPageViewGrid::DrawCenterPage(int level_index, int column)
{
    SetHeading(column, level_index, kColumnCentre);
    SetColumnWidth(column, kFatPageWidth);
    const long half = kFatPageHeight / m_rowHeight / 2 + 1;
    const long first = std::max<long>(0, m_centerRow - half);
    const long last = std::min<long>(GetRowCount() - 1, m_centerRow + half);
    GridCell cell;
    GetCell(column, first, cell);
    cell.SetBitmap(GetBitmap(Picture(kPictureFatPage)));
    cell.SetParam(0);
    SetCell(column, first, cell);
    JoinCells(column, first, column, last);
    m_centerColumn = column;
}

// ---- queries

PageColumnKind CPageViewGrid::ColumnKind(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return kColumnArrow;
    return m_columns[static_cast<std::size_t>(column)].second;
}

NodeLevelInfo* CPageViewGrid::ColumnLevel(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return nullptr;
    const int index = m_columns[static_cast<std::size_t>(column)].first;
    return index < 0 ? nullptr : m_levels[static_cast<std::size_t>(index)].get();
}

const PageViewNode* CPageViewGrid::CentreNode() const
{
    for (const auto& level : m_levels)
        if (level->side == 0 && !level->nodes.empty())
            return &level->nodes.front();
    return nullptr;
}

const PageViewNode* CPageViewGrid::NodeAt(int column, long row)
{
    NodeLevelInfo* level = ColumnLevel(column);
    if (!level)
        return nullptr;
    const PageColumnKind kind = ColumnKind(column);
    if (kind == kColumnCentre) {
        int c = column, endColumn = 0;
        long r = row, endRow = 0;
        if (GetJoinOrigin(c, r, endColumn, endRow) != GRID_OK)
            return nullptr;
        return level->nodes.empty() ? nullptr : &level->nodes.front();
    }
    if (kind != kColumnNodes)
        return nullptr;
    GridCell cell;
    GetCell(column, row, cell);
    const long index = cell.GetParam();
    if (index < 0 || index >= static_cast<long>(level->nodes.size()))
        return nullptr;
    return &level->nodes[static_cast<std::size_t>(index)];
}

int CPageViewGrid::LevelIndex(const NodeLevelInfo* level) const
{
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].get() == level)
            return static_cast<int>(i);
    return -1;
}

// ---- expanding, selecting, re-centring

void CPageViewGrid::RemoveLevelsBeyond(int level_index)
{
    const NodeLevelInfo& level = *m_levels[static_cast<std::size_t>(level_index)];
    if (level.side > 0)
        m_levels.erase(m_levels.begin() + level_index + 1, m_levels.end());
    else if (level.side < 0)
        m_levels.erase(m_levels.begin(), m_levels.begin() + level_index);
}

bool CPageViewGrid::ToggleNodeAt(int column, long row)
{
    NodeLevelInfo* level = ColumnLevel(column);
    if (!level || !level->linkLevel || ColumnKind(column) != kColumnExpander)
        return false;
    const PageViewNode* shown = NodeAt(column + 1, row);
    if (!shown || !Expandable(*shown))
        return false;
    const int index = static_cast<int>(shown - level->nodes.data());
    PageViewNode& node = level->nodes[static_cast<std::size_t>(index)];
    int levelIndex = LevelIndex(level);
    const long top = GetTopRow();
    const int left = GetLeftColumn();
    if (node.collapsed) {
        if (level->expanded >= 0) {
            level->nodes[static_cast<std::size_t>(level->expanded)].collapsed = true;
            RemoveLevelsBeyond(levelIndex);
            levelIndex = LevelIndex(level);
        }
        node.collapsed = false;
        level->expanded = index;
        const int side = level->side;
        std::wstring key = m_context.keyOf ? m_context.keyOf(node.FullAddress()) : node.FullAddress();
        if (side < 0)
            key = WithFragment(key, node.Fragment());
        auto records = m_context.nodesFor ? m_context.nodesFor(side > 0 ? kOutboundNodes : kInboundNodes, key)
                                          : std::vector<tagPageViewInfo>();
        if (!records.empty()) {
            if (side > 0)
                m_levels.push_back(MakeLevel(side, std::move(records)));
            else
                m_levels.insert(m_levels.begin(), MakeLevel(side, std::move(records)));
        }
    } else {
        node.collapsed = true;
        level->expanded = -1;
        RemoveLevelsBeyond(levelIndex);
    }
    DrawAll();
    // The view stays where the user looked, a column further on a new left level.
    SetTopRow(top);
    SetLeftColumn(left);
    RedrawGrid();
    CheckLevels();
    return true;
}

bool CPageViewGrid::SelectNodeAt(int column, long row)
{
    const PageViewNode* node = NodeAt(column, row);
    if (!node || node->FullAddress().empty() || node->FullAddress().find(L'#') != std::wstring::npos)
        return false;
    if (ColumnKind(column) == kColumnNodes) {
        GridCell cell;
        if (m_clickedColumn >= 0 && ColumnKind(m_clickedColumn) == kColumnNodes) {
            GetCell(m_clickedColumn, m_clickedRow, cell);
            cell.SetFont(GetFont(m_fonts[m_fontIndex]));
            SetCell(m_clickedColumn, m_clickedRow, cell);
        }
        GetCell(column, row, cell);
        cell.SetFont(GetFont(m_boldFonts[m_fontIndex]));
        SetCell(column, row, cell);
    }
    m_clickedColumn = column;
    m_clickedRow = row;
    RedrawGrid();
    if (m_context.select)
        m_context.select(node->FullAddress());
    if (selectionChanged)
        selectionChanged();
    return true;
}

bool CPageViewGrid::RecentreAt(int column, long row)
{
    const PageViewNode* node = NodeAt(column, row);
    if (!node || node->FullAddress().empty() || node->Address().find(L'#') != std::wstring::npos)
        return false;
    const std::wstring url = node->FullAddress();
    Recentre(url);
    return true;
}

void CPageViewGrid::Recentre(const std::wstring& url)
{
    SetFatPage(url);
    CheckLevels();
    RedrawGrid();
}

bool CPageViewGrid::CheckLevels()
{
    int column = 0;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        const NodeLevelInfo& level = *m_levels[i];
        if (level.side == 0) {
            if (m_centerColumn != column) {
                CKirvaRunTime::Fatal(L"m_CenterPageColumninGrid was not updated ");
                return false;
            }
            column += 1;
            continue;
        }
        GridCell cell;
        for (int c = column; c < column + 4; ++c) {
            GetCell(c, -1, cell);
            if (cell.GetParam() < 0 || cell.GetParam() / 8 != static_cast<long>(i)) {
                CKirvaRunTime::Fatal(L"row 0 of column %d is corrupted", c);
                return false;
            }
        }
        const int nodes = level.side < 0 ? column + 1 : column + 3;
        for (std::size_t n = 0; n < level.nodes.size(); ++n) {
            const long row = level.firstRow + static_cast<long>(n);
            GetCell(nodes, row, cell);
            if (cell.GetParam() != static_cast<long>(n)) {
                CKirvaRunTime::Fatal(L"row %d of Node text column %d memory corrupted", row, nodes);
                return false;
            }
        }
        column += 4;
    }
    return true;
}

// ---- zoom and filters

void CPageViewGrid::ApplyZoom()
{
    m_rowHeight = Scaled(20, m_zoom);
    SetDefaultFont(m_fonts[m_fontIndex]);
    m_clickedColumn = -1;
    m_clickedRow = -1;
    DrawAll();
    RedrawGrid();
}

void CPageViewGrid::SetViewState(double zoom, int fontIndex, bool collapseDuplicates, bool hideExternal,
                                 bool hideImages, bool hideUnknown)
{
    m_zoom = std::clamp(zoom, 0.5, 2.0);
    m_fontIndex = std::clamp(fontIndex, 0, 4);
    m_rowHeight = Scaled(20, m_zoom);
    m_collapseDuplicates = collapseDuplicates;
    m_hideExternal = hideExternal;
    m_hideImages = hideImages;
    m_hideUnknown = hideUnknown;
}

void CPageViewGrid::ZoomIn()
{
    if (m_zoom >= 2.0 || m_fontIndex >= 4)
        return;
    m_zoom = std::min(2.0, m_zoom + (m_zoom >= 1.0 ? 0.5 : 0.25));
    ++m_fontIndex;
    ApplyZoom();
}

void CPageViewGrid::ZoomOut()
{
    if (m_zoom <= 0.5 || m_fontIndex <= 0)
        return;
    m_zoom = std::max(0.5, m_zoom - (m_zoom > 1.0 ? 0.5 : 0.25));
    --m_fontIndex;
    ApplyZoom();
}

void CPageViewGrid::FitToWidth(int clientWidth)
{
    int total = 0;
    for (int c = 0; c < GetColumnCount(); ++c)
        total += GetColumnWidth(c);
    if (total <= 0 || clientWidth <= 0)
        return;
    m_zoom = std::clamp(static_cast<double>(clientWidth) / total, 0.5, 2.0);
    ApplyZoom();
}

void CPageViewGrid::RebuildFromRecords()
{
    // The records held are filtered again without asking the engine. An
    // expanded node that passes stays expanded; the levels opened from one
    // that does not go with it.
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        NodeLevelInfo& level = *m_levels[i];
        if (!level.linkLevel)
            continue;
        const tagPageViewInfo* open =
            level.expanded >= 0 ? level.nodes[static_cast<std::size_t>(level.expanded)].info : nullptr;
        BuildLevelNodes(level);
        if (!open)
            continue;
        const auto kept = std::find_if(level.nodes.begin(), level.nodes.end(),
                                       [&](const PageViewNode& node) { return node.info == open; });
        if (kept != level.nodes.end()) {
            kept->collapsed = false;
            level.expanded = static_cast<int>(kept - level.nodes.begin());
            continue;
        }
        RemoveLevelsBeyond(static_cast<int>(i));
        if (level.side < 0)
            i = static_cast<std::size_t>(LevelIndex(&level));
    }
    m_clickedColumn = -1;
    m_clickedRow = -1;
    DrawAll();
    RedrawGrid();
}

void CPageViewGrid::ToggleCollapseDuplicates()
{
    m_collapseDuplicates = !m_collapseDuplicates;
    RebuildFromRecords();
}

void CPageViewGrid::ToggleHideExternal()
{
    m_hideExternal = !m_hideExternal;
    RebuildFromRecords();
}

void CPageViewGrid::ToggleHideImages()
{
    m_hideImages = !m_hideImages;
    RebuildFromRecords();
}

void CPageViewGrid::ToggleHideUnknown()
{
    m_hideUnknown = !m_hideUnknown;
    RebuildFromRecords();
}

// ---- the grid's hooks

void CPageViewGrid::OnLClicked(int column, long row, int upDown, const GridRect&, GridPoint, int)
{
    if (upDown != GRID_BUTTON_DOWN)
        return;
    if (ColumnKind(column) == kColumnExpander)
        ToggleNodeAt(column, row);
    else
        SelectNodeAt(column, row);
}

void CPageViewGrid::OnDClicked(int column, long row, const GridRect&, GridPoint, int)
{
    RecentreAt(column, row);
}

void CPageViewGrid::OnRClicked(int column, long row, int upDown, const GridRect&, GridPoint point, int)
{
    if (upDown != GRID_BUTTON_DOWN)
        return;
    const PageViewNode* node = NodeAt(column, row);
    if (!node)
        return;
    if (m_context.select && !node->FullAddress().empty())
        m_context.select(node->FullAddress());
    if (contextMenu)
        contextMenu(column, row, point);
}

void CPageViewGrid::OnMouseMove(int column, long row, GridPoint point, unsigned, int)
{
    const PageColumnKind kind = ColumnKind(column);
    if (kind != kColumnNodes && kind != kColumnCentre)
        return;
    if (column == m_trackedColumn && row == m_trackedRow)
        return;
    if (!NodeAt(column, row))
        return;
    m_trackedColumn = column;
    m_trackedRow = row;
    if (hovered)
        hovered(column, row, point);
}

std::vector<PageMenuEntry> PageMenuEntries(const PageMenuFacts& f)
{
    std::vector<PageMenuEntry> menu;
    const auto add = [&](int id, const wchar_t* text, bool enabled = true, bool checked = false) {
        menu.push_back({id, text, enabled, checked});
    };
    if (!f.centre)
        add(40153, L"Move to Center");
    add(49171, f.status == 2 ? L"Check &Link" : L"Recheck &Link",
        !(f.localSite && !f.isSiteRoot && !f.hasInbound));
    add(0, L"");
    add(49209, L"&Inbound Links");
    add(49210, L"&Outbound Links", f.selectionIsPage);
    add(49211, L"&Contained Links", f.selectionIsPage);
    add(49212, L"Sentrels");
    if (f.localSite) {
        add(49204, L"Fix Link", f.status == 0 && !f.hasFragment);
        add(0, L"");
        const bool markable = f.status != 0 && f.status != 2;
        add(49180, L"Mark for Deployment", markable && !f.marked, markable && f.marked);
        add(49181, L"Clear Deployment Mark", markable && f.marked, markable && !f.marked);
        add(49185, L"Deploy Site...", f.anyMarked);
    }
    add(0, L"");
    add(40164, L"Source View", f.selectionIsPage);
    add(49225, L"Browser View");
    add(40158, L"&Editor");
    add(40159, L"&Notepad", !f.selectionIsEditableImage);
    add(40160, L"&Wordpad", !f.selectionIsEditableImage);
    add(40161, L"&Other...");
    add(0, L"");
    add(40143, L"Enter a Defect", f.defectsPossible);
    add(40154, L"Properties...");
    return menu;
}

}  // namespace kirva::desktop::ui
