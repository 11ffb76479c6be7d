// Charsets: the table of charset names to Windows code pages (with the code
// page of the script family as fallback) and the charset an HTML head declares.
#pragma once

#include "platform/core/StdStr.h"

#include <map>
#include <utility>

class CharsetTable
{
public:
    // Built on first use, lives until the process ends.
    static const CharsetTable& getInstance();
    // The name is compared without case; either out may be null. False (outs untouched) when unknown.
    bool lookup(const CStdStr& name, int* codePage, int* familyCodePage) const;

private:
    CharsetTable();
    std::map<CStdStr, std::pair<int, int>> m_charsets;
};

// The charset declared by a meta content-type element, else by a charset= in
// a tag of the head (comments and the body do not count); empty when none.
// The body is a zero-terminated byte text.
void DetectHtmlCharset(CStdStr& charset, const char* body);
