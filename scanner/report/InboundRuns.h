// CInboundRuns: the inbound links a report build gathers for nodes it has set
// aside, handed back by target once every record is read. The links of a
// large site do not fit in memory beside everything else: past a bound in
// bytes, the links gathered so far go to a temporary file as a run sorted by
// target, and the runs are read back together, a range of targets at a time.
#pragma once

#include "scanner/report/ReportNode.h"
#include "scanner/report/SpillFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt_reports {

class CInboundRuns
{
public:
    struct Link
    {
        std::uint32_t target;
        std::uint32_t source;
        LONG count;
        std::uint32_t fragment;  // in the fragments of its batch
        std::uint16_t fragmentSize;
        LinkAttributes attributes;
    };
    // Links with their fragments' characters.
    struct Batch
    {
        std::vector<Link> links;
        std::u16string fragments;
        // Where the links of each run end, the earlier runs' first; each
        // run's are sorted by target.
        std::vector<std::size_t> runEnds;

        std::u16string_view fragment(const Link& link) const { return {fragments.data() + link.fragment, link.fragmentSize}; }
        std::size_t bytes() const { return links.size() * sizeof(Link) + fragments.size() * sizeof(char16_t); }
        // The links of the target in the order they were added.
        template <class Visit>
        void forTarget(std::uint32_t target, Visit visit) const
        {
            auto from = links.begin();
            for (const std::size_t end : runEnds)
            {
                const auto to = links.begin() + static_cast<std::ptrdiff_t>(end);
                const auto first =
                    std::partition_point(from, to, [target](const Link& link) { return link.target < target; });
                for (auto link = first; link != to && link->target == target; ++link)
                    visit(*link);
                from = to;
            }
        }
        std::size_t countOf(std::uint32_t target) const
        {
            std::size_t count = 0;
            forTarget(target, [&count](const Link&) { ++count; });
            return count;
        }
        void clear();
    };

    // bound: the bytes of links held before a run is written.
    explicit CInboundRuns(std::size_t bound);
    ~CInboundRuns();
    CInboundRuns(const CInboundRuns&) = delete;
    CInboundRuns& operator=(const CInboundRuns&) = delete;

    // A fragment longer than 65535 units is cut there. Throws
    // std::system_error when a run cannot be written.
    void add(std::uint32_t target, std::uint32_t source, LONG count, LinkAttributes attributes,
             std::u16string_view fragment);
    // The links added for the target.
    std::size_t added(std::uint32_t target) const { return target < m_added.size() ? m_added[target] : 0; }
    // Once every link is added: the links of the targets from the end of the
    // last call up to last (not included) into batch, by target, each
    // target's in the order they were added.
    void take(std::uint32_t last, Batch& batch);

private:
    class Run;
    void writeRun();

    std::size_t m_nBound;
    Batch m_held;
    std::vector<std::uint32_t> m_added;  // by target
    std::unique_ptr<CSpillFile> m_pFile;
    std::vector<std::unique_ptr<Run>> m_runs;  // in the order they were written, the held links last
    bool m_bReading = false;
};

}  // namespace vt_reports
