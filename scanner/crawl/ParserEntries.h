// The engine's built-in parsers as the parser chain knows them (by GUID
// text, like the plug-in libraries) and the lookups with which the chain finds
// a parser's settings and the parsers of a MIME type in the plug-in settings
// tree.
#pragma once

#include "common/xtree/XTree.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

namespace parser {

// GUID texts of the built-in parsers, without braces.
inline constexpr const wchar_t* kMsHtmlDataParserGuid = L"61579814-984E-4823-A47B-A272E763E284";
inline constexpr const wchar_t* kJavaScriptDataParserGuid = L"AAD26F0C-64DB-4b14-B01B-74E8D26E6993";
inline constexpr const wchar_t* kJSPDataParserGuid = L"6A857680-0D14-4dbe-BD89-53E6348E00AB";
inline constexpr const wchar_t* kFlashDataParserGuid = L"7627E374-16DC-46a9-BE14-26E7DF770970";
inline constexpr const wchar_t* kSentrelProcessorGuid = L"7EBF8036-0491-4838-AEE7-0302FF6BC975";

// The built-in parsers in the order of their registration, with the names
// the default settings document gives them.
struct BuiltinParser
{
    const wchar_t* guid;
    const wchar_t* displayName;
    bool hasClearCache;
    bool hasConfigure;
};
inline constexpr BuiltinParser kBuiltinParsers[] = {
    {kMsHtmlDataParserGuid, L"Process HTML", true, false},
    {kJavaScriptDataParserGuid, L"Parse JavaScript", false, false},
    {kFlashDataParserGuid, L"Parse Flash pages", false, false},
    {kJSPDataParserGuid, L"Parse JSP pages", false, false},
    {kSentrelProcessorGuid, L"Process rules", false, true},
};

}  // namespace parser

// The first "plugin" element with that GUID below the container (the first
// element of that name; none given or empty: the tree's top element), or end.
CXTreeIterator findPluginNode(const CXTree& tree, const wchar_t* container, const CStdStr& guid);
// The first direct "mime_type" child of the parent whose "name", mapped as
// one whole text through the MIME table, gives the resource kind; or end.
CXTreeIterator findMimeTypeNode(const CXTreeIterator& parent, LONG kind);
