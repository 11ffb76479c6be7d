// String-table resources: each program registers its table at start-up (a table
// built into the program) and texts are loaded by id.
#pragma once

#include "platform/core/StdStr.h"

#include <initializer_list>
#include <utility>

void RegisterResourceStrings(std::initializer_list<std::pair<unsigned, const wchar_t*>> entries);
// False (text unchanged) when the id has no entry.
bool LoadResourceString(unsigned id, CStdStr& text);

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
