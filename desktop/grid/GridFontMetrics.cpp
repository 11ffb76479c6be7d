#include "desktop/grid/GridFontMetrics.h"

#include <cstdlib>

namespace kirva::desktop {

GridSize GridFixedPitchMetrics::TextExtent(const GridFont* font, std::wstring_view text) const
{
    const int height = font && font->description.height != 0 ? std::abs(font->description.height) : m_lineHeight;
    const int width = font && font->description.width > 0 ? font->description.width : m_characterWidth;
    return GridSize{static_cast<int>(text.size()) * width, height};
}

}  // namespace kirva::desktop
