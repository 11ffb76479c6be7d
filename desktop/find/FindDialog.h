// The Find and Replace dialog (334) as rules: which document call each button
// makes, the option check boxes, the three layouts, the progress steps of a
// global run and the result list with its sorting. A Qt window shows it.
#pragma once

#include "desktop/DlgProgress.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace findr {

// What the dialog asks of the site document.
class IFindDocument
{
public:
    virtual ~IFindDocument() = default;
    // A new search with the dialog's texts and option bits.
    virtual void OnEditFind(const std::string& find, const std::string& replace, int options) = 0;
    // Shows the next match of the current search (from the caret on).
    virtual void OnEditFindNext() = 0;
    // Replaces the shown match, or every remaining one.
    virtual void OnEditReplace(bool all) = 0;
    // Shows the match at or after the caret without moving past it.
    virtual void SelectFRIBasedOnSV() { OnEditFindNext(); }
    // The run over every row of the global layout.
    virtual void RunFindReplace(bool replacing, const std::string& find, const std::string& replacement,
                                int options) = 0;
    // The document's own loop over the site's files (RunFindReplace calls it).
    virtual void PerformGlobalFindReplace(bool replacing) = 0;
    // Opens a row's file in the source view with an in-view dialog of its own.
    virtual void ShowFindResult(const std::string& path, int key) = 0;
    // The dialog closes: the source view becomes writable again.
    virtual void CloseFindReplace() = 0;
};

// The document's per-file results, which the Delete key also trims.
class IFindResults
{
public:
    virtual ~IFindResults() = default;
    virtual void RemoveItem(int key) = 0;
};

struct FindFileEntry
{
    std::string path;
    std::string matches;
    std::string status;
    int key = 0;
    int row = 0;
};

// The result list (control 1432): one entry per row, in row order.
class CDlgFindListCtrl
{
public:
    enum Column { kPath = 0, kMatches = 1, kStatus = 2 };
    struct ColumnSpec
    {
        const char* title;
        int width;
        bool centred;
    };
    static constexpr ColumnSpec kColumns[] = {{"Search Files", 280, false}, {"Matches", 60, true}, {"Status", 150, false}};

    void InitColumns() { m_openOnDoubleClick = true; }
    int AddFileRow(int key, const std::string& path);
    void SetFileResult(int key, const std::string& status, int count);
    void ClearRows(bool all);
    void OpenRow(int row);
    int GetRowCount() const { return static_cast<int>(m_entries.size()); }
    // The header click: the first click on a column sorts descending, the next ascending.
    void SortByColumn(int column);
    // The Delete key on the selected row.
    void DeleteRow(int row);
    void DoubleClickRow(int row)
    {
        if (m_openOnDoubleClick)
            OpenRow(row);
    }

    const std::deque<FindFileEntry>& entries() const { return m_entries; }
    int selectedRow() const { return m_selected; }
    void select(int row) { m_selected = row; }
    void setDocument(IFindDocument* document) { m_document = document; }
    void setResults(IFindResults* results) { m_results = results; }

    // Told of changes so that a view can follow: every row (-1) or one.
    std::function<void(int row)> onChanged;

private:
    void SetEntryResult(FindFileEntry& entry, const std::string& status, int count);
    void changed(int row)
    {
        if (onChanged)
            onChanged(row);
    }
    std::uint32_t m_sortDirections = 0;
    bool m_openOnDoubleClick = false;
    IFindDocument* m_document = nullptr;
    IFindResults* m_results = nullptr;
    std::deque<FindFileEntry> m_entries;
    int m_selected = -1;
};

// What the rules ask of the window.
class IFindReplaceView
{
public:
    virtual ~IFindReplaceView() = default;
    virtual std::string FindText() = 0;
    virtual std::string ReplaceText() = 0;
    virtual bool IsChecked(int control) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual void SetEnabled(int control, bool enabled) = 0;
    virtual void SetVisible(int control, bool visible) = 0;
    virtual void SetText(int control, const std::string& text) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // Buttons change places (the global layout).
    virtual void MoveToPlaceOf(int control, int place) = 0;
    // Cut off below the "Search options" group (the in-view layout).
    virtual void CutBelowOptions() = 0;
    // Brings the source view to the front before the texts are read.
    virtual void ActivateSourceView() = 0;
    virtual void Close() = 0;
};

class CDlgFindReplace
{
public:
    // Control ids of dialog 334.
    enum Control {
        kFindNext = 3,
        kReplace = 4,
        kReplaceAll = 5,
        kCancel = 2,
        kHelp = 49175,
        kFindEdit = 1433,
        kReplaceEdit = 1424,
        kOptionsGroup = 1435,
        kWholeWords = 1429,
        kIgnoreCase = 1431,
        kInsideTags = 1430,
        kOutsideTags = 1428,
        kRegex = 1434,
        kResultsCaption = 1460,
        kResultList = 1432,
    };
    // Option bits.
    enum Option { kOptRegex = 1, kOptIgnoreCase = 2, kOptInsideTags = 4, kOptOutsideTags = 8, kOptWholeWords = 16 };
    enum Layout { kFull = 0, kInView = 1, kGlobal = 2 };

    explicit CDlgFindReplace(IFindReplaceView& view) : m_view(view) {}

    void setDocument(IFindDocument* document)
    {
        m_document = document;
        m_list.setDocument(document);
    }
    void OnInitDialog();
    // sourceReadOnly: the page in the source view cannot be changed.
    void SetInViewLayout(bool sourceReadOnly);
    void DisableReplace();
    void SetGlobalLayout();

    void OnFindNext();
    void OnReplace();
    void OnReplaceAll();
    void OnCancel();
    // The check box was clicked.
    void OnOptionClicked(int control);

    // Progress of a global run, once per file.
    void ShowSearchProgress();
    void StepProgress();
    void CloseProgress();
    bool IsProgressCancelled() const;
    // Dispatches the events waiting for the progress window and returns when
    // there are none (the window's Cancel stays usable during a run).
    void setEventPump(std::function<void()> pump) { m_pumpEvents = std::move(pump); }

    CDlgFindListCtrl& list() { return m_list; }
    int layout() const { return m_layout; }
    int options() const { return m_options; }
    bool replaceArmed() const { return m_replaceArmed; }

private:
    bool ReadSearchOptions();
    void ReadTexts();
    void RunGlobal(bool replacing);

    IFindReplaceView& m_view;
    IFindDocument* m_document = nullptr;
    std::string m_find;
    std::string m_replace;
    std::string m_lastFind;
    std::string m_lastReplace;
    bool m_replaceArmed = false;
    int m_options = kOptIgnoreCase;
    int m_layout = kFull;
    CDlgFindListCtrl m_list;
    kirva::desktop::CDlgProgress* m_progress = nullptr;
    int m_progressCount = 0;
    std::function<void()> m_pumpEvents;
};

}  // namespace findr
