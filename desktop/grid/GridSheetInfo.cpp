#include "desktop/grid/GridSheetInfo.h"

namespace kirva::desktop {

GridSheetInfo::GridSheetInfo(GridCtrl* grid) : defaultDataSource(std::make_unique<GridMemDataSource>(grid))
{
    headingDefault.SetBackColour(GridSysColours().buttonFace);
    headingDefault.SetBorder(GRID_BORDER_RAISED);
    headingDefault.SetAlignment(GRID_ALIGN_CENTER | GRID_ALIGN_VCENTER);
    dataSource = defaultDataSource.get();
}

}  // namespace kirva::desktop
