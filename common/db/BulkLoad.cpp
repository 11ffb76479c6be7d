#include "common/db/BulkLoad.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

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

// Rows decoded from a data file: the fields' UTF-8 text and where each field
// lies in it (an empty field, from == to, is NULL), and where each row ends
// among the fields.
struct DecodedRows
{
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::vector<std::size_t> rowEnds;

    void clear()
    {
        text.clear();
        fields.clear();
        rowEnds.clear();
    }
};

// Reads a UTF-16LE data file block by block and decodes its rows to UTF-8.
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

    // Appends the next row to `into`; false when no row is left.
    bool next(DecodedRows& into)
    {
        const std::size_t firstField = into.fields.size();
        std::size_t end = m_at;
        const std::size_t longest = std::max(m_field.size(), m_row.size());
        for (;;) {
            end = nextCandidate(end);
            if (end + longest > m_units.size() && !m_ended) {
                end -= m_at;  // fill() drops what was read before m_at
                fill();
                continue;
            }
            if (end >= m_units.size()) {
                if (into.fields.size() == firstField && end == m_at)
                    return false;
                addField(end, into);
                m_at = end;
                break;
            }
            const char16_t unit = m_units[end];
            if (unit == m_row[0] && startsWith(end, m_row)) {
                addField(end, into);
                m_at = end + m_row.size();
                break;
            }
            if (unit == m_field[0] && startsWith(end, m_field)) {
                addField(end, into);
                m_at = end = end + m_field.size();
                continue;
            }
            ++end;
        }
        into.rowEnds.push_back(into.fields.size());
        return true;
    }

private:
    // The place of the first unit from `at` on that may begin a terminator
    // (the size when none does). Most of a row's units are no terminator's:
    // they are passed four at a time.
    std::size_t nextCandidate(std::size_t at) const
    {
        constexpr std::uint64_t kOnes = 0x0001000100010001ULL;
        constexpr std::uint64_t kHighs = 0x8000800080008000ULL;
        const std::uint64_t row = kOnes * m_row[0];
        const std::uint64_t field = kOnes * m_field[0];
        const char16_t* units = m_units.data();
        const std::size_t size = m_units.size();
        for (; at + 4 <= size; at += 4) {
            std::uint64_t word = 0;
            std::memcpy(&word, units + at, sizeof word);
            // A lane of zero in word ^ row or word ^ field is a unit of that value.
            const std::uint64_t a = word ^ row;
            const std::uint64_t b = word ^ field;
            if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs)
                break;
        }
        while (at < size && units[at] != m_row[0] && units[at] != m_field[0])
            ++at;
        return at;
    }
    // The field from m_at to `end` as UTF-8; padding NULs are dropped.
    void addField(std::size_t end, DecodedRows& into)
    {
        const std::size_t from = into.text.size();
        std::u16string_view units = std::u16string_view(m_units).substr(m_at, end - m_at);
        // Nearly every field is ASCII without padding: a byte a unit, in
        // loops without a branch a unit.
        bool plain = true;
        for (const char16_t unit : units)
            plain &= static_cast<unsigned>(unit) - 1u < 0x7Fu;
        if (plain) {
            into.text.resize(from + units.size());
            char* out = into.text.data() + from;
            for (std::size_t i = 0; i < units.size(); ++i)
                out[i] = static_cast<char>(units[i]);
            into.fields.emplace_back(from, into.text.size());
            return;
        }
        std::u16string unpadded;
        if (units.find(u'\0') != std::u16string_view::npos) {
            std::remove_copy(units.begin(), units.end(), std::back_inserter(unpadded), u'\0');
            units = unpadded;
        }
        kirva::AppendUtf16AsUtf8(into.text, units);
        into.fields.emplace_back(from, into.text.size());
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
};

// Decodes the rows of a data file on a thread of its own, a few batches ahead
// of the driver, so that the driver's inserts and the decoding go side by
// side. The rows come out as they are in the file; a failure of the decoding
// is raised where the rows are taken.
class CRowsAhead
{
public:
    explicit CRowsAhead(CDataFileRows& rows)
        : m_decoder([this, &rows] { decode(rows); })
    {}
    ~CRowsAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStopped = true;
        }
        m_changed.notify_all();
        m_decoder.join();
    }
    CRowsAhead(const CRowsAhead&) = delete;
    CRowsAhead& operator=(const CRowsAhead&) = delete;

    // The next row's fields (views valid until the next call); false when
    // no row is left.
    bool next(DbTextRow& row)
    {
        if (m_nRow == m_current.rowEnds.size() && !take())
            return false;
        const std::size_t from = m_nRow ? m_current.rowEnds[m_nRow - 1] : 0;
        const std::size_t to = m_current.rowEnds[m_nRow++];
        row.resize(to - from);
        const std::string_view text = m_current.text;
        for (std::size_t i = from; i < to; ++i) {
            const auto [begin, end] = m_current.fields[i];
            if (begin == end)
                row[i - from].reset();
            else
                row[i - from] = text.substr(begin, end - begin);
        }
        return true;
    }

private:
    static constexpr std::size_t kBatchRows = 512;
    static constexpr std::size_t kBatchesAhead = 4;

    // Gives the read batch back and waits for the next; false at the end.
    bool take()
    {
        std::unique_lock lock(m_mutex);
        m_spare.push_back(std::move(m_current));
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_bEnded; });
        if (m_ready.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return false;
        }
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        m_nRow = 0;
        return true;
    }
    void decode(CDataFileRows& rows)
    {
        try {
            for (bool more = true; more;) {
                DecodedRows batch;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] { return m_ready.size() < kBatchesAhead || m_bStopped; });
                    if (m_bStopped)
                        return;
                    if (!m_spare.empty()) {
                        batch = std::move(m_spare.back());
                        m_spare.pop_back();
                    }
                }
                batch.clear();
                while (batch.rowEnds.size() < kBatchRows && (more = rows.next(batch))) {
                }
                if (batch.rowEnds.empty())
                    continue;
                std::lock_guard lock(m_mutex);
                m_ready.push_back(std::move(batch));
                m_changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_bEnded = true;
        m_changed.notify_all();
    }

    // The consumer's.
    DecodedRows m_current;
    std::size_t m_nRow = 0;
    // Shared.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<DecodedRows> m_ready;
    std::vector<DecodedRows> m_spare;
    std::exception_ptr m_error;
    bool m_bEnded = false;
    bool m_bStopped = false;
    std::thread m_decoder;  // last: it starts once the rest is made
};

// Loads the rows into the table, decoded ahead of the driver.
long long LoadRows(IDbDriver& driver, const std::wstring& table, CDataFileRows& rows)
{
    CRowsAhead ahead(rows);
    return driver.bulkLoadText(table, [&ahead](DbTextRow& row) { return ahead.next(row); });
}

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
    return LoadRows(driver, load.table, rows);
}

long long LoadDataStream(IDbDriver& driver, const std::wstring& table, const DataFileReader& read)
{
    CDataFileRows rows(BulkInsert{table, {}, L"\\t", L"\\n"}, read);
    return LoadRows(driver, table, rows);
}

}  // namespace kvtdb
