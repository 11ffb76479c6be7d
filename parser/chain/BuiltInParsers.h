// The parsers built into the engine, in the order of their registration.
#pragma once

#include "scanner/ParserPlugin.h"

#include <array>

namespace parser {

inline constexpr const wchar_t* kHtmlParserGuid = L"61579814-984E-4823-A47B-A272E763E284";
inline constexpr const wchar_t* kJavaScriptParserGuid = L"AAD26F0C-64DB-4b14-B01B-74E8D26E6993";
inline constexpr const wchar_t* kFlashParserGuid = L"7627E374-16DC-46a9-BE14-26E7DF770970";
inline constexpr const wchar_t* kJspParserGuid = L"6A857680-0D14-4dbe-BD89-53E6348E00AB";
inline constexpr const wchar_t* kRulesProcessorGuid = L"7EBF8036-0491-4838-AEE7-0302FF6BC975";
inline constexpr std::array<const wchar_t*, 5> kBuiltInGuids = {kHtmlParserGuid, kJavaScriptParserGuid,
                                                                 kFlashParserGuid, kJspParserGuid,
                                                                 kRulesProcessorGuid};

// The records, one per GUID above and in that order: the HTML, JavaScript,
// Flash and JSP parsers and the content-rule processor. Tests put their own
// in place with setBuiltInParser.
const std::array<ParserStatics, 5>& BuiltInParsers();
// Replaces the record of the built-in GUID that statics.getGuid() gives;
// false for any other GUID. Call before the first data processor is built.
bool setBuiltInParser(const ParserStatics& statics);
// Puts every slot back to its first record.
void resetBuiltInParsers();

}  // namespace parser
