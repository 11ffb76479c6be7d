// A grid that records the hooks it is called with, and a grid of a given size.
#pragma once

#include "desktop/grid/GridCtrl.h"

#include <string>
#include <vector>

namespace kirva::desktop::testing {

class RecordingGrid : public GridCtrl
{
public:
    std::vector<std::string> hooks;
    bool refuseChange = false;
    bool refuseScroll = false;
    long growRowsTo = -1;  // OnPastLastRow makes the sheet this long
    struct TypeEvent
    {
        int type;
        int column;
        long row;
        long message;
        long parameter;
    };
    std::vector<TypeEvent> typeEvents;

    int OnCanChangeCurrent(int, long, int, long) override
    {
        hooks.push_back("OnCanChangeCurrent");
        return refuseChange ? 0 : 1;
    }
    int OnCanScrollView(int, int, long, long) override
    {
        hooks.push_back("OnCanScrollView");
        return refuseScroll ? 0 : 1;
    }
    void OnPastLastRow(long, long, long) override
    {
        hooks.push_back("OnPastLastRow");
        if (growRowsTo >= 0)
            SetRowCount(growRowsTo);
    }
    void OnCurrentColumnChanged(int, int) override { hooks.push_back("OnCurrentColumnChanged"); }
    void OnCurrentRowChanged(long, long) override { hooks.push_back("OnCurrentRowChanged"); }
    void OnCurrentCellChanged(int, int, long, long) override { hooks.push_back("OnCurrentCellChanged"); }
    void OnTopRowChanged(long, long) override { hooks.push_back("OnTopRowChanged"); }
    void OnLeftColumnChanged(int, int) override { hooks.push_back("OnLeftColumnChanged"); }
    int OnCellTypeEvent(int type, int column, long row, long message, long parameter) override
    {
        typeEvents.push_back(TypeEvent{type, column, row, message, parameter});
        return 1;
    }
};

// A grid of the size given, current cell (0, 0), hooks recorded from here on.
inline void Shape(GridCtrl& grid, int columns, long rows)
{
    grid.SetColumnCount(columns);
    grid.SetRowCount(rows);
}

}  // namespace kirva::desktop::testing
