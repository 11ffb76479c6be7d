#include "desktop/grid/GridCell.h"

#include "platform/core/Format.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <new>

namespace kirva::desktop {

GridSystemColours& GridSysColours()
{
    static GridSystemColours colours;
    return colours;
}

namespace {

// Numbers are stored and read as text in the C locale, whatever the desktop's
// locale says, so "1.5" stays "1.5" in every language.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

class ScopedCLocale
{
public:
    ScopedCLocale() : m_old(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~ScopedCLocale()
    {
        if (m_old)
            uselocale(m_old);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_old;
};

}  // namespace

const std::wstring& GridCell::EmptyText()
{
    static const std::wstring empty;
    return empty;
}

struct GridCell::Rare
{
    std::wstring mask;
    std::wstring label;
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    COLORREF hTextColour = 0;
    COLORREF hBackColour = 0;
    const GridPen* pen = nullptr;
    const GridBitmap* bitmap = nullptr;
    std::vector<unsigned char> extra;
    GridCellFormat* format = nullptr;
    const GridCell* style = nullptr;
};

GridCell::GridCell() = default;
GridCell::~GridCell() = default;
GridCell::GridCell(GridCell&&) noexcept = default;
GridCell& GridCell::operator=(GridCell&&) noexcept = default;

GridCell::GridCell(const GridCell& other) { CopyInfoFrom(other); }

GridCell& GridCell::operator=(const GridCell& other)
{
    if (this != &other)
        CopyInfoFrom(other);
    return *this;
}

GridCell::Rare& GridCell::rare()
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

void GridCell::ClearAll()
{
    m_bits = 0;
    m_text.clear();
    m_dataType = GRID_DATATYPE_TEXT;
    m_alignment = 0;
    m_border = 0;
    m_param = -1;
    m_cellType = -1;
    m_cellTypeEx = -1;
    m_readOnly = 0;
    m_decimals = 0;
    m_joinOrigin = m_joinColumn = m_joinRow = -1;
    m_extraLength = -1;
    m_font = nullptr;
    m_rare.reset();
}

void GridCell::CopyInfoFrom(const GridCell& s)
{
    if (this == &s)
        return;
    m_bits = s.m_bits;
    m_text = s.m_text;
    m_dataType = s.m_dataType;
    m_alignment = s.m_alignment;
    m_border = s.m_border;
    m_param = s.m_param;
    m_cellType = s.m_cellType;
    m_cellTypeEx = s.m_cellTypeEx;
    m_readOnly = s.m_readOnly;
    m_decimals = s.m_decimals;
    m_joinOrigin = s.m_joinOrigin;
    m_joinColumn = s.m_joinColumn;
    m_joinRow = s.m_joinRow;
    m_extraLength = s.m_extraLength;
    m_font = s.m_font;
    if (!s.m_rare) {
        m_rare.reset();
        return;
    }
    try {
        m_rare = std::make_unique<Rare>(*s.m_rare);
    } catch (const std::bad_alloc&) {
        // The extra block is the one large property: without memory the cell has none.
        m_rare.reset();
        m_bits &= ~(GRID_CELL_EXTRAMEMORY | GRID_CELL_MASK | GRID_CELL_LABEL | GRID_CELL_TEXTCOLOUR |
                    GRID_CELL_BACKCOLOUR | GRID_CELL_HTEXTCOLOUR | GRID_CELL_HBACKCOLOUR | GRID_CELL_BORDER |
                    GRID_CELL_BITMAP | GRID_CELL_FORMAT | GRID_CELL_STYLE);
        m_extraLength = -1;
    }
}

void GridCell::AddInfoFrom(const GridCell& s)
{
    if (this == &s)
        return;
    const std::uint32_t b = s.m_bits;
    if (b & GRID_CELL_TEXT)
        m_text = s.m_text;
    if (b & GRID_CELL_MASK)
        rare().mask = s.m_rare->mask;
    if (b & GRID_CELL_LABEL)
        rare().label = s.m_rare->label;
    if (b & GRID_CELL_DATATYPE)
        m_dataType = s.m_dataType;
    if (b & GRID_CELL_PARAM)
        m_param = s.m_param;
    if (b & GRID_CELL_CELLTYPE)
        m_cellType = s.m_cellType;
    if (b & GRID_CELL_CELLTYPEEX)
        m_cellTypeEx = s.m_cellTypeEx;
    if (b & GRID_CELL_TEXTCOLOUR)
        rare().textColour = s.m_rare->textColour;
    if (b & GRID_CELL_BACKCOLOUR)
        rare().backColour = s.m_rare->backColour;
    if (b & GRID_CELL_HTEXTCOLOUR)
        rare().hTextColour = s.m_rare->hTextColour;
    if (b & GRID_CELL_HBACKCOLOUR)
        rare().hBackColour = s.m_rare->hBackColour;
    if (b & GRID_CELL_BORDERSTYLE)
        m_border = s.m_border;
    if (b & GRID_CELL_BORDER)
        rare().pen = s.m_rare->pen;
    if (b & GRID_CELL_FONT)
        m_font = s.m_font;
    if (b & GRID_CELL_BITMAP)
        rare().bitmap = s.m_rare->bitmap;
    if (b & GRID_CELL_ALIGNMENT)
        m_alignment = s.m_alignment;
    std::uint32_t added = b;
    if (b & GRID_CELL_EXTRAMEMORY) {
        try {
            rare().extra = s.m_rare->extra;
            m_extraLength = s.m_extraLength;
        } catch (const std::bad_alloc&) {
            // Without memory the cell has no block.
            if (m_rare)
                m_rare->extra.clear();
            m_extraLength = -1;
            m_bits &= ~GRID_CELL_EXTRAMEMORY;
            added &= ~GRID_CELL_EXTRAMEMORY;
        }
    }
    if (b & GRID_CELL_JOIN) {
        m_joinOrigin = s.m_joinOrigin;
        m_joinColumn = s.m_joinColumn;
        m_joinRow = s.m_joinRow;
    }
    if (b & GRID_CELL_FORMAT)
        rare().format = s.m_rare->format;
    if (b & GRID_CELL_STYLE)
        rare().style = s.m_rare->style;
    if (b & GRID_CELL_READONLY)
        m_readOnly = s.m_readOnly;
    if (b & GRID_CELL_NUMBERDEC)
        m_decimals = s.m_decimals;
    m_bits |= added;
}

void GridCell::SetText(std::wstring text)
{
    m_text = std::move(text);
    m_dataType = GRID_DATATYPE_TEXT;
    m_bits |= GRID_CELL_TEXT | GRID_CELL_DATATYPE;
}


void GridCell::SetNumber(double number)
{
    std::wstring text;
    {
        ScopedCLocale c;
        if (IsPropertySet(GRID_CELL_NUMBERDEC) && m_decimals >= 0) {
            const std::wstring format = kirva::fmt::Wide(L"%%1.%dlf", m_decimals);
            text = kirva::fmt::Wide(format.c_str(), number);
        } else {
            text = kirva::fmt::Wide(L"%lf", number);
        }
    }
    m_text = std::move(text);
    m_dataType = GRID_DATATYPE_NUMBER;
    m_bits |= GRID_CELL_TEXT | GRID_CELL_DATATYPE;
}

double GridCell::GetNumber() const
{
    if (!IsPropertySet(GRID_CELL_TEXT) || m_text.empty())
        return 0;
    const locale_t c = CLocale();
    return c ? wcstod_l(m_text.c_str(), nullptr, c) : std::wcstod(m_text.c_str(), nullptr);
}

void GridCell::SetNumberDecimals(int places)
{
    m_decimals = places;
    m_bits |= GRID_CELL_NUMBERDEC;
}
int GridCell::GetNumberDecimals() const { return IsPropertySet(GRID_CELL_NUMBERDEC) ? m_decimals : 0; }

void GridCell::SetMask(std::wstring mask)
{
    rare().mask = std::move(mask);
    m_bits |= GRID_CELL_MASK;
}
const std::wstring& GridCell::GetMask() const { return IsPropertySet(GRID_CELL_MASK) ? m_rare->mask : EmptyText(); }

void GridCell::SetLabel(std::wstring label)
{
    rare().label = std::move(label);
    m_bits |= GRID_CELL_LABEL;
}
const std::wstring& GridCell::GetLabel() const { return IsPropertySet(GRID_CELL_LABEL) ? m_rare->label : EmptyText(); }

void GridCell::SetDataType(short type)
{
    m_dataType = type;
    m_bits |= GRID_CELL_DATATYPE;
}

void GridCell::SetParam(long value)
{
    m_param = static_cast<std::int32_t>(value);
    m_bits |= GRID_CELL_PARAM;
}

void GridCell::SetCellType(int index)
{
    m_cellType = index;
    m_bits |= GRID_CELL_CELLTYPE;
}
int GridCell::GetCellType() const { return IsPropertySet(GRID_CELL_CELLTYPE) ? m_cellType : 0; }

void GridCell::SetCellTypeEx(long style)
{
    m_cellTypeEx = static_cast<std::int32_t>(style);
    m_bits |= GRID_CELL_CELLTYPEEX;
}
long GridCell::GetCellTypeEx() const { return IsPropertySet(GRID_CELL_CELLTYPEEX) ? m_cellTypeEx : 0; }

void GridCell::SetTextColour(COLORREF c)
{
    rare().textColour = c;
    m_bits |= GRID_CELL_TEXTCOLOUR;
}
COLORREF GridCell::GetTextColour() const
{
    return IsPropertySet(GRID_CELL_TEXTCOLOUR) ? m_rare->textColour : GridSysColours().windowText;
}
void GridCell::SetBackColour(COLORREF c)
{
    rare().backColour = c;
    m_bits |= GRID_CELL_BACKCOLOUR;
}
COLORREF GridCell::GetBackColour() const
{
    return IsPropertySet(GRID_CELL_BACKCOLOUR) ? m_rare->backColour : GridSysColours().window;
}
void GridCell::SetHTextColour(COLORREF c)
{
    rare().hTextColour = c;
    m_bits |= GRID_CELL_HTEXTCOLOUR;
}
COLORREF GridCell::GetHTextColour() const
{
    return IsPropertySet(GRID_CELL_HTEXTCOLOUR) ? m_rare->hTextColour : GridSysColours().highlightText;
}
void GridCell::SetHBackColour(COLORREF c)
{
    rare().hBackColour = c;
    m_bits |= GRID_CELL_HBACKCOLOUR;
}
COLORREF GridCell::GetHBackColour() const
{
    return IsPropertySet(GRID_CELL_HBACKCOLOUR) ? m_rare->hBackColour : GridSysColours().highlight;
}

void GridCell::SetBorder(short style)
{
    m_border = style;
    m_bits |= GRID_CELL_BORDERSTYLE;
}
short GridCell::GetBorder() const { return IsPropertySet(GRID_CELL_BORDERSTYLE) ? m_border : 0; }

void GridCell::SetBorderColour(const GridPen* pen)
{
    rare().pen = pen;
    m_bits |= GRID_CELL_BORDER;
}
const GridPen* GridCell::GetBorderColour() const { return IsPropertySet(GRID_CELL_BORDER) ? m_rare->pen : nullptr; }

void GridCell::SetFont(const GridFont* font)
{
    m_font = font;
    m_bits |= GRID_CELL_FONT;
}
const GridFont* GridCell::GetFont() const { return IsPropertySet(GRID_CELL_FONT) ? m_font : nullptr; }

void GridCell::SetBitmap(const GridBitmap* bitmap)
{
    if (!bitmap) {
        m_bits &= ~GRID_CELL_BITMAP;
        if (m_rare)
            m_rare->bitmap = nullptr;
        return;
    }
    rare().bitmap = bitmap;
    m_bits |= GRID_CELL_BITMAP;
}
const GridBitmap* GridCell::GetBitmap() const { return IsPropertySet(GRID_CELL_BITMAP) ? m_rare->bitmap : nullptr; }

void GridCell::SetAlignment(short alignment)
{
    m_alignment = alignment;
    m_bits |= GRID_CELL_ALIGNMENT;
}
short GridCell::GetAlignment() const { return IsPropertySet(GRID_CELL_ALIGNMENT) ? m_alignment : 0; }

void GridCell::SetExtraMemory(const void* data, int length)
{
    if (length < 0)
        length = 0;
    try {
        auto& block = rare().extra;
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (bytes)
            block.assign(bytes, bytes + length);
        else
            block.assign(static_cast<std::size_t>(length), 0);
        m_extraLength = length;
        m_bits |= GRID_CELL_EXTRAMEMORY;
    } catch (const std::bad_alloc&) {
        if (m_rare)
            m_rare->extra.clear();
        m_extraLength = -1;
        m_bits &= ~GRID_CELL_EXTRAMEMORY;
    }
}
const unsigned char* GridCell::GetExtraMemory() const
{
    return IsPropertySet(GRID_CELL_EXTRAMEMORY) && !m_rare->extra.empty() ? m_rare->extra.data() : nullptr;
}

void GridCell::SetJoinInfo(int origin, int columnOffset, int rowOffset)
{
    m_joinOrigin = origin;
    m_joinColumn = columnOffset;
    m_joinRow = rowOffset;
    m_bits |= GRID_CELL_JOIN;
}

bool GridCell::GetJoinInfo(int& origin, int& columnOffset, int& rowOffset) const
{
    if (!IsPropertySet(GRID_CELL_JOIN)) {
        origin = 0;
        columnOffset = rowOffset = 0;
        return false;
    }
    origin = m_joinOrigin;
    columnOffset = m_joinColumn;
    rowOffset = m_joinRow;
    return true;
}

void GridCell::SetFormatClass(GridCellFormat* format)
{
    rare().format = format;
    m_bits |= GRID_CELL_FORMAT;
}
GridCellFormat* GridCell::GetFormatClass() const { return IsPropertySet(GRID_CELL_FORMAT) ? m_rare->format : nullptr; }

void GridCell::SetCellStyle(const GridCell* style)
{
    rare().style = style;
    m_bits |= GRID_CELL_STYLE;
}
const GridCell* GridCell::GetCellStyle() const { return IsPropertySet(GRID_CELL_STYLE) ? m_rare->style : nullptr; }

void GridCell::SetReadOnly(long readOnly)
{
    m_readOnly = static_cast<std::int32_t>(readOnly);
    m_bits |= GRID_CELL_READONLY;
}
long GridCell::GetReadOnly() const { return IsPropertySet(GRID_CELL_READONLY) ? m_readOnly : 0; }

}  // namespace kirva::desktop
