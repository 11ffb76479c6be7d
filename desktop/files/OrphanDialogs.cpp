#include "desktop/files/OrphanDialogs.h"

#include "platform/core/TextConv.h"

#include <unordered_set>

namespace kirva::desktop {

void OrphanList::setSelected(std::size_t row, bool on)
{
    if (row >= m_items.size())
        return;
    if (m_selected.size() < m_items.size())
        m_selected.resize(m_items.size(), false);
    if (m_selected[row] == on)
        return;
    m_selected[row] = on;
    m_selectedCount += on ? 1 : std::size_t(-1);
}

void OrphanList::clearSelection()
{
    m_selected.clear();
    m_selectedCount = 0;
}

void OrphanList::clear()
{
    m_items.clear();
    clearSelection();
}

void OrphanList::moveSelectedTo(OrphanList& to)
{
    if (!m_selectedCount)
        return;
    to.clearSelection();
    to.m_items.reserve(to.m_items.size() + m_selectedCount);
    // One pass: the selected go over in order, the others close up.
    std::size_t kept = 0;
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        if (selected(row))
            to.m_items.push_back(std::move(m_items[row]));
        else if (kept != row)
            m_items[kept++] = std::move(m_items[row]);
        else
            ++kept;
    }
    m_items.resize(kept);
    clearSelection();
}

void OrphanList::moveAllTo(OrphanList& to)
{
    to.clearSelection();
    if (to.m_items.empty()) {
        to.m_items.swap(m_items);
    } else {
        to.m_items.reserve(to.m_items.size() + m_items.size());
        for (std::string& item : m_items)
            to.m_items.push_back(std::move(item));
    }
    clear();
}

void CManageOrphansDlg::OnInitDialog()
{
    m_displayed.clear();
    m_adoptedList.clear();
    m_displayed.reserve(m_lstDisplayed.size());
    for (const OrphanEntry& entry : m_lstDisplayed)
        m_displayed.push_back(entry.path);
    if (m_adopted && !m_adopted->empty()) {
        // Adopted paths the engine no longer lists are left out, matched exactly.
        std::unordered_set<std::string> all;
        all.reserve(m_lstAll.size());
        for (const OrphanEntry& entry : m_lstAll)
            all.insert(entry.path);
        for (const std::string& path : *m_adopted)
            if (all.count(path))
                m_adoptedList.push_back(path);
    }
    m_rightEnabled = m_leftEnabled = m_applyEnabled = false;
}

void CManageOrphansDlg::OnClickDisplayed()
{
    m_rightEnabled = m_displayed.anySelected();
    m_leftEnabled = false;
}

void CManageOrphansDlg::OnClickAdopted()
{
    m_leftEnabled = m_adoptedList.anySelected();
    m_rightEnabled = false;
}

void CManageOrphansDlg::OnRight()
{
    m_displayed.moveSelectedTo(m_adoptedList);
    m_rightEnabled = false;
    m_applyEnabled = true;
}

void CManageOrphansDlg::OnLeft()
{
    m_adoptedList.moveSelectedTo(m_displayed);
    m_leftEnabled = false;
    m_applyEnabled = true;
}

void CManageOrphansDlg::OnAddAll()
{
    m_displayed.moveAllTo(m_adoptedList);
    m_rightEnabled = false;
    m_applyEnabled = true;
}

void CManageOrphansDlg::OnRemoveAll()
{
    m_adoptedList.moveAllTo(m_displayed);
    m_leftEnabled = false;
    m_applyEnabled = true;
}

int CManageOrphansDlg::OnApply()
{
    if (m_adopted)
        *m_adopted = m_adoptedList.items();
    return kIdApply;
}

void COrphanException::Serialize(CArchive& archive)
{
    if (archive.IsStoring())
        archive.WriteText(kirva::AnsiToWide(m_path));
    else
        m_path = kirva::WideToAnsi(archive.ReadText());
}

namespace {
const bool kRegistered = CArchiveClasses::Register(COrphanException::kClassName, 0,
                                                   [] { return std::make_unique<COrphanException>(); });
}  // namespace

}  // namespace kirva::desktop
