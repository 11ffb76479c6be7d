// The List View tab: a paging bar over the list grid, filled a page at a
// time by the document's report list. A heading click sorts by its column,
// alternating the direction; a heading dragged onto another moves it.
#pragma once

#include "desktop/ReportList.h"
#include "desktop/grid/GridCtrl.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;

namespace kirva::desktop::ui {

class GridWidget;

// The list's grid: the grid control as the report list fills it.
class KVTGridCtrl final : public GridCtrl, public IListGrid
{
public:
    KVTGridCtrl();
    void SetColumnCount(int count) override { GridCtrl::SetColumnCount(count, false); }
    int ColumnCount() const override { return GetColumnCount(); }
    void SetColumnFormat(int column, unsigned format) override;
    void SetHeading(int column, const std::wstring& text, unsigned format, unsigned border) override;
    std::wstring Heading(int column) const override;
    void SetEdgeWidth(int width) override { GridCtrl::SetEdgeWidth(width); }
    int RowCount() const override { return static_cast<int>(GetRowCount()); }
    void AppendRow() override { GridCtrl::AppendRow(); }
    void DeleteRow(int row) override;
    // A fill writes each cell whole: the cell is its text, the column's
    // defaults apply when it is read.
    void SetSideHeading(int row, const std::wstring& text) override;
    // Kept as numbers and written out when a side heading is read: a page of
    // rows stores no cell for them.
    void SetRowNumber(int row, int number) override;
    void SetCellText(int column, int row, const std::wstring& text) override;
    std::wstring CellText(int column, int row) const override;
    void SetCellBitmap(int column, int row, int image) override { GridCtrl::SetCellBitmap(column, row, image); }
    void StoreCell(int column, int row, std::wstring&& text, int image) override;
    int LeftColumn() const override { return GetLeftColumn(); }
    void FitColumnsToContent() override;
    void Redraw() override { RedrawGrid(); }
    void EnableUpdate(bool on) override { GridCtrl::EnableUpdate(on); }
    void MoveToRow(int row) override { GridCtrl::MoveToRow(row); }
    void SetTitleText(const std::wstring& text) override
    {
        if (titleChanged)
            titleChanged(text);
    }

    std::function<void(const std::wstring&)> titleChanged;
    // The pane's width once the view is laid out.
    std::function<int()> paneWidthToCome;
    // Set by the view: a heading released on its own column sorts, on another moves.
    std::function<void(int column)> sortBy;
    std::function<void(int from, int to)> moveColumn;
    // A heading's right click: the column menu at that point of the pane.
    std::function<void(GridPoint point)> columnMenu;
    // A row clicked, or reached with the arrow and page keys.
    std::function<void(long row)> rowChosen;
    // A right click released on a cell: the row menu there.
    std::function<void(int column, long row, GridPoint point)> rowMenu;

protected:
    void OnTH_LClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnTH_RClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnLClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnRClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point, int processed) override;
    void OnKeyUp(unsigned& key, int processed) override;
    void OnCellFetched(int column, long row, GridCell& cell) override;

private:
    int m_dragged = -1;
    // Row numbers of the side headings (0: the stored cell's text).
    std::vector<int> m_rowNumbers;
};

class ListGridView final : public QWidget
{
    Q_OBJECT
public:
    explicit ListGridView(QWidget* parent = nullptr);
    ~ListGridView() override;
    // The document's side of the list; refilled on every report change.
    void SetContext(ReportListContext context);
    ReportList* list() const { return m_list.get(); }
    ListViewState& state() { return m_state; }
    KVTGridCtrl& grid() { return m_grid; }
    GridWidget* gridWidget() const { return m_widget; }
    QString Title() const;
    // The page edit and rows-per-page edit as the user typed them.
    void GoToTypedPage(const QString& text);
    void SetRowsPerPageText(const QString& text);
    void Refill();
    // The heading menu, opened at a point of the grid widget's top heading.
    void ShowColumnMenu(QPoint at);
    // The menu the last heading right click opened (kept until the next).
    QMenu* columnMenu() const { return m_columnMenu; }
    // The row menu at a point of the grid's pane, for the clicked row; a row
    // outside the selection becomes the selection.
    void ShowRowMenu(int column, long row, QPoint at);
    QMenu* rowMenu() const { return m_rowMenu; }
    // The rows with a selected cell (the current row among them), top to bottom.
    std::vector<int> SelectedRows() const;
    // Their "Path*" texts, sorted; none without that column.
    std::vector<std::wstring> GetSelectedPaths() const;
    // Copy Path: the selected paths, each followed by CR LF, on the clipboard.
    void CopySelectedPaths() const;
    // What the document tells of the selected node (the clicked row's path) for the row menu.
    std::function<RowMenuFacts(const std::wstring& path)> rowMenuFacts;
    // A row menu command other than Copy Path, for the selected paths.
    std::function<void(int id, const std::vector<std::wstring>& paths)> rowCommand;
    // Whether menus wait for the user (tests open them without waiting).
    bool menusBlock = true;

private:
    void ShowPage();

    KVTGridCtrl m_grid;
    ListViewState m_state;
    std::unique_ptr<ReportList> m_list;
    GridWidget* m_widget = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_page = nullptr;
    QLineEdit* m_rows = nullptr;
    QMenu* m_columnMenu = nullptr;
    QMenu* m_rowMenu = nullptr;
};

}  // namespace kirva::desktop::ui
