// String-table resources: each program builds its table into the program
// (RegisterResourceStrings at start-up, or a static ResourceStringTable) and
// texts are loaded by id. As in a string table, the string with id n lies in
// block n / 16 + 1, and an empty string counts as not loaded.
#pragma once

#include "platform/core/StdStr.h"

#include <initializer_list>
#include <utility>

void RegisterResourceStrings(std::initializer_list<std::pair<unsigned, const wchar_t*>> entries);
// False (text unchanged) when the id has no text; writes no record.
bool LoadResourceString(unsigned id, CStdStr& text);

// Registers a table at static initialisation.
struct ResourceStringTable
{
    ResourceStringTable(std::initializer_list<std::pair<unsigned, const wchar_t*>> entries)
    {
        RegisterResourceStrings(entries);
    }
};

// The wide string of a resource id; empty when it cannot be loaded (the load
// writes its trace records in category 1).
class ResourceTString
{
public:
    explicit ResourceTString(unsigned id);
    virtual ~ResourceTString() = default;
    const CStdStr& str() const { return m_text; }
    operator const CStdStr&() const { return m_text; }

private:
    CStdStr m_text;
};
