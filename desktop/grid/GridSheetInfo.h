// GridSheetInfo: the state of one sheet of a grid, and GridColumnInfo, one
// column's record. Fields start with the values a new sheet has.
#pragma once

#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridMemDataSource.h"
#include "desktop/grid/GridMultiSelect.h"
#include "desktop/grid/GridTypes.h"

#include <memory>
#include <vector>

namespace kirva::desktop {

class GridDataSource;
struct GridFont;

struct GridColumnInfo
{
    int width = 75;
    GridDataSource* dataSource = nullptr;  // none: the sheet's
    std::unique_ptr<GridCell> defaultCell;
    int dataColumn = 0;
};

struct GridSheetInfo
{
    explicit GridSheetInfo(GridCtrl* grid);

    int numberCols = 0;
    int currentCol = -1;
    int previousCol = -1;
    int leftCol = 0;
    int previousLeftCol = 0;
    int maxLeftCol = 0;
    int defaultColumnWidth = 75;
    int rightCol = 0;
    int targetCol = -1;
    std::vector<GridColumnInfo> columns;

    long numberRows = 0;
    long currentRow = -1;
    long previousRow = -1;
    long topRow = 0;
    long previousTopRow = 0;
    long maxTopRow = 0;
    std::vector<int> rowHeights;  // empty while heights are uniform
    int defaultRowHeight = 20;
    bool uniformRowHeights = false;
    long bottomRow = 0;
    long targetRow = -1;

    int topHeadingRows = 1;
    std::vector<int> topHeadingRowHeights{20};
    int sideHeadingCols = 1;
    std::vector<int> sideHeadingColWidths{25};

    GridCell columnDefaultTemplate;
    GridCell headingDefault;

    int topHeadingHeight = 20;
    int sideHeadingWidth = 40;
    int vScrollWidth = 17;
    int hScrollHeight = 17;
    int tabBarWidth = 0;
    int paneWidth = 0;
    int paneHeight = 0;
    GridRect paneRect, topHeadingRect, sideHeadingRect, cornerRect, tabRect, vScrollRect, hScrollRect;

    bool wholeRowHighlight = false;
    bool multipleSelection = false;
    int currentCellMode = 1;
    int edgeWidth = 1;
    bool updateEnabled = true;
    bool popupMenuEnabled = false;
    bool cellTipsEnabled = false;
    bool vThumbHints = false;
    bool hThumbHints = false;

    bool joinsEnabled = true;
    bool headingFlag = false;
    bool textOverlap = true;
    bool gridLines = true;

    int ballisticDelay = 200;
    int ballisticMode = 0;       // power of the autoscroll steps; 0 off
    int ballisticKeyMode = 0;    // key repeats per larger step; 0 off
    int ballisticKeyDelay = 0;   // ms waited between the first repeats
    int vScrollMode = 0;         // 0 normal, 1 scroll while the thumb moves, 2 joystick
    int hScrollMode = 0;         // 0 normal, 1 scroll while the thumb moves
    int userSizing = 1;          // 0 none, 1 with a line over the pane, 2 live
    bool bestFitOnDoubleClick = true;
    bool columnMoving = false;
    int lockedCols = 0;
    long lockedRows = 0;
    int lockedWidth = 0;
    int lockedHeight = 0;

    const GridFont* defaultFont = nullptr;

    GridDataSource* dataSource = nullptr;
    std::unique_ptr<GridMemDataSource> defaultDataSource;

    int eventSource = GRID_INPUT_KEYBOARD;
    unsigned eventFlags = 0;
    GridMultiSelect selection;

    int textMargin = 4;
    COLORREF gridLineColour = 0xDCDCDC;
    bool cancelEditOnLeave = false;
    int focusFrameClip = 1;
};

}  // namespace kirva::desktop
