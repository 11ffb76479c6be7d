#include "common/db/BulkLoad.h"

#include "platform/core/StdStr.h"
#include "platform/core/TextConv.h"

#include <cstdio>
#include <memory>
#include <regex>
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

// Reads a UTF-16LE data file block by block and hands out its rows.
class CDataFileRows
{
public:
    CDataFileRows(const BulkInsert& load)
        : m_field(Terminator(load.fieldTerminator, false)), m_row(Terminator(load.rowTerminator, true))
    {
        const std::string path = kirva::WideToUtf8(load.path);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            m_file.reset(std::fopen(path.c_str(), "rb"));
        if (!m_file || m_field.empty() || m_row.empty())
            throw CDbError(E_FAIL, L"BULK INSERT", L"Cannot bulk load because the file \"" + load.path +
                                                     L"\" could not be opened.");
        fill();
        if (m_units.size() >= 1 && m_units[0] == u'\xFEFF')
            m_at = 1;
    }

    bool next(std::vector<DbValue>& row)
    {
        row.clear();
        std::u16string field;
        bool any = false;
        for (;;)
            {
            if (m_at + std::max(m_field.size(), m_row.size()) > m_units.size() && !m_ended)
                fill();
            if (m_at >= m_units.size())
                {
                if (any || !field.empty())
                    row.push_back(Value(field));
                return any || !field.empty();
            }
            any = true;
            if (startsWith(m_row))
                {
                m_at += m_row.size();
                row.push_back(Value(field));
                return true;
            }
            if (startsWith(m_field))
                {
                m_at += m_field.size();
                row.push_back(Value(field));
                field.clear();
                continue;
            }
            const char16_t c = m_units[m_at++];
            if (c != u'\0')  // padding of fixed-width fields
                field += c;
        }
    }

private:
    static DbValue Value(const std::u16string& field)
    {
        if (field.empty())
            return std::monostate{};
        return kirva::Utf16ToWide(field);
    }
    bool startsWith(const std::u16string& t) const
    {
        return m_units.compare(m_at, t.size(), t) == 0;
    }
    void fill()
    {
        m_units.erase(0, m_at);
        m_at = 0;
        char buffer[1 << 16];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file.get());
        if (n < sizeof buffer)
            m_ended = true;
        m_pending.append(buffer, n);
        const std::size_t whole = m_pending.size() / 2 * 2;
        for (std::size_t i = 0; i < whole; i += 2)
            m_units += static_cast<char16_t>(static_cast<unsigned char>(m_pending[i]) |
                                             (static_cast<unsigned char>(m_pending[i + 1]) << 8));
        m_pending.erase(0, whole);
    }

    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::u16string m_field;
    std::u16string m_row;
    std::u16string m_units;
    std::string m_pending;
    std::size_t m_at = 0;
    bool m_ended = false;
};

}  // namespace

std::optional<BulkInsert> ParseBulkInsert(const std::wstring& sql)
{
    static const std::wregex pattern(
        LR"(^\s*BULK\s+INSERT\s+([A-Za-z_][A-Za-z0-9_]*)\s+FROM\s+'((?:[^']|'')*)'\s*WITH\s*\((.*)\)\s*;?\s*$)",
        std::regex::icase);
    static const std::wregex option(LR"(\s*([A-Za-z_]+)\s*=\s*(?:'((?:[^']|'')*)'|([0-9]+))\s*)");
    std::wsmatch m;
    if (!std::regex_match(sql, m, pattern))
        return std::nullopt;
    BulkInsert load;
    load.table = m[1];
    load.path = m[2];
    for (std::size_t at = 0; (at = load.path.find(L"''", at)) != std::wstring::npos; ++at)
        load.path.erase(at, 1);
    load.fieldTerminator = L"\\t";
    load.rowTerminator = L"\\n";
    const std::wstring options = m[3];
    for (std::wsregex_iterator it(options.begin(), options.end(), option), end; it != end; ++it)
        {
        const std::wstring name = CStdStr((*it)[1]).MakeUpper();
        if (name == L"FIELDTERMINATOR")
            load.fieldTerminator = (*it)[2];
        else if (name == L"ROWTERMINATOR")
            load.rowTerminator = (*it)[2];
        else if (name == L"DATAFILETYPE" && !kirva::EqualsNoCase((*it)[2].str(), L"widechar"))
            return std::nullopt;
    }
    return load;
}

long long LoadDataFile(IDbDriver& driver, const BulkInsert& load)
{
    CDataFileRows rows(load);
    return driver.bulkLoad(load.table, [&](std::vector<DbValue>& row) { return rows.next(row); });
}

}  // namespace kvtdb
