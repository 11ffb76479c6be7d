#include "monitor/ui/EventSheet.h"

#include "monitor/ui/EventPages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kirva::monitor::ui {

namespace {

EventSheet* g_open = nullptr;

}  // namespace

EventSheet::EventSheet(QWidget* parent, EventSheetPageFactory pages) : QDialog(parent), m_factory(std::move(pages))
{
    setWindowTitle("Preferences");
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel;
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    layout->addWidget(m_heading);
    m_stack = new QStackedWidget;
    layout->addWidget(m_stack, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = new QPushButton("< &Back");
    m_next = new QPushButton("&Next >");
    m_finish = new QPushButton("&Finish");
    m_cancel = new QPushButton("Cancel");
    for (QPushButton* button : {m_back, m_next, m_finish, m_cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    m_finish->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, [this] { Back(); });
    connect(m_next, &QPushButton::clicked, this, [this] { Next(); });
    connect(m_finish, &QPushButton::clicked, this, [this] { Finish(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 320);
}

EventSheet* EventSheet::Open() { return g_open; }

int EventSheet::pageIndex() const { return m_current; }

bool EventSheet::Edit(CEventInfo& event, const EventEditorRequest& request)
{
    while (m_stack->count() > 0) {
        QWidget* page = m_stack->widget(0);
        m_stack->removeWidget(page);
    }
    m_pages = m_factory();
    m_request = request;
    m_working.emplace(event);
    if (request.logSetup)
        m_working->type = CEventInfo::typeAnalyzeLogs;
    for (auto& page : m_pages) {
        page->buttonsChanged = [this] { UpdateButtons(); };
        page->load(*m_working, request);
        m_stack->addWidget(page->widget());
    }
    ShowPage(0);
    g_open = this;
    const bool finished = exec() == QDialog::Accepted;
    g_open = nullptr;
    if (finished)
        event = *m_working;
    for (auto& page : m_pages)
        m_stack->removeWidget(page->widget());
    // The pages' widgets belong to their pages again; they go with them.
    for (auto& page : m_pages)
        delete page->widget();
    m_pages.clear();
    m_working.reset();
    return finished;
}

void EventSheet::ShowPage(int index)
{
    m_current = index;
    m_stack->setCurrentIndex(index);
    m_heading->setText(m_pages.empty() ? QString() : m_pages[static_cast<std::size_t>(index)]->title());
    if (!m_pages.empty())
        m_pages[static_cast<std::size_t>(index)]->activate(*m_working);
    UpdateButtons();
}

void EventSheet::UpdateButtons()
{
    const bool allowed = m_pages.empty() || m_pages[static_cast<std::size_t>(m_current)]->allowsNext();
    m_back->setEnabled(m_current > 0);
    m_next->setEnabled(allowed && m_current + 1 < static_cast<int>(m_pages.size()));
    m_finish->setEnabled(allowed);
}

bool EventSheet::ValidateCurrent()
{
    if (m_pages.empty())
        return true;
    QString message;
    if (m_pages[static_cast<std::size_t>(m_current)]->validate(message))
        return true;
    if (!message.isEmpty())
        EventPageBox().Show(message.toStdString(), desktop::kMbOk | desktop::kMbIconExclamation);
    return false;
}

void EventSheet::Next()
{
    if (!ValidateCurrent())
        return;
    m_pages[static_cast<std::size_t>(m_current)]->store(*m_working);
    int next = m_current + 1;
    while (next < static_cast<int>(m_pages.size()) && !m_pages[static_cast<std::size_t>(next)]->appliesTo(*m_working))
        ++next;
    if (next < static_cast<int>(m_pages.size()))
        ShowPage(next);
}

void EventSheet::Back()
{
    int back = m_current - 1;
    while (back > 0 && !m_pages[static_cast<std::size_t>(back)]->appliesTo(*m_working))
        --back;
    if (back >= 0)
        ShowPage(back);
}

void EventSheet::Finish()
{
    if (!ValidateCurrent())
        return;
    // Every page validates before anything is stored, the unvisited too;
    // each is shown while it does, so a question or message it puts has its
    // fields in sight.
    const int current = m_current;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (static_cast<int>(i) == current || !m_pages[i]->appliesTo(*m_working))
            continue;
        ShowPage(static_cast<int>(i));
        if (!ValidateCurrent())
            return;
    }
    ShowPage(current);
    for (auto& page : m_pages)
        if (page->appliesTo(*m_working))
            page->store(*m_working);
    accept();
}

}  // namespace kirva::monitor::ui
