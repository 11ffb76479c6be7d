#include "scanner/record/FieldSizer.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "common/xtree/XTreeNode.h"
#include "platform/core/TextConv.h"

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

void CDB_FieldSizer::truncateFields(CXTreeNode* first, const CXTreeNode* stop, int depth) const
{
    if (!first || depth < 1)
        return;
    for (CXTreeNode* element = first; element && element != stop; element = element->nextSibling()) {
        if (CXTreeNode* child = element->firstChild())
            truncateFields(child, element->nextSibling(), depth - 1);
        ULONG limit = 0;
        if (!getLimit(element->name(), limit))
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
