// Plain geometry, colours and numbers shared by every part of the grid. The
// grid's model carries no window system: the widget maps these to its own.
#pragma once

#include <cstdint>

namespace kirva::desktop {

using COLORREF = std::uint32_t;  // 0x00BBGGRR, as the stored colours are

struct GridPoint
{
    int x = 0;
    int y = 0;
};

struct GridSize
{
    int cx = 0;
    int cy = 0;
};

struct GridRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(GridPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const GridRect&) const = default;
};

// The system colours the cells fall back on. The widget replaces them with the
// desktop's palette; the model starts with the classic values.
struct GridSystemColours
{
    COLORREF window = 0xFFFFFF;
    COLORREF windowText = 0x000000;
    COLORREF highlight = 0xD77800;
    COLORREF highlightText = 0xFFFFFF;
    COLORREF buttonFace = 0xF0F0F0;
    COLORREF buttonShadow = 0xA0A0A0;
    COLORREF buttonHighlight = 0xFFFFFF;
};
GridSystemColours& GridSysColours();

// Results of the grid's operations.
constexpr int GRID_OK = 0;
constexpr int GRID_ERROR = 1;   // index out of range or value rejected
constexpr int GRID_ERROR2 = 2;  // refused by a hook or the data source, or the second failure named
constexpr int GRID_ERROR3 = 3;
constexpr int GRID_NOT_SUPPORTED = -1;  // a data source without that operation

// Parts of the control, as the hooks name them.
enum GridSection : int {
    GRID_SECTION_PANE = 1,
    GRID_SECTION_TOP_HEADING = 2,
    GRID_SECTION_SIDE_HEADING = 3,
    GRID_SECTION_CORNER_BUTTON = 4,
    GRID_SECTION_HSCROLL = 5,
    GRID_SECTION_VSCROLL = 6,
    GRID_SECTION_TAB_BAR = 7,
};

// Sources of the latest input, from which a move decides how to select.
enum GridEventSource : int {
    GRID_INPUT_KEYBOARD = 0,
    GRID_INPUT_LEFT_BUTTON = 1,
    GRID_INPUT_RIGHT_BUTTON = 2,
    GRID_INPUT_MOUSE_MOVE = 3,
    GRID_INPUT_SCROLL_BAR = 4,
};
// Mouse and key flags of an input event (the window system's values).
constexpr unsigned GRID_MK_LBUTTON = 0x1;
constexpr unsigned GRID_MK_RBUTTON = 0x2;
constexpr unsigned GRID_MK_SHIFT = 0x4;
constexpr unsigned GRID_MK_CONTROL = 0x8;

// Key codes the key hooks and the cell types receive (the window system's
// virtual-key values; letters and digits are their upper-case characters).
constexpr unsigned GRID_KEY_BACK = 0x08;
constexpr unsigned GRID_KEY_TAB = 0x09;
constexpr unsigned GRID_KEY_RETURN = 0x0D;
constexpr unsigned GRID_KEY_ESCAPE = 0x1B;
constexpr unsigned GRID_KEY_SPACE = 0x20;
constexpr unsigned GRID_KEY_PRIOR = 0x21;
constexpr unsigned GRID_KEY_NEXT = 0x22;
constexpr unsigned GRID_KEY_END = 0x23;
constexpr unsigned GRID_KEY_HOME = 0x24;
constexpr unsigned GRID_KEY_LEFT = 0x25;
constexpr unsigned GRID_KEY_UP = 0x26;
constexpr unsigned GRID_KEY_RIGHT = 0x27;
constexpr unsigned GRID_KEY_DOWN = 0x28;
constexpr unsigned GRID_KEY_DELETE = 0x2E;
constexpr unsigned GRID_KEY_F1 = 0x70;

// Button state passed to the click operations.
constexpr int GRID_BUTTON_UP = 0;
constexpr int GRID_BUTTON_DOWN = 1;

// The cell-type event a check box raises when it toggles.
constexpr int GRID_CHECKBOX_TOGGLED = 53;

// Control ids of the two in-place editors; an edit names the one in use.
constexpr int GRID_EDIT_ID = 123;
constexpr int GRID_MASK_EDIT_ID = 124;

}  // namespace kirva::desktop
