#include "common/runtime/ResourceStrings.h"

#include "common/runtime/KirvaRunTime.h"

#include <mutex>
#include <unordered_map>

namespace {
std::unordered_map<unsigned, std::wstring>& Table()
{
    static std::unordered_map<unsigned, std::wstring> table;
    return table;
}
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

void RegisterResourceStrings(std::initializer_list<std::pair<unsigned, const wchar_t*>> entries)
{
    std::lock_guard guard(TableLock());
    for (const auto& [id, text] : entries)
        Table()[id] = text;
}

bool LoadResourceString(unsigned id, CStdStr& text)
{
    std::lock_guard guard(TableLock());
    auto it = Table().find(id);
    if (it == Table().end())
        return false;
    text = it->second;
    return true;
}

ResourceTString::ResourceTString(unsigned id) { m_text.Load(id); }

bool CStdStr::Load(unsigned id) { return LoadResourceString(id, *this); }

void CStdStr::FormatResourceArgs(unsigned id, std::span<const kirva::fmt::FormatArg> args)
{
    CStdStr format;
    if (format.Load(id))
        FormatArgs(format.c_str(), args);
}
