// CBcpRows: rows of one scan data file as their UTF-16 text, built apart from
// the file so that several threads can turn records into rows; the rows'
// running numbers are filled in when the rows are written, in the order of
// the records.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CBinaryFile;

class CBcpRows
{
public:
    void clear();
    bool empty() const { return m_nRows == 0; }

    // A row starts: it takes the next running number, even when it stays
    // without text.
    void beginRow();
    // The current row's running number.
    void rowNumber();
    // Drops the current row with its text and its number.
    void dropRow();
    void endRow() { m_text.append(u"\r\n"); }

    void text(std::wstring_view text);
    // A field's text made safe for the file: a tab becomes a blank and a CR LF
    // pair a CR (MakeBcpSafe).
    void field(std::wstring_view text);
    void number(long value);
    void tab() { m_text.push_back(u'\t'); }
    // The length of the text so far (in UTF-16 units).
    std::size_t size() const { return m_text.size(); }

    // Appends the rows to `out`, their numbers running on from rowCounter,
    // which then counts every row begun.
    void appendTo(std::u16string& out, LONG& rowCounter) const;
    // The same into the file.
    bool writeTo(CBinaryFile& file, LONG& rowCounter) const;
    // The same for rows that carry no running number.
    bool writeTo(CBinaryFile& file) const
    {
        LONG unused = 0;
        return writeTo(file, unused);
    }

private:
    struct Number
    {
        std::size_t at;   // where in the text
        LONG row;         // the row's place in these rows
    };
    std::u16string m_text;
    std::vector<Number> m_numbers;
    LONG m_nRows = 0;
    std::size_t m_nRowStart = 0;
};
