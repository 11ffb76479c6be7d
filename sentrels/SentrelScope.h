// The rule scopes of a scan's settings: a URI pattern (the `match_pair`
// element's path, type and flags) and the rules that apply to the resources it
// matches, in order.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <vector>

class CUri;

struct SentrelRef
{
    int ruleId = 0;
    CStdStr ruleName;
};

struct SentrelScope
{
    CStdStr path;    // a wildcard pattern (type 0) or a regular expression (type 1)
    DWORD type = 0;
    DWORD flags = 0;
    std::vector<SentrelRef> refs;
};

// Whether the resource is in the scope: its URI against the pattern.
bool uriMatchesMatchPair(const SentrelScope& scope, const CUri& uri);
