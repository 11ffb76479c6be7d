#include "common/db/DbDriver.h"

#include "common/db/PostgresDriver.h"
#include "common/db/SqliteDriver.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cwchar>

namespace kvtdb {

std::wstring ValueText(const DbValue& v)
{
    if (const auto* s = std::get_if<std::wstring>(&v))
        return *s;
    if (const auto* i = std::get_if<long long>(&v))
        return std::to_wstring(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        wchar_t text[32];
        std::swprintf(text, 32, L"%.17g", *d);
        return text;
    }
    return {};
}

long long ValueInteger(const DbValue& v)
{
    if (const auto* i = std::get_if<long long>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<long long>(*d);
    if (const auto* s = std::get_if<std::wstring>(&v))
        return std::wcstoll(s->c_str(), nullptr, 10);
    return 0;
}

long long IDbDriver::bulkLoad(const std::wstring& table, const DbRowSource& rows)
{
    std::vector<DbValue> values;
    std::vector<std::string> texts;
    return bulkLoadText(table, [&](DbTextRow& row) {
        if (!rows(values))
            return false;
        texts.resize(values.size());
        row.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (IsNull(values[i])) {
                row[i].reset();
                continue;
            }
            if (const auto* text = std::get_if<std::wstring>(&values[i]))
                texts[i] = kirva::WideToUtf8(*text);
            else
                texts[i] = kirva::WideToUtf8(ValueText(values[i]));
            row[i] = texts[i];
        }
        return true;
    });
}

CDbError::CDbError(HRESULT code, std::wstring source, std::wstring description)
    : std::runtime_error(kirva::WideToUtf8(description))
    , m_code(code)
    , m_source(std::move(source))
    , m_description(std::move(description))
{}

std::unique_ptr<IDbDriver> OpenDriver(const DbConnectParams& params)
{
    if (params.backEnd == DbBackEnd::Postgres)
        return OpenPostgresDriver(params);
    return OpenSqliteDriver(params);
}

std::string CatalogFolder()
{
    return kirva::kernel::DataFolder() + "/db";
}

}  // namespace kvtdb
