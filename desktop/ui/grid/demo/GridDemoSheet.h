// The demo program's sheet, also measured by the bench: texts made from the
// cell's place (nothing stored but the user's edits and the joins), and the
// hooks that start editing and give the thumb hint.
#pragma once

#include "desktop/grid/GridCtrl.h"

#include <string>

namespace kirva::desktop::ui {

class GridWidget;

class GridDemoSheet : public GridCtrl
{
public:
    static constexpr int kColumns = 10;
    static constexpr int kIdColumn = 0;
    static constexpr int kNameColumn = 1;
    static constexpr int kPhoneColumn = 2;
    static constexpr int kCodeColumn = 3;
    static constexpr int kDoneColumn = 4;
    static constexpr int kStatusColumn = 5;
    static constexpr int kTrendColumn = 6;
    static constexpr int kNoteColumn = 7;
    static constexpr int kAmountColumn = 8;
    static constexpr int kFixedColumn = 9;

    // The text a cell of the sheet shows before it is edited.
    static std::wstring MadeText(int column, long row);

    void Build(long rows);
    void SetWidget(GridWidget* widget) { m_widget = widget; }

    void OnCellFetched(int column, long row, GridCell& cell) override;
    void OnDClicked(int column, long row, const GridRect& rect, GridPoint point, int processed) override;
    void OnCharTyped(unsigned& ch, int processed) override;
    int OnVerticalThumbHint(long row, std::wstring& text) override;

private:
    GridWidget* m_widget = nullptr;
};

}  // namespace kirva::desktop::ui
