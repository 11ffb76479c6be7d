#include "sentrels/SentrelScope.h"

#include "common/uri/UriUtils.h"

#include <cwchar>

bool uriMatchesMatchPair(const SentrelScope& scope, const CUri& uri)
{
    const CXTreeNode& pair = scope.matchPair();
    const auto number = [&pair](const wchar_t* name) {
        return static_cast<unsigned>(std::wcstoul(pair.getAttribute(name), nullptr, 10));
    };
    return uriUtils::uriMatches(uri, pair.getAttribute(L"path"), static_cast<int>(number(L"type")), number(L"flags"),
                                L"");
}
