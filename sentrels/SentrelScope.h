// Whether a resource lies in a rule scope of the scan's settings.
#pragma once

#include "common/startup/StartupParmLists.h"

class CUri;

// The URI against the pattern of the scope's `match_pair` (attributes path,
// type and flags; type and flags 0 when missing).
bool uriMatchesMatchPair(const SentrelScope& scope, const CUri& uri);
