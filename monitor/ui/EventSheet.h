// The event editor: a wizard-style sheet of pages ("Select Sites and Event
// Type", "Enter Scheduling Information", "E-mail Notification") with Back,
// Next, Finish and Cancel. Each page is an EventSheetPage; MakeEventPages
// (EventPages.h) gives the editor's pages, and tests can give others.
#pragma once

#include "monitor/ui/MonitorPorts.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QLabel;

namespace kirva::monitor::ui {

class EventSheetPage
{
public:
    virtual ~EventSheetPage() = default;
    virtual QString title() const = 0;
    // Made once; the sheet takes it into its stack.
    virtual QWidget* widget() = 0;
    // Fills the page from the event before the sheet opens.
    virtual void load(const CEventInfo& event, const EventEditorRequest& request) = 0;
    // The page's check when the user leaves it (Next or Finish): false keeps
    // the user on it, with `message` shown when not empty.
    virtual bool validate(QString& message) = 0;
    // Writes the page's values into the event (after every page validated).
    virtual void store(CEventInfo& event) = 0;
    // Whether the page is shown for the event as edited so far.
    virtual bool appliesTo(const CEventInfo& /*event*/) const { return true; }
    // Whether Next and Finish may be pressed now.
    virtual bool allowsNext() const { return true; }
    // The page is shown; `edited` holds what the pages before it stored.
    virtual void activate(const CEventInfo& /*edited*/) {}
    // Set by the sheet: a page calls it when allowsNext may have changed.
    std::function<void()> buttonsChanged;
};

using EventSheetPages = std::vector<std::unique_ptr<EventSheetPage>>;
using EventSheetPageFactory = std::function<EventSheetPages()>;

// The editor's pages (EventPages.cpp).
EventSheetPages MakeEventPages();

class EventSheet final : public QDialog, public IEventEditor
{
    Q_OBJECT
public:
    explicit EventSheet(QWidget* parent = nullptr, EventSheetPageFactory pages = MakeEventPages);
    bool Edit(CEventInfo& event, const EventEditorRequest& request) override;

    // For tests: the sheet while it is open.
    static EventSheet* Open();
    int pageIndex() const;
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* finishButton() const { return m_finish; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void ShowPage(int index);
    void UpdateButtons();
    void Next();
    void Back();
    void Finish();
    bool ValidateCurrent();

    EventSheetPageFactory m_factory;
    EventSheetPages m_pages;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_heading = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    std::optional<CEventInfo> m_working;
    EventEditorRequest m_request;
    int m_current = 0;
};

}  // namespace kirva::monitor::ui
