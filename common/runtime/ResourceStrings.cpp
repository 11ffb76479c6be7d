#include "common/runtime/ResourceStrings.h"

#include "common/runtime/KirvaRunTime.h"

#include <map>
#include <mutex>

namespace {

// What the resource functions report as the last error when nothing is found.
constexpr DWORD kResourceNameNotFound = 1814;

struct Table
{
    std::mutex lock;
    std::map<unsigned, std::wstring> strings;
};

Table& Strings()
{
    static Table* table = new Table;  // static tables of any translation unit may register first
    return *table;
}

unsigned BlockOf(unsigned id) { return id / 16 + 1; }

bool BlockExists(const Table& table, unsigned id)
{
    const unsigned first = (BlockOf(id) - 1) * 16;
    const auto it = table.strings.lower_bound(first);
    return it != table.strings.end() && BlockOf(it->first) == BlockOf(id);
}

void TracePlace(int line) { CKirvaRunTime::Group1Trace(L"File: %S, Line: %d\n", __FILE__, line); }

}  // namespace

void RegisterResourceStrings(std::initializer_list<std::pair<unsigned, const wchar_t*>> entries)
{
    auto& table = Strings();
    std::lock_guard guard(table.lock);
    for (const auto& [id, text] : entries)
        table.strings[id] = text ? text : L"";
}

bool LoadResourceString(unsigned id, CStdStr& text)
{
    auto& table = Strings();
    std::lock_guard guard(table.lock);
    const auto it = table.strings.find(id);
    if (it == table.strings.end() || it->second.empty())
        return false;
    text = it->second;
    return true;
}

bool CStdStr::Load(unsigned id)
{
    bool blockFound = false;
    {
        auto& table = Strings();
        std::lock_guard guard(table.lock);
        blockFound = BlockExists(table, id);
    }
    if (!blockFound) {
        TracePlace(__LINE__);
        CKirvaRunTime::Group1Trace(L"Cannot find resource %d: 0x%X", id, kResourceNameNotFound);
    } else if (LoadResourceString(id, *this)) {
        return true;
    }
    TracePlace(__LINE__);
    CKirvaRunTime::Group1Trace(L"String not loaded 0x%X\n", kResourceNameNotFound);
    return false;
}

CStdStr::CStdStr(ResourceId id)
{
    if (id.id != 0 && !LoadResourceString(id.id, *this)) {
        TracePlace(__LINE__);
        CKirvaRunTime::Group1Trace(L"Can't load string %u\n", id.id);
    }
}

ResourceTString::ResourceTString(unsigned id)
{
    if (id != 0)
        m_text.Load(id);
}

void CStdStr::FormatResourceArgs(unsigned id, std::span<const kirva::fmt::FormatArg> args)
{
    CStdStr format;
    if (format.Load(id))
        FormatArgs(format.c_str(), args);
}
