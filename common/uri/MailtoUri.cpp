#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"

// Mail addresses compare without case whatever the site's rule.
CMailtoUri::CMailtoUri(std::wstring_view text, std::wstring_view absolute, bool /*caseInsensitive*/)
    : CUri(text, absolute, true, 0, kmailto)
{
    if (text.find(L'/') != std::wstring_view::npos || text.find(L'@') == std::wstring_view::npos)
        CKirvaRunTime::Warning(4, L"Warning! Dubious mailto link: %s", text);
}
