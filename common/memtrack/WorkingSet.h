// The resident pages of the process, in the shape the memory tracker counts:
// one 64-bit entry per page holding the page address, the shared flag and a
// protection attribute in the five low bits.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mem_track {

using WorkingSetEntry = std::uint64_t;
constexpr WorkingSetEntry kSharedPage = 0x100;
constexpr WorkingSetEntry kProtectionBits = 31;
constexpr WorkingSetEntry kPageAddressBits = ~WorkingSetEntry(0xFFF);
// The answer of a query whose room was too small.
constexpr DWORD kErrorBadLength = 24;

class IWorkingSetSource
{
public:
    virtual ~IWorkingSetSource() = default;
    // False when the process could not be opened; the tracker then does nothing.
    virtual bool opened() const = 0;
    virtual DWORD openError() const = 0;
    // Writes as many entries as fit into `room` and sets `count` to the number of
    // resident pages; returns 0, kErrorBadLength when they did not fit, or an
    // errno value.
    virtual DWORD query(std::span<WorkingSetEntry> room, std::size_t& count) = 0;
};

// Reads the working set from /proc/self/maps (protection of each mapping) and
// /proc/self/pagemap (present and shared bits of each page).
class ProcWorkingSet final : public IWorkingSetSource
{
public:
    ProcWorkingSet();
    ~ProcWorkingSet() override;
    ProcWorkingSet(const ProcWorkingSet&) = delete;
    ProcWorkingSet& operator=(const ProcWorkingSet&) = delete;

    bool opened() const override { return m_pagemap >= 0; }
    DWORD openError() const override { return m_openError; }
    DWORD query(std::span<WorkingSetEntry> room, std::size_t& count) override;

private:
    int m_pagemap = -1;
    DWORD m_openError = 0;
    std::size_t m_pageSize;
    std::vector<std::uint64_t> m_chunk;  // pagemap words of one read
};

}  // namespace mem_track
