// Opening the sheet on one of its pages by slot.
#pragma once

#include "XparamTestSupport.h"

namespace xparam::testing {

// Shows the page of a slot; its position in the sheet, -1 when not arranged.
inline int ShowPage(Sheet& sheet, PageSlot slot)
{
    for (int i = 0; i < sheet.dlg.pageCount(); ++i)
        if (&sheet.dlg.pageAt(i) == sheet.dlg.page(slot)) {
            EXPECT_TRUE(sheet.Select(i));
            return i;
        }
    ADD_FAILURE() << "page not arranged";
    return -1;
}

template <class Page>
Page& PageOf(Sheet& sheet, PageSlot slot)
{
    return *dynamic_cast<Page*>(sheet.dlg.page(slot));
}

}  // namespace xparam::testing
