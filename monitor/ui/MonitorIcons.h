// The monitor's pictures, drawn rather than loaded: the row images (0-3 the
// last result of an idle event, 4-8 the animation of a running one, 9 spare),
// the window and tray icons by their numbers (5021 main, 5066 alert and the
// frames of the two animations) and the tool bar's images.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kirva::monitor::ui {

QPixmap RowImage(int index);
QIcon MonitorIcon(int number);
QIcon ToolImage(int command);

}  // namespace kirva::monitor::ui
