#include "scanner/record/WorkflowStateTexts.h"

#include <array>

namespace {
constexpr std::array<const wchar_t*, 19> kStateTexts = {
    L"Ready",
    L"Pre Fetch Lookup",
    L"Verifying if link should be excluded",
    L"Fetching",
    L"Post Fetch Lookup",
    L"Parsing",
    L"Applying Sentrels",
    L"P3P Processing",
    L"Analyzing Outbounds",
    L"Generating MD5 for unverified link",
    L"Updating link relations",
    L"Updating Parent Outbound",
    L"Updating Outbound MD5",
    L"Updating Broken Status",
    L"Updating Broken Anchor Status",
    L"Updating site counts",
    L"Done Keep Caddy",
    L"Done Discard Caddy",
    L"Fatal State",
};
}  // namespace

const wchar_t* WorkflowStateText(int state)
{
    if (state < 0 || static_cast<std::size_t>(state) >= kStateTexts.size())
        return L"Unknown";
    return kStateTexts[static_cast<std::size_t>(state)];
}

CStdStr DescribeWorkflow(DWORD threadId, int state, const CUri* link)
{
    CStdStr text;
    text.Format(L"ID:     %d\nStatus: %s", threadId, WorkflowStateText(state));
    if (link)
        text += L"\nLink:   " + link->absolute();
    else
        text += L"\nLink is currently unset (NULL).";
    return text;
}
