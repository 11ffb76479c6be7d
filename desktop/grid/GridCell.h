// GridCell: one cell's property set. A bit tells which properties are set;
// reading one that is not set gives its default.
#pragma once

#include "desktop/grid/GridTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

class GridCell;
struct GridFont;
struct GridBitmap;
struct GridPen;

// Property bits.
constexpr std::uint32_t GRID_CELL_TEXT = 0x1;
constexpr std::uint32_t GRID_CELL_MASK = 0x2;
constexpr std::uint32_t GRID_CELL_LABEL = 0x4;
constexpr std::uint32_t GRID_CELL_DATATYPE = 0x8;
constexpr std::uint32_t GRID_CELL_PARAM = 0x10;
constexpr std::uint32_t GRID_CELL_CELLTYPE = 0x20;
constexpr std::uint32_t GRID_CELL_CELLTYPEEX = 0x40;
constexpr std::uint32_t GRID_CELL_TEXTCOLOUR = 0x80;
constexpr std::uint32_t GRID_CELL_BACKCOLOUR = 0x100;
constexpr std::uint32_t GRID_CELL_HTEXTCOLOUR = 0x200;
constexpr std::uint32_t GRID_CELL_HBACKCOLOUR = 0x400;
constexpr std::uint32_t GRID_CELL_BORDERSTYLE = 0x800;
constexpr std::uint32_t GRID_CELL_BORDER = 0x1000;
constexpr std::uint32_t GRID_CELL_FONT = 0x2000;
constexpr std::uint32_t GRID_CELL_BITMAP = 0x4000;
constexpr std::uint32_t GRID_CELL_ALIGNMENT = 0x8000;
constexpr std::uint32_t GRID_CELL_EXTRAMEMORY = 0x10000;
constexpr std::uint32_t GRID_CELL_JOIN = 0x20000;
constexpr std::uint32_t GRID_CELL_FORMAT = 0x200000;
constexpr std::uint32_t GRID_CELL_STYLE = 0x800000;
constexpr std::uint32_t GRID_CELL_READONLY = 0x1000000;
constexpr std::uint32_t GRID_CELL_NUMBERDEC = 0x2000000;

// Data types.
constexpr short GRID_DATATYPE_TEXT = 1;
constexpr short GRID_DATATYPE_NUMBER = 2;

// Alignment word.
constexpr short GRID_ALIGN_LEFT = 1;
constexpr short GRID_ALIGN_RIGHT = 2;
constexpr short GRID_ALIGN_CENTER = 4;
constexpr short GRID_ALIGN_TOP = 8;
constexpr short GRID_ALIGN_BOTTOM = 0x10;
constexpr short GRID_ALIGN_VCENTER = 0x20;

// Border style word.
constexpr short GRID_BORDER_THIN_LEFT = 1;
constexpr short GRID_BORDER_THIN_TOP = 2;
constexpr short GRID_BORDER_THIN_RIGHT = 4;
constexpr short GRID_BORDER_THIN_BOTTOM = 8;
constexpr short GRID_BORDER_SUNKEN = 0x1000;
constexpr short GRID_BORDER_RAISED = 0x2000;

// The one operation a format object has: applied to the cell after every read.
class GridCellFormat
{
public:
    virtual ~GridCellFormat() = default;
    virtual void ApplyFormat(GridCell& cell) = 0;
};

class GridCell
{
public:
    GridCell();
    GridCell(const GridCell& other);
    GridCell& operator=(const GridCell& other);
    GridCell(GridCell&&) noexcept;
    GridCell& operator=(GridCell&&) noexcept;
    ~GridCell();

    // Nothing set: text and label empty; user value, cell type, style, join
    // offsets and extra-memory length -1; the extra memory freed.
    void ClearAll();
    // Replacing copy: afterwards the cell has exactly the other's properties.
    void CopyInfoFrom(const GridCell& source);
    // Adding copy: the other's set properties overwrite, the rest stay.
    void AddInfoFrom(const GridCell& source);

    std::uint32_t GetPropertyFlags() const { return m_bits; }
    bool IsPropertySet(std::uint32_t bit) const { return (m_bits & bit) != 0; }
    void ClearProperty(std::uint32_t bit) { m_bits &= ~bit; }

    // Text: sets the text and data type 1.
    void SetText(std::wstring text);
    const std::wstring& GetText() const { return IsPropertySet(GRID_CELL_TEXT) ? m_text : EmptyText(); }
    int GetTextLength() const { return IsPropertySet(GRID_CELL_TEXT) ? static_cast<int>(m_text.size()) : 0; }
    // Number: stored as text ("%lf", or n places when decimal places are set)
    // in the C locale, with data type 2.
    void SetNumber(double number);
    double GetNumber() const;
    void SetNumberDecimals(int places);
    int GetNumberDecimals() const;

    void SetMask(std::wstring mask);
    const std::wstring& GetMask() const;
    void SetLabel(std::wstring label);
    const std::wstring& GetLabel() const;
    void SetDataType(short type);
    short GetDataType() const { return IsPropertySet(GRID_CELL_DATATYPE) ? m_dataType : GRID_DATATYPE_TEXT; }
    // The user value, the cell-type style and read-only are 32-bit values.
    void SetParam(long value);
    long GetParam() const { return IsPropertySet(GRID_CELL_PARAM) ? m_param : -1; }
    void SetCellType(int index);
    int GetCellType() const;
    void SetCellTypeEx(long style);
    long GetCellTypeEx() const;
    void SetTextColour(COLORREF c);
    COLORREF GetTextColour() const;
    void SetBackColour(COLORREF c);
    COLORREF GetBackColour() const;
    void SetHTextColour(COLORREF c);
    COLORREF GetHTextColour() const;
    void SetHBackColour(COLORREF c);
    COLORREF GetHBackColour() const;
    void SetBorder(short style);
    short GetBorder() const;
    void SetBorderColour(const GridPen* pen);
    const GridPen* GetBorderColour() const;
    void SetFont(const GridFont* font);
    const GridFont* GetFont() const;
    // None clears the bitmap bit.
    void SetBitmap(const GridBitmap* bitmap);
    const GridBitmap* GetBitmap() const;
    void SetAlignment(short alignment);
    short GetAlignment() const;
    // A copy of the bytes, owned by the cell.
    void SetExtraMemory(const void* data, int length);
    const unsigned char* GetExtraMemory() const;
    int GetExtraMemoryLength() const { return m_extraLength; }
    // Join record: origin flag, column offset, row offset.
    void SetJoinInfo(int origin, int columnOffset, int rowOffset);
    bool GetJoinInfo(int& origin, int& columnOffset, int& rowOffset) const;
    void SetFormatClass(GridCellFormat* format);
    GridCellFormat* GetFormatClass() const;
    // The style cell is not owned; its set properties are added after a read.
    void SetCellStyle(const GridCell* style);
    const GridCell* GetCellStyle() const;
    void SetReadOnly(long readOnly);
    long GetReadOnly() const;

private:
    static const std::wstring& EmptyText();
    struct Rare;  // seldom-set properties, made on first use
    Rare& rare();

    std::wstring m_text;
    const GridFont* m_font = nullptr;
    std::unique_ptr<Rare> m_rare;
    std::uint32_t m_bits = 0;
    std::int32_t m_param = -1;
    std::int32_t m_cellType = -1;
    std::int32_t m_cellTypeEx = -1;
    std::int32_t m_readOnly = 0;
    std::int32_t m_decimals = 0;
    std::int32_t m_joinOrigin = -1;
    std::int32_t m_joinColumn = -1;
    std::int32_t m_joinRow = -1;
    std::int32_t m_extraLength = -1;
    short m_dataType = GRID_DATATYPE_TEXT;
    short m_alignment = 0;
    short m_border = 0;
};

}  // namespace kirva::desktop
