#include "sentrels/SentrelScope.h"

#include "common/uri/UriUtils.h"

bool uriMatchesMatchPair(const SentrelScope& scope, const CUri& uri)
{
    return uriUtils::uriMatches(uri, scope.path, static_cast<int>(scope.type), scope.flags, L"");
}
