// The engine's process-wide objects that exist before its entry point runs:
// named locks, the compiled patterns of robots.txt, JavaScript and JSP, and
// constant texts. (The path-segment and script-block patterns and the locks of
// the shared libraries live with their owners.)
#pragma once

#include "common/runtime/kirvathreads.h"
#include "scanner/record/RecordStatics.h"

#include <boost/regex.hpp>

#include <vector>

namespace engine_statics {

// The application key of the engine's run-time log.
inline constexpr const wchar_t* kEngineApplicationKey = L"Software\\KIRVA Software Inc.\\RivOdarozu2";

// Starts the engine's run-time log ("server" environment) once for the life
// of the process; it is stopped at exit. Static objects that log while they
// are built (the scanner mutex traces its creation) call it first.
void StartEngineRunTime();

// The parser chain's plug-in and settings tables.
extern TCriticalSection DataProcessorDoor;
// The exclusion lists and the per-host robots rules.
extern TCriticalSection ExclusionContainers;
// The HTML parser's cache.
extern TCriticalSection MsHtmlDataParserDoor;

// robots.txt: the block of the wildcard agent, one Disallow path, one Allow path.
extern const boost::wregex RobotsWildcardAgentBlock;
extern const boost::wregex RobotsDisallow;
extern const boost::wregex RobotsAllow;
// Links in JavaScript; JSP tags and directives.
extern const boost::wregex JavaScriptLinks;
extern const boost::wregex JspTags;

// Element names of the progress-details text (root P with children K, S, R
// and I) and of
// a record field's value.
extern const CStdStr ProgressP, ProgressK, ProgressS, ProgressR, ProgressI;
extern const CStdStr FieldValueElement;

}  // namespace engine_statics

// The MIME types of the MIME table, in its order, built before main runs.
const std::vector<CStdStr>& BuildMimeDescriptions();
