#include "desktop/find/FindDialog.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace findr {

int CDlgFindListCtrl::AddFileRow(int key, const std::string& path)
{
    const int row = GetRowCount();
    m_entries.push_back({path, "0", "Not Searched Yet", key, row});
    changed(-1);
    return row;
}

void CDlgFindListCtrl::SetFileResult(int key, const std::string& status, int count)
{
    // Rows keep their keys' order until sorted or trimmed: look there first.
    const auto index = static_cast<std::size_t>(key);
    if (key >= 0 && index < m_entries.size() && m_entries[index].key == key)
        return SetEntryResult(m_entries[index], status, count);
    for (auto& entry : m_entries)
        if (entry.key == key)
            return SetEntryResult(entry, status, count);
}

void CDlgFindListCtrl::SetEntryResult(FindFileEntry& entry, const std::string& status, int count)
{
    char matches[32];
    std::snprintf(matches, sizeof matches, "Found %d", count);
    entry.matches = matches;
    entry.status = status;
    changed(entry.row);
}

void CDlgFindListCtrl::ClearRows(bool all)
{
    if (all)
        m_entries.clear();
    m_selected = -1;
    changed(-1);
}

void CDlgFindListCtrl::OpenRow(int row)
{
    if (!m_document || row < 0 || row >= GetRowCount())
        return;
    const FindFileEntry& entry = m_entries[static_cast<std::size_t>(row)];
    m_document->ShowFindResult(entry.path, entry.key);
}

void CDlgFindListCtrl::SortByColumn(int column)
{
    if (column < kPath || column > kStatus) {
        CKirvaRunTime::Error(L"Predicate LVItemCmp in CDlgFindReplace was improperly created.");
        return;
    }
    const std::uint32_t bit = 1U << column;
    const bool descending = (m_sortDirections & bit) == 0;
    m_sortDirections ^= bit;
    const auto text = [column](const FindFileEntry& e) -> const std::string& {
        return column == kPath ? e.path : column == kMatches ? e.matches : e.status;
    };
    // Byte by byte, as the texts stand ("Found 9" after "Found 10" ascending).
    const auto less = [&](const FindFileEntry& a, const FindFileEntry& b) {
        const std::string& x = text(a);
        const std::string& y = text(b);
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        return c != 0 ? c < 0 : x.size() < y.size();
    };
    int selectedKey = 0;
    const bool hadSelection = m_selected >= 0 && m_selected < GetRowCount();
    if (hadSelection)
        selectedKey = m_entries[static_cast<std::size_t>(m_selected)].key;
    if (descending)
        std::stable_sort(m_entries.begin(), m_entries.end(), [&](const auto& a, const auto& b) { return less(b, a); });
    else
        std::stable_sort(m_entries.begin(), m_entries.end(), less);
    m_selected = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].row = static_cast<int>(i);
        if (hadSelection && m_entries[i].key == selectedKey)
            m_selected = static_cast<int>(i);
    }
    changed(-1);
}

void CDlgFindListCtrl::DeleteRow(int row)
{
    if (!m_document || row < 0 || row >= GetRowCount())
        return;
    const int key = m_entries[static_cast<std::size_t>(row)].key;
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [key](const auto& e) { return e.key == key; });
    if (found == m_entries.end()) {
        CKirvaRunTime::Error(L"CDlgFindListCtrl::OnKeyDown generated an error because an item in the list control "
                             L"was not in the internal data structure");
        return;
    }
    if (m_results)
        m_results->RemoveItem(key);
    m_entries.erase(found);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].row = static_cast<int>(i);
    if (m_selected >= GetRowCount())
        m_selected = GetRowCount() - 1;
    changed(-1);
}

void CDlgFindReplace::OnInitDialog()
{
    m_view.SetChecked(kIgnoreCase, true);
    m_list.InitColumns();
}

void CDlgFindReplace::SetInViewLayout(bool sourceReadOnly)
{
    m_layout = kInView;
    m_view.CutBelowOptions();
    if (sourceReadOnly)
        DisableReplace();
}

void CDlgFindReplace::DisableReplace()
{
    m_view.SetEnabled(kReplace, false);
    m_view.SetEnabled(kReplaceAll, false);
    m_view.SetEnabled(kReplaceEdit, false);
}

void CDlgFindReplace::SetGlobalLayout()
{
    m_layout = kGlobal;
    m_view.SetVisible(kReplaceAll, false);
    m_view.MoveToPlaceOf(kCancel, kReplaceAll);
    m_view.MoveToPlaceOf(kHelp, kCancel);
    m_view.SetText(kFindNext, "Global &Find");
    m_view.SetText(kReplace, "&Replace All");
    m_view.SetText(kResultsCaption, "Global Find/Replace files:");
    m_view.SetTitle("Global Find and Replace");
}

bool CDlgFindReplace::ReadSearchOptions()
{
    static constexpr std::pair<int, int> kBoxes[] = {{kRegex, kOptRegex},
                                                     {kIgnoreCase, kOptIgnoreCase},
                                                     {kInsideTags, kOptInsideTags},
                                                     {kOutsideTags, kOptOutsideTags},
                                                     {kWholeWords, kOptWholeWords}};
    int options = 0;
    for (const auto& [control, bit] : kBoxes)
        if (m_view.IsChecked(control))
            options |= bit;
    const bool changed = options != m_options;
    m_options = options;
    return changed;
}

void CDlgFindReplace::ReadTexts()
{
    m_view.ActivateSourceView();
    m_find = m_view.FindText();
    m_replace = m_view.ReplaceText();
}

void CDlgFindReplace::RunGlobal(bool replacing)
{
    ReadSearchOptions();
    m_document->RunFindReplace(replacing, m_find, m_replace, m_options);
}

void CDlgFindReplace::OnFindNext()
{
    ReadTexts();
    if (!m_document)
        return;
    if (m_layout == kGlobal) {
        RunGlobal(false);
        return;
    }
    if (m_find.empty())
        return;
    m_replaceArmed = true;
    const bool optionsChanged = ReadSearchOptions();
    if (m_find == m_lastFind && !optionsChanged) {
        m_document->OnEditFindNext();
        return;
    }
    m_lastFind = m_find;
    m_document->OnEditFind(m_find, m_replace, m_options);
}

void CDlgFindReplace::OnReplace()
{
    ReadTexts();
    if (!m_document)
        return;
    if (m_layout == kGlobal) {
        RunGlobal(true);
        return;
    }
    const bool optionsChanged = ReadSearchOptions();
    if (m_find != m_lastFind || optionsChanged) {
        m_replaceArmed = true;
        m_lastReplace = m_replace;
        m_lastFind = m_find;
        m_document->OnEditFind(m_find, m_replace, m_options);
    } else if (m_replaceArmed) {
        m_replaceArmed = false;
        m_document->OnEditReplace(false);
    } else {
        // Selects the first match at or after the caret; the next press replaces it.
        m_replaceArmed = true;
        m_document->SelectFRIBasedOnSV();
    }
}

void CDlgFindReplace::OnReplaceAll()
{
    while (m_document) {
        ReadTexts();
        if (m_layout == kGlobal) {
            RunGlobal(true);
            return;
        }
        if (ReadSearchOptions() || m_find != m_lastFind) {
            m_lastFind = m_find;
            m_lastReplace = m_replace;
            m_document->OnEditFind(m_find, m_replace, m_options);
            continue;
        }
        m_document->OnEditReplace(true);
        return;
    }
}

void CDlgFindReplace::OnCancel()
{
    CloseProgress();
    if (m_document)
        m_document->CloseFindReplace();
    m_view.Close();
}

void CDlgFindReplace::OnOptionClicked(int control)
{
    if (control == kInsideTags)
        m_view.SetEnabled(kOutsideTags, !m_view.IsChecked(kInsideTags));
    else if (control == kOutsideTags)
        m_view.SetEnabled(kInsideTags, !m_view.IsChecked(kOutsideTags));
}

void CDlgFindReplace::ShowSearchProgress()
{
    m_progressCount = 1;
    if (m_progress)
        m_progress->SetStatus("Search Progress", "Searching...", 1);
}

void CDlgFindReplace::StepProgress()
{
    try {
        if (!m_progress) {
            m_progressCount = 1;
            m_progress = kirva::desktop::GetProgressDialog();
            if (!m_progress)
                return;
            m_progress->SetRange(1, m_list.GetRowCount());
            m_progress->SetStatus("Press the cancel button to cancel this operation", "Working...", 1);
        } else {
            ++m_progressCount;
            m_progress->SetStatus("Press the cancel button to cancel this operation", "Working...", m_progressCount);
            if (m_progressCount >= m_list.GetRowCount())
                kirva::desktop::DestroyProgressDialog(m_progress);
        }
        if (m_progress && m_pumpEvents)
            m_pumpEvents();
    } catch (...) {
        CKirvaRunTime::Error(L"Attempt to increment progress bar caused an exception.");
    }
}

void CDlgFindReplace::CloseProgress()
{
    if (m_progress)
        kirva::desktop::DestroyProgressDialog(m_progress);
}

bool CDlgFindReplace::IsProgressCancelled() const
{
    return m_progress && m_progress->cancelled();
}

}  // namespace findr
