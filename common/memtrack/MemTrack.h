// mem_track::CMemTrack: the process's memory measured by working-set snapshots,
// grouped by a segment number the caller chooses. A segment either collects
// usage snapshots (lowest, highest, average size and pages per protection
// attribute) or difference pairs (what a stretch of code allocated and freed).
// Results go to the run-time log as TRACE records.
#pragma once

#include "common/memtrack/SnapshotBuffer.h"
#include "common/memtrack/WorkingSet.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

class CXTree;

namespace mem_track {

// Sizes in KB. The difference fields describe the last difference pair.
struct SegmentFigures
{
    DWORD low = 0, high = 0, average = 0, snapshots = 0;
    DWORD difference = 0, allocated = 0, freed = 0, freedPrivate = 0, allocatedPrivate = 0, freedShared = 0,
          allocatedShared = 0;
    std::array<DWORD, 32> attributes{};  // pages by protection attribute, over the usage snapshots
};

class CMemTrack
{
public:
    // Creates the tracker once; the second form lets tests supply the pages.
    static void init();
    static void init(std::unique_ptr<IWorkingSetSource> source);
    // The tracker, or null with an ERROR record when init() was not called.
    static CMemTrack* getInstance();
    static void deleteInstance();

    void snapShot(int segment, bool usage);
    void reportDiff(DWORD category, int segment);
    void reportUsage(DWORD category, int segment);
    // Adds a "memtrack" element with the segment's "usage" (what 0 or 1) and
    // "differences" (what 0 or 2) figures.
    void writeReport(CXTree& tree, int segment, int what);

    SegmentFigures figures(int segment) const;
    bool disabled() const;
    DWORD pageSizeKb() const { return m_pageSizeKb; }
    // The text of a usage report (without the checks of the log filter).
    CStdStr usageText(int segment) const;

    virtual ~CMemTrack();

private:
    struct Segment
    {
        SegmentFigures figures;
        std::unique_ptr<SnapshotBuffer> before;
        std::unique_ptr<SnapshotBuffer> after;
    };

    explicit CMemTrack(std::unique_ptr<IWorkingSetSource> source);
    std::unique_ptr<SnapshotBuffer> takeSnapshot();
    void recordUsage(Segment& segment, SnapshotBuffer& buffer);
    void computeDifference(Segment& segment);

    std::unique_ptr<IWorkingSetSource> m_source;
    DWORD m_pageSizeKb;
    bool m_disabled = false;
    std::map<int, Segment> m_segments;
    // Snapshots come from the engine's main and scanning threads; the table is
    // shared, so every operation holds this lock.
    mutable std::mutex m_lock;
    std::size_t m_bufferBytes = 8192;
    unsigned long long m_calls = 0;
    unsigned long long m_thrown = 0;
    unsigned long long m_pagesTotal = 0;
};

// Snapshot at construction, second snapshot and report at destruction.
class SnapShotGuard
{
public:
    SnapShotGuard(int segment, bool usage, DWORD category);
    ~SnapShotGuard();
    SnapShotGuard(const SnapShotGuard&) = delete;
    SnapShotGuard& operator=(const SnapShotGuard&) = delete;

private:
    CMemTrack* m_tracker;
    int m_segment;
    bool m_usage;
    DWORD m_category;
};

// Creates the tracker for a whole run and reports segment 1000 at its end.
class MemTrackGuard
{
public:
    MemTrackGuard();
    ~MemTrackGuard();
    MemTrackGuard(const MemTrackGuard&) = delete;
    MemTrackGuard& operator=(const MemTrackGuard&) = delete;
};

}  // namespace mem_track
