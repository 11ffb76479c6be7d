#include "scanner/record/FieldSizer.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "common/xtree/XTreeNode.h"
#include "platform/core/TextConv.h"

#include <array>

namespace {

constexpr DWORD kTruncationTrace = 0x1000;

CStdStr Lower(const CStdStr& text)
{
    CStdStr lower = text;
    LowerInPlace(lower);
    return lower;
}

// Built on first use and filled at once, before any engine thread runs.
std::map<CStdStr, CDB_FieldSizer>& Registry()
{
    static std::map<CStdStr, CDB_FieldSizer> registry = [] {
        std::map<CStdStr, CDB_FieldSizer> fresh;
        RegisterScanDbFieldLimits(fresh);
        return fresh;
    }();
    return registry;
}

}  // namespace

validation::range_check::range_check(ULONG lower, ULONG upper, const CStdStr& field)
    : m_strField(Lower(field)), m_nUpper(upper), m_nLower(lower)
{
}

CDB_FieldSizer& CDB_FieldSizer::getTableSizer(const CStdStr& table) { return Registry()[Lower(table)]; }

void CDB_FieldSizer::addFieldLimit(const CStdStr& table, const CStdStr& field, ULONG maximum)
{
    getTableSizer(table).setLimit(field, maximum);
}

void CDB_FieldSizer::getTruncators(const CStdStr& table, Truncators& out)
{
    const auto& registry = Registry();
    const auto it = registry.find(Lower(table));
    if (it == registry.end())
        return;
    for (const auto& [field, limit] : it->second.m_limits)
        out.emplace(field, validation::truncate(0, limit, field));
}

void CDB_FieldSizer::setLimit(const CStdStr& field, ULONG maximum) { m_limits[Lower(field)] = maximum; }

bool CDB_FieldSizer::getLimit(const CStdStr& field, ULONG& maximum) const
{
    if (m_limits.empty())
        return false;
    // Asked for every field of every exported row: the lower-cased name goes
    // into a buffer of the thread's own instead of a new string.
    thread_local CStdStr lower;
    lower.assign(field);
    LowerInPlace(lower);
    const auto it = m_limits.find(lower);
    if (it == m_limits.end())
        return false;
    maximum = it->second;
    return true;
}

namespace {

// The limits of the names one cut meets, by the name the nodes share: a
// record's rows repeat a few names thousands of times, and a lookup
// lower-cases the name and searches the sizer's map each time.
class CNameLimits
{
public:
    explicit CNameLimits(const CDB_FieldSizer& sizer) : m_sizer(sizer) {}

    bool find(const CXTreeNode& element, ULONG& limit)
    {
        const CXTreeName* shared = element.sharedName();
        if (!shared)
            return m_sizer.getLimit(element.name(), limit);
        for (std::size_t i = 0; i < m_nKnown; ++i)
            if (m_known[i].name == shared) {
                limit = m_known[i].limit;
                return m_known[i].found;
            }
        Known known{shared, false, 0};
        known.found = m_sizer.getLimit(element.name(), known.limit);
        if (m_nKnown < m_known.size())
            m_known[m_nKnown++] = known;
        limit = known.limit;
        return known.found;
    }

private:
    struct Known
    {
        const CXTreeName* name;
        bool found;
        ULONG limit;
    };
    const CDB_FieldSizer& m_sizer;
    std::array<Known, 32> m_known{};
    std::size_t m_nKnown = 0;
};

void Truncate(CNameLimits& limits, CXTreeNode* first, const CXTreeNode* stop, int depth)
{
    if (!first || depth < 1)
        return;
    for (CXTreeNode* element = first; element && element != stop; element = element->nextSibling()) {
        if (CXTreeNode* child = element->firstChild())
            Truncate(limits, child, element->nextSibling(), depth - 1);
        ULONG limit = 0;
        if (!limits.find(*element, limit))
            continue;
        const std::size_t length = kirva::Utf16Length(element->text());
        if (length <= limit)
            continue;
        // Never splits a surrogate pair: a pair at the cut goes as a whole.
        const CStdStr cut(kirva::Utf16Prefix(element->text(), limit));
        if (CKirvaRunTime::IsEnabled(kTruncationTrace, kirva::log::TRACE))
            CKirvaRunTime::Trace(kTruncationTrace,
                                 L"CDB_FieldSizer::truncateFields -- Field %s truncated. \nfrom (%d):\t%s\n  to (%d):\t%s\n",
                                 element->name(), static_cast<int>(length), element->text(), static_cast<int>(limit), cut);
        element->setString(cut);
    }
}

}  // namespace

void CDB_FieldSizer::truncateFields(CXTreeNode* first, const CXTreeNode* stop, int depth) const
{
    if (m_limits.empty())
        return;
    CNameLimits limits(*this);
    Truncate(limits, first, stop, depth);
}
