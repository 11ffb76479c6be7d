// The values that fill the post-scan SQL templates of one scan: its id, the
// catalog of the task tables, the cookie domain of its start address, the
// stale-content date, the lowest and highest id of its resources, the test
// of an id for one of the scan's resources (%{InScan}, after the id), the size
// and speed thresholds and the 37 problem levels, each under its placeholder
// "%{name}".
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

class CXTree;

class PostProcessParameters
{
public:
    static constexpr std::size_t kCount = 50;
    // The placeholders, in the order they are replaced.
    static const std::array<const wchar_t*, kCount>& placeholders();

    // thresholds and metrics are the preference trees (empty trees give the
    // defaults); scanStart is the scan's start in seconds since 1970 (UTC);
    // resourceIds the lowest and highest id of the scan's resources (none
    // for a scan without resources: NULL in the SQL); idsFillRange that
    // every id of that range is the id of one of the scan's resources (an id
    // is then one of theirs when it lies in the range).
    PostProcessParameters(LONG scanId, CXTree& thresholds, CXTree& metrics, std::int64_t scanStart,
                          const CStdStr& startUri, const CStdStr& catalog,
                          std::optional<std::pair<long long, long long>> resourceIds, bool idsFillRange = false);

    // A copy of the template with every placeholder replaced.
    CStdStr expand(const CStdStr& sqlTemplate) const;
    // Replaces the placeholders in text, in the fixed order. Values that
    // stand inside SQL string literals have their quotes doubled.
    void substitute(CStdStr& text) const;

    // The value of a placeholder as it is put into SQL; empty for an unknown name.
    CStdStr value(const wchar_t* placeholder) const;

private:
    std::array<CStdStr, kCount> m_values;
};

// The cookie-domain form of a host: always with a leading "."; a host with
// more than one dot loses what stands before its first dot.
CStdStr CookieDomainOfHost(const CStdStr& host);
