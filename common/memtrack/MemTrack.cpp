#include "common/memtrack/MemTrack.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"

#include <unistd.h>

namespace mem_track {
namespace {

constexpr int kRunSegment = 1000;
constexpr std::size_t kBufferStep = 8192;

std::unique_ptr<CMemTrack>& Instance()
{
    static std::unique_ptr<CMemTrack> instance;
    return instance;
}

const wchar_t* AttributeText(unsigned attribute)
{
    static const wchar_t* const texts[32] = {
        L"not accessed.",
        L"read-only.",
        L"executable.",
        L"executable and read-only.",
        L"read/write access.",
        L"copy-on-write.",
        L"executable and read/write access.",
        L"executable and copy-on-write access.",
        L"not accessed.",
        L"not cached and has read-only access.",
        L"not cached and executable.",
        L"not cached, executable, and read-only access.",
        L"not cached and read/write access.",
        L"not cached and copy-on-write access.",
        L"not cached, executable, and read/write access.",
        L"not cached, executable, and copy-on-write access.",
        L"not accessed.",
        L"guard page(s) and read-only access.",
        L"guard page(s) and executable.",
        L"guard page(s), executable, and read-only access.",
        L"guard page(s) and has read/write access.",
        L"guard page(s) and has copy-on-write access.",
        L"guard page(s), executable, and read/write access.",
        L"guard page(s), executable, and copy-on-write access.",
        L"not accessed.",
        L"non-cacheable guard page(s) and read-only access.",
        L"non-cacheable guard page(s) and executable access.",
        L"non-cacheable guard page(s), executable, and read-only access.",
        L"non-cacheable guard page(s) and read/write access.",
        L"non-cacheable guard page(s) and copy-on-write access.",
        L"non-cacheable guard page(s), executable, and read/write access.",
        L"non-cacheable guard page(s), executable, and copy-on-write access.",
    };
    return texts[attribute & 31];
}

// The room of a buffer, in entries, for a size in bytes.
std::size_t Capacity(std::size_t bytes)
{
    return bytes / sizeof(WorkingSetEntry) - 3;
}

}  // namespace

void CMemTrack::init()
{
    if (!Instance())
        init(std::make_unique<ProcWorkingSet>());
}

void CMemTrack::init(std::unique_ptr<IWorkingSetSource> source)
{
    if (!Instance())
        Instance().reset(new CMemTrack(std::move(source)));
}

CMemTrack* CMemTrack::getInstance()
{
    if (!Instance())
        CKirvaRunTime::Error(L"You must call init() before calling getInstance()");
    return Instance().get();
}

void CMemTrack::deleteInstance()
{
    Instance().reset();
}

CMemTrack::CMemTrack(std::unique_ptr<IWorkingSetSource> source)
    : m_source(std::move(source)), m_pageSizeKb(static_cast<DWORD>(::sysconf(_SC_PAGESIZE)) >> 10)
{
    if (!m_source->opened())
        CKirvaRunTime::Error(L"Failed to get process Handle:\n%s", CKirvaRunTime::ErrorText(m_source->openError()));
}

CMemTrack::~CMemTrack() = default;

std::unique_ptr<SnapshotBuffer> CMemTrack::takeSnapshot()
{
    for (;;) {
        auto buffer = SnapshotBuffer::allocate(m_bufferBytes);
        if (!buffer) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to allocate %d of memory in CMemTrack::snapShot()",
                                   m_bufferBytes);
            return nullptr;
        }
        std::size_t count = 0;
        const DWORD error = m_source->query(buffer->room(), count);
        if (error == kErrorBadLength || count > Capacity(m_bufferBytes)) {
            // The size is kept for later snapshots; a larger buffer adds pages
            // of its own, hence the margin.
            while (Capacity(m_bufferBytes) < count + count / 8 + 16)
                m_bufferBytes += kBufferStep;
            continue;
        }
        if (error != 0) {
            CKirvaRunTime::Error(L"Failed to retrieve working set of memory pages in CMemTrack::snapShot()\n%s",
                                 CKirvaRunTime::ErrorText(error));
            return nullptr;
        }
        buffer->setCount(count);
        return buffer;
    }
}

void CMemTrack::snapShot(int segment, bool usage)
{
    std::lock_guard lock(m_lock);
    ++m_calls;
    if (!m_source->opened() || m_disabled)
        return;
    try {
        auto buffer = takeSnapshot();
        if (!buffer)
            return;
        Segment& s = m_segments[segment];
        if (usage) {
            recordUsage(s, *buffer);
            return;
        }
        buffer->sortAndClearOwnPages();
        if (!s.before) {
            s.before = std::move(buffer);
        } else if (s.after) {
            s.before = std::move(buffer);
            s.after.reset();
        } else {
            s.after = std::move(buffer);
            computeDifference(s);
        }
    } catch (...) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                               L"Exception thrown in CMemTrack::snapShot(), disabling memory tracking");
        ++m_thrown;
        if (m_thrown * 100 / m_calls > 10)
            m_disabled = true;
    }
}

void CMemTrack::recordUsage(Segment& segment, SnapshotBuffer& buffer)
{
    if (!buffer.stamped())
        return;
    const std::size_t own = buffer.sortAndClearOwnPages();
    const auto entries = buffer.entries();
    const auto pages = static_cast<DWORD>(entries.size() - own);
    SegmentFigures& f = segment.figures;
    ++f.snapshots;
    m_pagesTotal += pages;
    const DWORD usage = pages * m_pageSizeKb;
    if (f.low == 0 || usage < f.low)
        f.low = usage;
    f.high = std::max(f.high, usage);
    f.average = static_cast<DWORD>(m_pagesTotal / f.snapshots) * m_pageSizeKb;
    for (const WorkingSetEntry e : entries)
        if (e != 0)
            ++f.attributes[e & kProtectionBits];
}

void CMemTrack::computeDifference(Segment& segment)
{
    const auto before = segment.before->entries();
    const auto after = segment.after->entries();
    // Both lists are sorted: pages in both are cleared with one merge walk.
    std::size_t next = 0;
    for (auto& b : before) {
        if (b == 0)
            continue;
        const WorkingSetEntry page = b & kPageAddressBits;
        while (next < after.size() && (after[next] & kPageAddressBits) < page)
            ++next;
        if (next < after.size() && after[next] != 0 && (after[next] & kPageAddressBits) == page) {
            b = 0;
            after[next++] = 0;
        }
    }
    DWORD freed = 0, freedShared = 0, allocated = 0, allocatedShared = 0;
    for (const WorkingSetEntry e : before)
        if (e != 0) {
            ++freed;
            freedShared += (e & kSharedPage) ? 1 : 0;
        }
    for (const WorkingSetEntry e : after)
        if (e != 0) {
            ++allocated;
            allocatedShared += (e & kSharedPage) ? 1 : 0;
        }
    SegmentFigures& f = segment.figures;
    f.allocated = allocated * m_pageSizeKb;
    f.freed = freed * m_pageSizeKb;
    f.allocatedShared = allocatedShared * m_pageSizeKb;
    f.freedShared = freedShared * m_pageSizeKb;
    f.allocatedPrivate = f.allocated - f.allocatedShared;
    f.freedPrivate = f.freed - f.freedShared;
    f.difference = (allocated - freed) * m_pageSizeKb;
}

SegmentFigures CMemTrack::figures(int segment) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_segments.find(segment);
    return it == m_segments.end() ? SegmentFigures{} : it->second.figures;
}

bool CMemTrack::disabled() const
{
    std::lock_guard lock(m_lock);
    return m_disabled;
}

void CMemTrack::reportDiff(DWORD category, int segment)
{
    if (!m_source->opened())
        return;
    if (disabled()) {
        CKirvaRunTime::Trace(category, L"Memory tracking is disabled");
        return;
    }
    const SegmentFigures f = figures(segment);
    CKirvaRunTime::Trace(category,
                         L"Memory diff for code segment %d:\nDifference: %10u KB\nAllocated:  %10u KB (private %10u KB) "
                         L"(shared %10u KB)\nFreed:      %10u KB (private %10u KB) (shared %10u KB)",
                         segment, f.difference, f.allocated, f.allocatedPrivate, f.allocatedShared, f.freed,
                         f.freedPrivate, f.freedShared);
}

CStdStr CMemTrack::usageText(int segment) const
{
    const SegmentFigures f = figures(segment);
    CStdStr text = kirva::fmt::Wide(L"Number of pages: %u\nMemory used: %u KB\nSnapshots: %u\n",
                                    m_pageSizeKb ? f.high / m_pageSizeKb : 0, f.high, f.snapshots);
    for (unsigned attribute = 0; attribute < f.attributes.size(); ++attribute) {
        const DWORD count = f.attributes[attribute];
        if (count != 0)
            text += kirva::fmt::Wide(L"%u %s %s\n", count, count < 2 ? L"is" : L"are", AttributeText(attribute));
    }
    return text;
}

void CMemTrack::reportUsage(DWORD category, int segment)
{
    if (!m_source->opened() || !CKirvaRunTime::HasRunTime() || !CKirvaRunTime::IsEnabled(category, kirva::log::TRACE))
        return;
    if (disabled())
        CKirvaRunTime::Trace(category, L"Memory tracking is disabled");
    else
        CKirvaRunTime::WriteText(kirva::log::TRACE, category, usageText(segment));
}

void CMemTrack::writeReport(CXTree& tree, int segment, int what)
{
    const SegmentFigures f = figures(segment);
    CXTreeNode* report = tree.addElement(L"memtrack", L"", L"", true);
    const auto addGroup = [&](const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, DWORD>> values) {
        CXTreeNode* group = tree.insertElement(name, L"", report, true);
        for (const auto& [field, value] : values)
            tree.insertElement(field, kirva::fmt::Wide(L"%u", value), group, true);
    };
    if (what == 0 || what == 1)
        addGroup(L"usage", {{L"low", f.low}, {L"high", f.high}, {L"average", f.average}, {L"snapshots", f.snapshots}});
    if (what == 0 || what == 2)
        addGroup(L"differences", {{L"diff", f.difference},
                                  {L"allocated", f.allocated},
                                  {L"allocPrivate", f.allocatedPrivate},
                                  {L"allocShared", f.allocatedShared},
                                  {L"freed", f.freed},
                                  {L"freedPrivate", f.freedPrivate},
                                  {L"freedShared", f.freedShared}});
}

SnapShotGuard::SnapShotGuard(int segment, bool usage, DWORD category)
    : m_tracker(CMemTrack::getInstance()), m_segment(segment), m_usage(usage), m_category(category)
{
    if (m_tracker)
        m_tracker->snapShot(m_segment, m_usage);
}

SnapShotGuard::~SnapShotGuard()
{
    if (!m_tracker)
        return;
    try {
        m_tracker->snapShot(m_segment, m_usage);
        if (m_usage)
            m_tracker->reportUsage(m_category, m_segment);
        else
            m_tracker->reportDiff(m_category, m_segment);
    } catch (...) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Exception squashed in ~SnapShotGuard()");
    }
}

MemTrackGuard::MemTrackGuard()
{
    CMemTrack::init();
    CMemTrack::getInstance()->snapShot(kRunSegment, false);
}

MemTrackGuard::~MemTrackGuard()
{
    try {
        if (CMemTrack* tracker = CMemTrack::getInstance()) {
            tracker->snapShot(kRunSegment, false);
            tracker->reportDiff(kirva::log::CAT_ALL, kRunSegment);
        }
        CMemTrack::deleteInstance();
    } catch (...) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Exception squashed in ~MemTrackGuard()");
    }
}

}  // namespace mem_track
