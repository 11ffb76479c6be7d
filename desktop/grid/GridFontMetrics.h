// Fonts, bitmaps and pens as the grid's model knows them, and the port through
// which it measures text. The widget gives the real metrics; tests give exact ones.
#pragma once

#include "desktop/grid/GridTypes.h"

#include <string>
#include <string_view>

namespace kirva::desktop {

// The fields of a logical font.
struct GridFontDescription
{
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 0;
    int italic = 0;
    int underline = 0;
    int strikeOut = 0;
    int charSet = 0;
    int outPrecision = 0;
    int clipPrecision = 0;
    int quality = 0;
    int pitchAndFamily = 0;
    std::wstring faceName;  // fewer than 32 characters
};

struct GridFont
{
    GridFontDescription description;
    int references = 1;  // how many times the grid was asked for it
};

struct GridBitmap
{
    int width = 0;
    int height = 0;
};

struct GridPen
{
    COLORREF colour = 0;
    int width = 1;
};

class GridFontMetrics
{
public:
    virtual ~GridFontMetrics() = default;
    // Width and height of one line of text; a null font is the control's own.
    virtual GridSize TextExtent(const GridFont* font, std::wstring_view text) const = 0;
};

// A fixed-pitch stand-in: every character as wide, every line as high.
class GridFixedPitchMetrics : public GridFontMetrics
{
public:
    GridFixedPitchMetrics(int characterWidth = 7, int lineHeight = 16)
        : m_characterWidth(characterWidth), m_lineHeight(lineHeight)
    {
    }
    GridSize TextExtent(const GridFont* font, std::wstring_view text) const override;

private:
    int m_characterWidth;
    int m_lineHeight;
};

}  // namespace kirva::desktop
