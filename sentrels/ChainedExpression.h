// A chained expression: a list of regular expressions between delimiter
// characters, each match of one searched with the next, e.g. "/a/b/" or, with
// a sub-match number for the first part, "//2//a/b/".
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

struct ChainedPart
{
    CStdStr expression;
    int number = 0;  // the sub-match handed to the next part (0 the whole match)
};

// Throws boost::regex_error "Invalid chained regular expression." for a text
// that breaks the form.
std::vector<ChainedPart> ParseChainedExpression(const CStdStr& text);
