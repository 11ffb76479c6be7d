#include "desktop/ui/grid/GridWidget.h"
#include <gtest/gtest.h>
TEST(GridWidgetBuild, Empty) {}
