#include "desktop/TabContainer.h"

#include "desktop/Ports.h"

namespace kirva::desktop {

bool KVTTabViewContainer::SetActivePage(int index)
{
    m_waiting = kSourcePage;
    if (index == m_active)
        return true;
    if (m_active == kSourcePage) {
        if (hasDocument && !hasDocument())
            return false;
        const int saved = saveSourceViewData ? saveSourceViewData() : 0;
        if (saved == 1) {
            // The page stays; the frame completes the switch after the recheck.
            if (selectTab)
                selectTab(kSourcePage);
            m_waiting = index;
            return false;
        }
        if (saved == 2 && discardSourceEdits)
            discardSourceEdits();
    }
    if (m_active >= 0 && hidePage)
        hidePage(m_active);
    if (index < 0 || index >= m_count) {
        m_active = -1;
        return false;
    }
    m_active = index;
    if (selectTab)
        selectTab(index);
    if (hasPageWindow && !hasPageWindow(index))
        return true;
    if (showPage)
        showPage(index);
    return true;
}

void KVTTabViewContainer::OnSelChange(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_previous = m_active;
    if (showFileViewFirstPage)
        showFileViewFirstPage();
    if (index == kBrowserPage && !m_browserTab) {
        const std::string url = selectedUrl ? selectedUrl() : std::string();
        if (!url.empty() && launcher)
            launcher->Open(url, "open", "");
        if (selectTab)
            selectTab(m_previous);
        return;
    }
    if (selectTab)
        selectTab(index);
    SetActivePage(index);
}

}  // namespace kirva::desktop
