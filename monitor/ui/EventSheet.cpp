#include "monitor/ui/EventSheet.h"

#include "monitor/core/Schedule.h"
#include "monitor/core/MonitorUtil.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kirva::monitor::ui {

namespace {

EventSheet* g_open = nullptr;

struct TypeChoice
{
    int type;
    const char* text;
};
constexpr TypeChoice kTypes[] = {
    {CEventInfo::typeCheckServer, "Check server response"}, {CEventInfo::typeAnalyzeSite, "Analyze site"},
    {CEventInfo::typeCompareSites, "Compare site maps"},    {CEventInfo::typeAnalyzeLogs, "Analyze log files"},
    {CEventInfo::typeLaunch, "Launch Application"},
};

class TypePage final : public EventSheetPage
{
public:
    QString title() const override { return "Select Sites and Event Type"; }
    QWidget* widget() override
    {
        if (m_widget)
            return m_widget;
        m_widget = new QWidget;
        auto* form = new QFormLayout(m_widget);
        m_name = new QLineEdit;
        m_name->setObjectName("eventName");
        m_type = new QComboBox;
        m_type->setObjectName("eventType");
        m_site = new QLineEdit;
        m_site->setObjectName("eventSite");
        m_second = new QLineEdit;
        m_second->setObjectName("comparisonSite");
        m_program = new QLineEdit;
        m_program->setObjectName("programPath");
        m_arguments = new QLineEdit;
        m_arguments->setObjectName("programArguments");
        form->addRow("&Name:", m_name);
        form->addRow("&Action:", m_type);
        form->addRow("&Site URL:", m_site);
        form->addRow("&Compare with:", m_second);
        form->addRow("Application &path:", m_program);
        form->addRow("A&rguments:", m_arguments);
        m_form = form;
        QObject::connect(m_type, &QComboBox::currentIndexChanged, m_widget, [this] { Arrange(); });
        return m_widget;
    }
    void load(const CEventInfo& event, const EventEditorRequest& request) override
    {
        widget();
        m_type->clear();
        for (const TypeChoice& choice : kTypes) {
            if (choice.type == CEventInfo::typeAnalyzeLogs && !request.offerLogType)
                continue;
            if (request.logSetup && choice.type != CEventInfo::typeAnalyzeLogs)
                continue;
            m_type->addItem(choice.text, choice.type);
        }
        const int at = m_type->findData(request.logSetup ? CEventInfo::typeAnalyzeLogs : event.type);
        m_type->setCurrentIndex(at < 0 ? 0 : at);
        m_type->setEnabled(!request.logSetup);
        m_name->setText(QString::fromStdString(event.name));
        m_site->setText(QString::fromStdString(event.site.site));
        m_second->setText(QString::fromStdString(event.comparisonSite.site));
        m_program->setText(QString::fromStdString(event.launchCommand.programPath));
        m_arguments->setText(QString::fromStdString(event.launchCommand.arguments));
        m_names.clear();
        if (request.events)
            for (const CEventInfo& other : *request.events)
                if (other.id != event.id)
                    m_names.push_back(other.name);
        Arrange();
    }
    bool validate(QString& message) override
    {
        const std::string name = m_name->text().trimmed().toStdString();
        if (name.empty())
            message = "Please enter a name for this event";
        else if (name.find('"') != std::string::npos)
            message = "Event names cannot contain quotes. Please enter another name.";
        else if (std::find(m_names.begin(), m_names.end(), name) != m_names.end())
            message = "An event with this name already exists. Please enter another name.";
        else if (Type() == CEventInfo::typeLaunch && m_program->text().trimmed().isEmpty())
            message = "Please enter a value for Application Path.";
        else if (Type() != CEventInfo::typeLaunch && m_site->text().trimmed().isEmpty())
            message = "Please enter a value for Site URL.";
        else if (Type() == CEventInfo::typeCompareSites && m_second->text().trimmed().isEmpty())
            message = "Please enter a value for Site URL.";
        return message.isEmpty();
    }
    void store(CEventInfo& event) override
    {
        event.name = m_name->text().trimmed().toStdString();
        event.type = Type();
        if (event.type == CEventInfo::typeLaunch) {
            event.launchCommand.programPath = m_program->text().trimmed().toStdString();
            event.launchCommand.arguments = m_arguments->text().trimmed().toStdString();
            return;
        }
        std::string site = m_site->text().trimmed().toStdString();
        if (event.type == CEventInfo::typeCheckServer && site.find("://") == std::string::npos)
            site = "http://" + site;
        event.site.site = site;
        if (event.type == CEventInfo::typeCompareSites)
            event.comparisonSite.site = m_second->text().trimmed().toStdString();
    }

private:
    int Type() const { return m_type->currentData().toInt(); }
    void Arrange()
    {
        const int type = Type();
        m_form->setRowVisible(m_site, type != CEventInfo::typeLaunch);
        m_form->setRowVisible(m_second, type == CEventInfo::typeCompareSites);
        m_form->setRowVisible(m_program, type == CEventInfo::typeLaunch);
        m_form->setRowVisible(m_arguments, type == CEventInfo::typeLaunch);
    }
    QWidget* m_widget = nullptr;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_site = nullptr;
    QLineEdit* m_second = nullptr;
    QLineEdit* m_program = nullptr;
    QLineEdit* m_arguments = nullptr;
    std::vector<std::string> m_names;
};

class SchedulePage final : public EventSheetPage
{
public:
    QString title() const override { return "Enter Scheduling Information"; }
    QWidget* widget() override
    {
        if (m_widget)
            return m_widget;
        m_widget = new QWidget;
        auto* layout = new QVBoxLayout(m_widget);
        m_kinds = new QButtonGroup(m_widget);
        auto add = [&](int kind, const char* text) {
            auto* radio = new QRadioButton(text);
            radio->setObjectName(QString("scheduleKind%1").arg(kind));
            m_kinds->addButton(radio, kind);
            return radio;
        };
        layout->addWidget(add(0, "&Not scheduled"));
        auto* every = new QHBoxLayout;
        every->addWidget(add(1, "&Every"));
        m_count = new QSpinBox;
        m_count->setObjectName("intervalCount");
        m_count->setRange(1, 999);
        m_unit = new QComboBox;
        m_unit->setObjectName("intervalUnit");
        m_unit->addItems({"Minute(s)", "Hour(s)", "Day(s)", "Week(s)"});
        every->addWidget(m_count);
        every->addWidget(m_unit);
        every->addWidget(new QLabel("starting at the time below"));
        every->addStretch();
        layout->addLayout(every);
        layout->addWidget(add(3, "Run &one time at the time below"));
        // Week days are chosen on the full scheduling page; here they are kept.
        layout->addWidget(add(2, "At the time below on the &week days chosen before"));
        auto* after = new QHBoxLayout;
        after->addWidget(add(4, "&After event"));
        m_after = new QComboBox;
        m_after->setObjectName("afterEvent");
        after->addWidget(m_after, 1);
        layout->addLayout(after);
        auto* when = new QHBoxLayout;
        auto* timeLabel = new QLabel("&Time:");
        when->addWidget(timeLabel);
        m_time = new QDateTimeEdit;
        timeLabel->setBuddy(m_time);
        m_time->setObjectName("scheduleTime");
        m_time->setDisplayFormat("yyyy-MM-dd HH:mm");
        m_time->setCalendarPopup(true);
        when->addWidget(m_time);
        when->addStretch();
        layout->addLayout(when);
        layout->addStretch();
        return m_widget;
    }
    void load(const CEventInfo& event, const EventEditorRequest& request) override
    {
        widget();
        m_after->clear();
        if (request.events)
            for (const CEventInfo& other : *request.events)
                if (other.id != event.id &&
                    const_cast<CEventInfo&>(event).CanFollow(other.id, const_cast<CEventInfoList&>(*request.events)))
                    m_after->addItem(QString::fromStdString(other.name), static_cast<qulonglong>(other.id));
        m_kinds->button(4)->setEnabled(m_after->count() > 0);
        m_weekDays = event.scheduleKind == 2 || event.scheduleKind == -2;
        m_kinds->button(2)->setVisible(m_weekDays);
        int kind = event.scheduleKind < 0 ? -event.scheduleKind : event.scheduleKind;
        std::int64_t time = event.scheduleTime;
        if (event.name.empty() && kind == 0) {
            // A new event runs once, at the next midnight (UTC).
            kind = 3;
            time = (MonitorNow() / 86400 + 1) * 86400;
        }
        if (kind == 4) {
            const int at = m_after->findData(static_cast<qulonglong>(event.scheduleTime));
            m_after->setCurrentIndex(at < 0 ? 0 : at);
            time = MonitorNow();
        }
        if (QAbstractButton* button = m_kinds->button(kind); button && button->isEnabled())
            button->setChecked(true);
        else
            m_kinds->button(0)->setChecked(true);
        m_count->setValue(event.intervalCount > 0 ? event.intervalCount : 1);
        m_unit->setCurrentIndex(event.intervalUnit >= 0 && event.intervalUnit < 4 ? event.intervalUnit : 0);
        m_time->setDateTime(QDateTime::fromSecsSinceEpoch(time > 0 ? time : MonitorNow()));
    }
    bool validate(QString&) override { return true; }
    void store(CEventInfo& event) override
    {
        const int kind = m_kinds->checkedId() < 0 ? 0 : m_kinds->checkedId();
        event.scheduleKind = kind;
        event.intervalCount = m_count->value();
        event.intervalUnit = m_unit->currentIndex();
        event.scheduleTime = kind == 4 ? static_cast<std::int64_t>(m_after->currentData().toULongLong())
                                       : m_time->dateTime().toSecsSinceEpoch();
        event.nextRun = 0;
    }

private:
    QWidget* m_widget = nullptr;
    QButtonGroup* m_kinds = nullptr;
    QSpinBox* m_count = nullptr;
    QComboBox* m_unit = nullptr;
    QComboBox* m_after = nullptr;
    QDateTimeEdit* m_time = nullptr;
    bool m_weekDays = false;
};

}  // namespace

EventSheetPages MakeBasicPages()
{
    EventSheetPages pages;
    pages.push_back(std::make_unique<TypePage>());
    pages.push_back(std::make_unique<SchedulePage>());
    return pages;
}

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
    m_back->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < static_cast<int>(m_pages.size()));
}

bool EventSheet::ValidateCurrent()
{
    if (m_pages.empty())
        return true;
    QString message;
    if (m_pages[static_cast<std::size_t>(m_current)]->validate(message))
        return true;
    if (!message.isEmpty())
        QMessageBox::warning(this, "KIRVA Tarnoc", message);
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
    // Every page validates before anything is stored, the unvisited too.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        QString message;
        if (!m_pages[i]->appliesTo(*m_working) || m_pages[i]->validate(message))
            continue;
        ShowPage(static_cast<int>(i));
        if (!message.isEmpty())
            QMessageBox::warning(this, "KIRVA Tarnoc", message);
        return;
    }
    for (auto& page : m_pages)
        if (page->appliesTo(*m_working))
            page->store(*m_working);
    accept();
}

}  // namespace kirva::monitor::ui
