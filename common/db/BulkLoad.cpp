#include "common/db/BulkLoad.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <cwchar>
#include <cwctype>
#include <sys/stat.h>

namespace kvtdb {
namespace {

// "\t" and "\n" as the statement writes them; "\n" ends a row with CR LF.
std::u16string Terminator(const std::wstring& spelled, bool row)
{
    if (spelled == L"\\t")
        return u"\t";
    if (spelled == L"\\n")
        return row ? u"\r\n" : u"\n";
    if (spelled == L"\\r\\n")
        return u"\r\n";
    return kirva::WideToUtf16(spelled);
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads a UTF-16LE data file block by block and hands out its rows as UTF-8.
class CDataFileRows
{
public:
    CDataFileRows(const BulkInsert& load, DataFileReader read)
        : m_field(Terminator(load.fieldTerminator, false))
        , m_row(Terminator(load.rowTerminator, true))
        , m_read(std::move(read))
    {
        if (m_field.empty() || m_row.empty())
            throw CDbError(E_FAIL, L"BULK INSERT",
                L"Cannot bulk load because the file \"" + load.path + L"\" could not be opened.");
        while (m_units.empty() && !m_ended)
            fill();
        if (m_units.size() >= 1 && m_units[0] == u'\xFEFF')
            m_at = 1;
    }

    // The next row's fields; false when no row is left.
    bool next(DbTextRow& row)
    {
        m_text.clear();
        m_fields.clear();
        std::size_t end = m_at;
        const std::size_t longest = std::max(m_field.size(), m_row.size());
        for (;;) {
            if (end + longest > m_units.size() && !m_ended) {
                end -= m_at;  // fill() drops what was read before m_at
                fill();
                continue;
            }
            if (end >= m_units.size()) {
                if (m_fields.empty() && end == m_at)
                    return false;
                addField(end);
                m_at = end;
                break;
            }
            const char16_t unit = m_units[end];
            if (unit == m_row[0] && startsWith(end, m_row)) {
                addField(end);
                m_at = end + m_row.size();
                break;
            }
            if (unit == m_field[0] && startsWith(end, m_field)) {
                addField(end);
                m_at = end = end + m_field.size();
                continue;
            }
            ++end;
        }
        // The views are made once the row's text has stopped growing.
        row.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const auto [from, to] = m_fields[i];
            if (from == to)
                row[i].reset();
            else
                row[i] = std::string_view(m_text).substr(from, to - from);
        }
        return true;
    }

private:
    // The field from m_at to `end` as UTF-8: NULL when empty; padding NULs are dropped.
    void addField(std::size_t end)
    {
        const std::size_t from = m_text.size();
        std::u16string_view units = std::u16string_view(m_units).substr(m_at, end - m_at);
        std::u16string unpadded;
        if (units.find(u'\0') != std::u16string_view::npos) {
            std::remove_copy(units.begin(), units.end(), std::back_inserter(unpadded), u'\0');
            units = unpadded;
        }
        kirva::AppendUtf16AsUtf8(m_text, units);
        m_fields.emplace_back(from, m_text.size());
    }
    bool startsWith(std::size_t at, const std::u16string& t) const { return m_units.compare(at, t.size(), t) == 0; }
    void fill()
    {
        static_assert(std::endian::native == std::endian::little, "the data files are UTF-16LE");
        m_units.erase(0, m_at);
        m_at = 0;
        char buffer[1 << 16];
        const std::size_t n = m_read(buffer, sizeof buffer);
        if (n == 0)
            m_ended = true;
        m_pending.append(buffer, n);
        const std::size_t whole = m_pending.size() / 2;
        const std::size_t at = m_units.size();
        m_units.resize(at + whole);
        std::memcpy(m_units.data() + at, m_pending.data(), 2 * whole);
        m_pending.erase(0, 2 * whole);
    }

    std::u16string m_field;
    std::u16string m_row;
    DataFileReader m_read;
    std::u16string m_units;
    std::string m_pending;
    std::size_t m_at = 0;
    bool m_ended = false;
    // The current row: its fields' UTF-8 text, and where each field lies in it.
    std::string m_text;
    std::vector<std::pair<std::size_t, std::size_t>> m_fields;
};

}  // namespace

namespace {

// A small scanner over the statement text.
class CScanner
{
public:
    explicit CScanner(const std::wstring& text)
        : m_text(text)
    {}
    void blanks()
    {
        while (m_at < m_text.size() && std::iswspace(m_text[m_at]))
            ++m_at;
    }
    bool word(const wchar_t* expected)
    {
        blanks();
        const std::size_t n = std::wcslen(expected);
        if (!kirva::EqualsNoCase(std::wstring_view(m_text).substr(m_at, n), expected))
            return false;
        if (m_at + n < m_text.size() && (std::iswalnum(m_text[m_at + n]) || m_text[m_at + n] == L'_'))
            return false;
        m_at += n;
        return true;
    }
    bool symbol(wchar_t c)
    {
        blanks();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    bool name(std::wstring& out)
    {
        blanks();
        const std::size_t start = m_at;
        while (m_at < m_text.size() && (std::iswalnum(m_text[m_at]) || m_text[m_at] == L'_'))
            ++m_at;
        out = m_text.substr(start, m_at - start);
        return !out.empty();
    }
    // A quoted text ('' stands for one quote) or a number.
    bool value(std::wstring& out)
    {
        blanks();
        out.clear();
        if (m_at < m_text.size() && std::iswdigit(m_text[m_at]))
            return name(out);
        if (!symbol(L'\''))
            return false;
        for (; m_at < m_text.size(); ++m_at) {
            if (m_text[m_at] != L'\'')
                out += m_text[m_at];
            else if (m_at + 1 < m_text.size() && m_text[m_at + 1] == L'\'')
                out += m_text[++m_at];
            else {
                ++m_at;
                return true;
            }
        }
        return false;
    }
    bool atEnd()
    {
        symbol(L';');
        blanks();
        return m_at == m_text.size();
    }

private:
    const std::wstring& m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::optional<BulkInsert> ParseBulkInsert(const std::wstring& sql)
{
    CScanner scan(sql);
    BulkInsert load{{}, {}, L"\\t", L"\\n"};
    if (!scan.word(L"BULK") || !scan.word(L"INSERT") || !scan.name(load.table) || !scan.word(L"FROM") ||
        !scan.value(load.path) || !scan.word(L"WITH") || !scan.symbol(L'('))
        return std::nullopt;
    do {
        std::wstring option, value;
        if (!scan.name(option) || !scan.symbol(L'=') || !scan.value(value))
            return std::nullopt;
        if (kirva::EqualsNoCase(option, L"FIELDTERMINATOR"))
            load.fieldTerminator = value;
        else if (kirva::EqualsNoCase(option, L"ROWTERMINATOR"))
            load.rowTerminator = value;
        else if (kirva::EqualsNoCase(option, L"DATAFILETYPE") && !kirva::EqualsNoCase(value, L"widechar"))
            return std::nullopt;
    } while (scan.symbol(L','));
    if (!scan.symbol(L')') || !scan.atEnd())
        return std::nullopt;
    return load;
}

long long LoadDataFile(IDbDriver& driver, const BulkInsert& load)
{
    const std::string path = kirva::WideToUtf8(load.path);
    struct stat st
    {};
    std::unique_ptr<std::FILE, FileCloser> file;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        file.reset(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw CDbError(E_FAIL, L"BULK INSERT",
            L"Cannot bulk load because the file \"" + load.path + L"\" could not be opened.");
    CDataFileRows rows(load, [&file](char* buffer, std::size_t size) { return std::fread(buffer, 1, size, file.get()); });
    return driver.bulkLoadText(load.table, [&](DbTextRow& row) { return rows.next(row); });
}

long long LoadDataStream(IDbDriver& driver, const std::wstring& table, const DataFileReader& read)
{
    CDataFileRows rows(BulkInsert{table, {}, L"\\t", L"\\n"}, read);
    return driver.bulkLoadText(table, [&](DbTextRow& row) { return rows.next(row); });
}

}  // namespace kvtdb
