#include "desktop/ui/ListGridView.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/ProgramSettings.h"
#include "desktop/grid/GridCell.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/grid/GridWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kirva::desktop::ui {

namespace {
// The first best fit measures this many rows at most: a long first page
// costs no more than a short one.
constexpr long kFitRows = 200;
constexpr int kUnit = 20;
constexpr DWORD kCatG25 = 0x1000000;
constexpr int kRowImageCount = 18;
constexpr int kRowImageSize = 16;

// A page with a sign over its lower right corner.
QPixmap SignedPage(const QString& sign, QColor colour)
{
    QPixmap pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(kRowImageSize, kRowImageSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(6, 6, 10, 10));
    p.setPen(colour);
    p.drawText(QRect(6, 5, 10, 11), Qt::AlignCenter, sign);
    return pixmap;
}

// The images the report generator gives its rows, in the order of the
// site tree's image list: 4 a link not found, 6 not checked yet, 12 a failed
// rule, 17 a broken anchor; the deployment marks and folders as in the tree.
QPixmap RowImage(int index)
{
    switch (index) {
    case 4: return SignedPage("x", QColor(200, 0, 0));
    case 6: return SignedPage("?", QColor(0, 0, 160));
    case 12: return SignedPage("!", QColor(200, 120, 0));
    case 17: return SignedPage("#", QColor(200, 0, 0));
    case 0:
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(kRowImageSize, kRowImageSize);
    default: return SiteTreeWidget::Image(index).pixmap(kRowImageSize, kRowImageSize);
    }
}

QAction* AddRowMenuEntry(QMenu& menu, const RowMenuEntry& entry)
{
    QAction* action = menu.addAction(QString::fromStdWString(entry.text));
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
    action->setCheckable(entry.checked);
    action->setChecked(entry.checked);
    return action;
}
}  // namespace

KVTGridCtrl::KVTGridCtrl()
{
    SetTopHeadingRowCount(1);
    SetTopHeadingHeight(kUnit);
    SetSideHeadingColumnCount(1);
    SetSideHeadingWidth(30);
    EnableMultipleSelection(true);
    EnableJoins(true);
    EnableTextOverlap(false);
    EnableHeadingFlag(true);
    SetUniformRowHeights(true);
}

void KVTGridCtrl::SetColumnFormat(int column, unsigned format)
{
    GridCell cell;
    GetColumnDefault(column, cell);
    cell.SetAlignment(static_cast<short>(format));
    SetColumnDefault(column, cell);
}

void KVTGridCtrl::SetHeading(int column, const std::wstring& text, unsigned format, unsigned border)
{
    GridCtrl::SetCellText(column, -1, text);
    SetCellAlignment(column, -1, static_cast<short>(format));
    SetCellBorder(column, -1, static_cast<short>(border));
}

void KVTGridCtrl::SetCellText(int column, int row, const std::wstring& text)
{
    GridCell cell;
    cell.SetText(text);
    SetCell(column, row, std::move(cell));
}

void KVTGridCtrl::StoreCell(int column, int row, std::wstring&& text, int image)
{
    GridCell cell;
    cell.SetText(std::move(text));
    if (image >= 0)
        cell.SetBitmap(GetBitmap(image));
    SetCell(column, row, std::move(cell));
}

void KVTGridCtrl::DeleteRow(int row)
{
    if (GridCtrl::DeleteRow(row) == GRID_OK && row >= 0 && static_cast<std::size_t>(row) < m_rowNumbers.size())
        m_rowNumbers.erase(m_rowNumbers.begin() + row);
}

void KVTGridCtrl::SetSideHeading(int row, const std::wstring& text)
{
    if (row >= 0 && static_cast<std::size_t>(row) < m_rowNumbers.size())
        m_rowNumbers[static_cast<std::size_t>(row)] = 0;
    SetCellText(-1, row, text);
}

void KVTGridCtrl::SetRowNumber(int row, int number)
{
    if (row < 0 || row >= GetRowCount())
        return;
    if (static_cast<std::size_t>(row) >= m_rowNumbers.size())
        m_rowNumbers.resize(static_cast<std::size_t>(row) + 1, 0);
    m_rowNumbers[static_cast<std::size_t>(row)] = number;
}

void KVTGridCtrl::OnCellFetched(int column, long row, GridCell& cell)
{
    if (column == -1 && row >= 0 && static_cast<std::size_t>(row) < m_rowNumbers.size() &&
        m_rowNumbers[static_cast<std::size_t>(row)] > 0)
        cell.SetText(RowNumber(m_rowNumbers[static_cast<std::size_t>(row)]));
}

std::wstring KVTGridCtrl::Heading(int column) const
{
    return const_cast<KVTGridCtrl*>(this)->GetCellText(column, -1);
}

std::wstring KVTGridCtrl::CellText(int column, int row) const
{
    return const_cast<KVTGridCtrl*>(this)->GetCellText(column, row);
}

void KVTGridCtrl::FitColumnsToContent()
{
    if (GetColumnCount() <= 0)
        return;
    // The fill runs as the tab comes forward, before the pane has its real
    // width: the widest a column may grow is the width the pane will have.
    const int pane = Sheet().paneWidth;
    if (paneWidthToCome)
        Sheet().paneWidth = std::max(pane, paneWidthToCome());
    GridCtrl::FitColumnsToContent(0, GetColumnCount() - 1, kFitRows, 1);
    Sheet().paneWidth = pane;
}

void KVTGridCtrl::OnTH_LClicked(int column, long, int upDown, const GridRect& rect, GridPoint point, int)
{
    if (upDown == GRID_BUTTON_DOWN) {
        SetCellBorder(column, -1, static_cast<short>(list_format::kHeadingPressed));
        m_dragged = column;
        RedrawCell(column, -1);
        return;
    }
    const int dragged = m_dragged;
    m_dragged = -1;
    if (dragged < 0)
        return;
    SetCellBorder(dragged, -1, static_cast<short>(list_format::kHeadingBorder));
    SetCellBorder(column, -1, static_cast<short>(list_format::kHeadingBorder));
    RedrawCell(dragged, -1);
    if (column == dragged) {
        if (sortBy)
            sortBy(column);
        return;
    }
    const int target = ColumnDropTarget(dragged, column, point.x < (rect.left + rect.right) / 2);
    if (target != dragged && moveColumn)
        moveColumn(dragged, target);
}

void KVTGridCtrl::OnTH_RClicked(int, long, int upDown, const GridRect&, GridPoint point, int)
{
    if (upDown == GRID_BUTTON_DOWN && columnMenu)
        columnMenu(point);
}

void KVTGridCtrl::OnLClicked(int column, long row, int upDown, const GridRect&, GridPoint, int)
{
    if (upDown == GRID_BUTTON_UP && column >= 0 && row >= 0 && rowChosen)
        rowChosen(row);
}

void KVTGridCtrl::OnRClicked(int column, long row, int upDown, const GridRect&, GridPoint point, int)
{
    CKirvaRunTime::Trace(kCatG25, L"KVTGridCtrl::OnRClicked()");
    if (upDown == GRID_BUTTON_UP && column >= 0 && row >= 0 && rowMenu)
        rowMenu(column, row, point);
}

void KVTGridCtrl::OnKeyUp(unsigned& key, int)
{
    if ((key == GRID_KEY_PRIOR || key == GRID_KEY_NEXT || key == GRID_KEY_UP || key == GRID_KEY_DOWN) && rowChosen &&
        GetCurrentRow() >= 0)
        rowChosen(GetCurrentRow());
}

ListGridView::ListGridView(QWidget* parent) : QWidget(parent)
{
    setObjectName("listView");
    m_state.rowsPerPage = GetProfileInt("Settings", "items_per_page", 20);
    if (m_state.rowsPerPage <= 0)
        m_state.rowsPerPage = 20;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    auto* previous = new QToolButton(this);
    previous->setArrowType(Qt::LeftArrow);
    previous->setToolTip("Go to the previous page of results");
    m_page = new QLineEdit(this);
    m_page->setObjectName("pageNumber");
    m_page->setValidator(new QIntValidator(0, 999999999, m_page));
    m_page->setFixedWidth(kUnit * 5 / 2);
    auto* go = new QPushButton("Go to Page", this);
    go->setToolTip("Go to the specified page");
    auto* next = new QToolButton(this);
    next->setArrowType(Qt::RightArrow);
    next->setToolTip("Go to the next page of results");
    m_title = new QLabel("   List View", this);
    m_title->setObjectName("listTitle");
    m_title->setFrameShape(QFrame::StyledPanel);
    auto* perPage = new QLabel(" Items/page:", this);
    m_rows = new QLineEdit(this);
    m_rows->setObjectName("rowsPerPage");
    m_rows->setValidator(new QIntValidator(0, 999999999, m_rows));
    m_rows->setFixedWidth(kUnit * 5 / 2);
    auto* update = new QPushButton("Update", this);
    update->setToolTip("Update the list view with a certain number of items per page");
    bar->addWidget(previous);
    bar->addWidget(m_page);
    bar->addWidget(go);
    bar->addWidget(next);
    bar->addWidget(m_title, 1);
    bar->addWidget(perPage);
    bar->addWidget(m_rows);
    bar->addWidget(update);
    layout->addLayout(bar);
    m_widget = new GridWidget(m_grid, this);
    layout->addWidget(m_widget, 1);
    // The row images: the grid's bitmap list in the generator's order.
    for (int i = 0; i < kRowImageCount; ++i) {
        const int index = m_grid.AddBitmap(kRowImageSize, kRowImageSize);
        if (index >= 0)
            m_widget->SetBitmapPicture(m_grid.GetBitmap(index), RowImage(i));
    }

    m_grid.paneWidthToCome = [this] {
        const QWidget* area = parentWidget() ? parentWidget() : this;
        return area->width() - m_grid.GetSideHeadingWidth();
    };
    m_grid.titleChanged = [this](const std::wstring& text) { m_title->setText("  " + QString::fromStdWString(text)); };
    m_grid.sortBy = [this](int column) {
        if (m_list)
            m_list->SortByColumn(column);
        ShowPage();
    };
    m_grid.moveColumn = [this](int from, int to) {
        if (m_list)
            m_list->MoveListColumn(from, to);
    };
    m_grid.columnMenu = [this](GridPoint point) { ShowColumnMenu(QPoint(point.x, point.y)); };
    m_grid.rowMenu = [this](int column, long row, GridPoint point) { ShowRowMenu(column, row, QPoint(point.x, point.y)); };
    m_grid.rowChosen = [this](long row) {
        if (m_list)
            m_list->SelectRow(static_cast<int>(row));
    };
    connect(previous, &QToolButton::clicked, this, [this] {
        if (m_list)
            m_list->PreviousPage();
        ShowPage();
    });
    connect(next, &QToolButton::clicked, this, [this] {
        if (m_list)
            m_list->NextPage();
        ShowPage();
    });
    connect(go, &QPushButton::clicked, this, [this] { GoToTypedPage(m_page->text()); });
    connect(m_page, &QLineEdit::returnPressed, this, [this] { GoToTypedPage(m_page->text()); });
    connect(update, &QPushButton::clicked, this, [this] { SetRowsPerPageText(m_rows->text()); });
    ShowPage();
}

ListGridView::~ListGridView() = default;

void ListGridView::SetContext(ReportListContext context)
{
    m_list = std::make_unique<ReportList>(std::move(context), m_state, m_grid);
}

QString ListGridView::Title() const
{
    return m_title->text();
}

void ListGridView::GoToTypedPage(const QString& text)
{
    if (m_list)
        m_list->GoToTypedPage(text.left(9).toInt());
    ShowPage();
}

void ListGridView::SetRowsPerPageText(const QString& text)
{
    if (m_list && m_list->SetRowsPerPage(text.toInt()))
        WriteProfileInt("Settings", "items_per_page", m_state.rowsPerPage);
    ShowPage();
}

void ListGridView::Refill()
{
    if (m_list)
        m_list->UpdateGrid();
    ShowPage();
}

void ListGridView::ShowPage()
{
    m_page->setText(QString::number(m_state.currentPage + 1));
    m_rows->setText(QString::number(m_state.rowsPerPage));
    if (m_widget)
        m_widget->Update();
}

void ListGridView::ShowColumnMenu(QPoint at)
{
    if (!m_list)
        return;
    CKirvaRunTime::Trace(kCatG02, L"KVTGridCtrl::OnTH_RClicked()");
    const std::vector<ColumnMenuEntry> entries = m_list->ColumnMenu();
    delete m_columnMenu;
    m_columnMenu = nullptr;
    if (entries.empty())
        return;
    m_columnMenu = new QMenu(this);
    m_columnMenu->setObjectName("columnMenu");
    for (const ColumnMenuEntry& entry : entries) {
        QAction* action = m_columnMenu->addAction(QString::fromStdWString(entry.text));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setData(entry.command);
        const int command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (m_list)
                m_list->OnColumnMenuCommand(command);
        });
    }
    const QPoint global = m_widget->TopHeading()->mapToGlobal(at);
    if (menusBlock)
        m_columnMenu->exec(global);
    else
        m_columnMenu->popup(global);
}

std::vector<int> ListGridView::SelectedRows() const
{
    const GridMultiSelect& selection = m_grid.Sheet().selection;
    const int columns = m_grid.GetColumnCount();
    const long current = m_grid.GetCurrentRow();
    std::vector<int> rows;
    for (int row = 0; row < m_grid.RowCount(); ++row) {
        bool chosen = row == current;
        for (int column = 0; column < columns && !chosen; ++column)
            chosen = selection.IsSelected(column, row) >= 0;
        if (chosen)
            rows.push_back(row);
    }
    return rows;
}

std::vector<std::wstring> ListGridView::GetSelectedPaths() const
{
    std::vector<std::wstring> paths;
    if (!m_list)
        return paths;
    for (int row : SelectedRows())
        if (std::wstring path = m_list->PathOfRow(row); !path.empty())
            paths.push_back(std::move(path));
    std::sort(paths.begin(), paths.end());
    return paths;
}

void ListGridView::CopySelectedPaths() const
{
    QString text;
    for (const std::wstring& path : GetSelectedPaths())
        text += QString::fromStdWString(path) + "\r\n";
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ListGridView::ShowRowMenu(int column, long row, QPoint at)
{
    if (!m_list || row < 0 || row >= m_grid.RowCount())
        return;
    std::vector<int> rows = SelectedRows();
    if (std::find(rows.begin(), rows.end(), static_cast<int>(row)) == rows.end()) {
        m_grid.MoveToCell(column, row);
        m_grid.Sheet().selection.ClearAll(column, static_cast<int>(row));
        m_widget->Update();
        rows = SelectedRows();
    }
    m_list->SelectRow(static_cast<int>(row));
    RowMenuFacts facts = rowMenuFacts ? rowMenuFacts(m_list->PathOfRow(static_cast<int>(row))) : RowMenuFacts{};
    facts.selectedRows = static_cast<int>(rows.size());
    // "Check" while no selected row's link was checked yet (the fill puts a
    // row's image on the column then at the left).
    facts.allUnchecked = FindColumnByHeading(m_grid, L"Path*") >= 0 && !rows.empty();
    const GridBitmap* unchecked = m_grid.GetBitmap(row_menu::kImageNotChecked);
    for (int r : rows) {
        bool shows = false;
        for (int c = 0; c < m_grid.GetColumnCount() && !shows; ++c) {
            GridCell cell;
            m_grid.GetCell(c, r, cell);
            shows = unchecked && cell.GetBitmap() == unchecked;
        }
        if (!shows) {
            facts.allUnchecked = false;
            break;
        }
    }
    delete m_rowMenu;
    m_rowMenu = new QMenu(this);
    m_rowMenu->setObjectName("listRowMenu");
    const auto fill = [this](QMenu& menu, const std::vector<RowMenuEntry>& entries, auto& self) -> void {
        for (const RowMenuEntry& entry : entries) {
            if (!entry.entries.empty()) {
                QMenu* sub = menu.addMenu(QString::fromStdWString(entry.text));
                self(*sub, entry.entries, self);
                continue;
            }
            if (entry.id == 0) {
                menu.addSeparator();
                continue;
            }
            QAction* action = AddRowMenuEntry(menu, entry);
            const int id = entry.id;
            connect(action, &QAction::triggered, this, [this, id] {
                if (id == row_menu::kCopyPath)
                    CopySelectedPaths();
                else if (rowCommand)
                    rowCommand(id, GetSelectedPaths());
            });
        }
    };
    fill(*m_rowMenu, RowMenuEntries(facts), fill);
    const QPoint global = m_widget->Pane()->mapToGlobal(at);
    if (menusBlock)
        m_rowMenu->exec(global);
    else
        m_rowMenu->popup(global);
}

}  // namespace kirva::desktop::ui
