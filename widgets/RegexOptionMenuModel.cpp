#include "widgets/RegexOptionMenuModel.h"

#include "common/util/RegexSyntax.h"

namespace widgets {

const std::vector<RegexOptionItem>& RegexOptionMenuModel::Items()
{
    using namespace kirva::regex;
    // A mark on "Case Sensitive" or "Collate" means that bit is clear.
    static const std::vector<RegexOptionItem> items = {
        {6024, L"&Escape in List (EL)", kEscapeInLists, true},
        {6025, L"&Character Classes (CC)", kCharClasses, true},
        {6026, L"&Intervals (IV)", kIntervals, true},
        {6027, L"Case &Sensitive (CS)", kIgnoreCase, false},
        {6028, L"Collate (COL)", kNoCollation, false},
        {6029, L"Back References (REF)", kBackReferences, true},
    };
    return items;
}

bool RegexOptionMenuModel::IsMarked(const RegexOptionItem& item) const
{
    const bool set = (Flags() & item.bit) != 0;
    return set == item.markedWhenSet;
}

bool RegexOptionMenuModel::OnCommand(int id)
{
    if (!m_flags)
        return false;
    for (const RegexOptionItem& item : Items())
        if (item.id == id) {
            *m_flags ^= item.bit;
            return true;
        }
    return false;
}

}  // namespace widgets
