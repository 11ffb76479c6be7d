// The console Word link lister: HarvestWordLinks <document> <output> writes
// the addresses of the document's hyperlinks as the wordlinks document
// (UTF-16LE) and tells the caller through its exit code what happened.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

namespace wordlinks {

enum ListerExit : int {
    kListed = 1,     // document read, output written
    kUnreadable = 2, // the document could not be read; no output
    kNoStart = 5,    // the program could not start its work; no output
};

// The wordlinks document of the addresses, as text.
CStdStr WordLinksXml(const std::vector<CStdStr>& addresses);

// Lists the document's links into the output file; the arguments without
// the program name.
int RunLister(const std::vector<CStdStr>& arguments);

}  // namespace wordlinks
