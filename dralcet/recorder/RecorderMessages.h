// The recorder's own window messages (its queue is not the player's: the
// numbers overlap theirs on purpose of neither).
#pragma once

#include "platform/kernel/ThreadMessageQueue.h"

namespace dralcet::recorder {

enum RecorderMessage : UINT {
    // A button of a browser dialog was clicked: text "title;button id".
    WM_RECORDER_DIALOG_POPPED = kirva::kernel::kWmUser + 100,
    // wParam 1 enables the buttons, 0 disables them.
    WM_RECORDER_ENABLE_BUTTONS = kirva::kernel::kWmUser + 101,
    // The trapper gave a page view a mode: wParam the view, lParam the mode.
    WM_RECORDER_VIEW_MODE = kirva::kernel::kWmUser + 102,
    // The dialog detector could not start: text the message box's.
    WM_RECORDER_DETECTION_FAILED = kirva::kernel::kWmUser + 103,
};

// The buttons of the tool bar.
enum RecorderButton : int {
    IDC_STOP = 210,
    IDC_SENTRELS = 211,
    IDC_TEXT = 212,
    IDC_IMAGE = 213,
    IDC_DATE = 214,
    IDC_SLEEP = 215,
    IDC_HELP = 216,
};

}  // namespace dralcet::recorder
