// "Manage Orphans" (289): orphans, the files no page links to, are moved
// between the displayed list and the adopted list; Apply makes the adopted
// list the document's. Every move is linear in the lists' lengths, so a site
// with a hundred thousand orphans stays usable. COrphanException is the
// orphan feature's archive record: one file path.
#pragma once

#include "platform/archive/Archive.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kirva::desktop {

// One orphan as the engine listed it; the two further texts stay empty.
struct OrphanEntry
{
    std::string path;
    std::string second;
    std::string third;
};

// The texts of one list and which of them are selected.
class OrphanList
{
public:
    std::size_t size() const { return m_items.size(); }
    const std::string& at(std::size_t row) const { return m_items[row]; }
    const std::vector<std::string>& items() const { return m_items; }
    bool selected(std::size_t row) const { return row < m_selected.size() && m_selected[row]; }
    bool anySelected() const { return m_selectedCount > 0; }
    void setSelected(std::size_t row, bool on);
    void clearSelection();
    void reserve(std::size_t count) { m_items.reserve(count); }
    void push_back(std::string text) { m_items.push_back(std::move(text)); }
    // The selected texts, in order, appended to `to`; they leave this list.
    void moveSelectedTo(OrphanList& to);
    // Every text appended to `to`; this list is left empty.
    void moveAllTo(OrphanList& to);
    void clear();

private:
    std::vector<std::string> m_items;
    std::vector<bool> m_selected;
    std::size_t m_selectedCount = 0;
};

class CManageOrphansDlg
{
public:
    enum Control : int {
        kIdApply = 1,
        kIdCancel = 2,
        kIdDisplayed = 49171,
        kIdAdopted = 49172,
        kIdRight = 49173,
        kIdLeft = 49174,
        kIdAddAll = 49176,
        kIdRemoveAll = 49177,
        kIdHelp = 57670,
    };
    static constexpr const char* kCaption = "Manage Orphans";
    static constexpr const char* kDisplayedTitle = "Displayed orphans";
    static constexpr const char* kAdoptedTitle = "Adopted orphans";
    static constexpr const char* kInstruction =
        "Use the arrows to move orphans between the lists. If the item is moved into the adopted list then it will "
        "not appear in the list of orphaned files.";

    // `adopted`: the document's adopted list, rewritten by Apply (null: none).
    explicit CManageOrphansDlg(std::vector<std::string>* adopted) : m_adopted(adopted) {}

    std::vector<OrphanEntry> m_lstDisplayed;
    std::vector<OrphanEntry> m_lstAll;

    // Fills both lists; the arrows and Apply start disabled.
    void OnInitDialog();
    // A click in a list with its selection now: the arrow away from it only.
    void OnClickDisplayed();
    void OnClickAdopted();
    void OnRight();
    void OnLeft();
    void OnAddAll();
    void OnRemoveAll();
    // Apply: the adopted list becomes the document's; the dialog ends with OK.
    int OnApply();
    static int OnCancel() { return kIdCancel; }

    OrphanList& displayed() { return m_displayed; }
    OrphanList& adopted() { return m_adoptedList; }
    bool RightEnabled() const { return m_rightEnabled; }
    bool LeftEnabled() const { return m_leftEnabled; }
    bool ApplyEnabled() const { return m_applyEnabled; }

private:
    std::vector<std::string>* m_adopted;
    OrphanList m_displayed;
    OrphanList m_adoptedList;
    bool m_rightEnabled = false;
    bool m_leftEnabled = false;
    bool m_applyEnabled = false;
};

// The archive record of an orphan: its path (class "COrphanException", schema 0).
class COrphanException : public CArchiveObject
{
public:
    static constexpr const char* kClassName = "COrphanException";
    COrphanException() = default;
    explicit COrphanException(std::string path) : m_path(std::move(path)) {}
    const char* ClassName() const override { return kClassName; }
    std::uint16_t Schema() const override { return 0; }
    void Serialize(CArchive& archive) override;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace kirva::desktop
