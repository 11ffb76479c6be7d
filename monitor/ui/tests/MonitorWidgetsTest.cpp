// The window's parts on their own: the loop on Qt's event loop, the tool bar
// with labels, the link label, the failure sound's file and the built-in
// event sheet filled in as a user would.
#include "MonitorUiTestSupport.h"

#include "monitor/core/MonitorLoopQt.h"
#include "monitor/core/SoundScheme.h"
#include "monitor/ui/EventSheet.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <thread>

namespace kirva::monitor::ui {
namespace {

struct Recorder final : MonitorLoopSink
{
    void OnTimer(unsigned id) override { timers.push_back(id); }
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        messages.push_back({message, static_cast<unsigned>(wParam), static_cast<int>(lParam)});
        threads.push_back(std::this_thread::get_id());
    }
    struct Message
    {
        unsigned number;
        unsigned wParam;
        int lParam;
        bool operator==(const Message&) const = default;
    };
    std::vector<unsigned> timers;
    std::vector<Message> messages;
    std::vector<std::thread::id> threads;
};

TEST(QtMonitorLoopTest, MessagesFromAnyThreadArriveOnTheLoopsThreadWithTheirNumbers)
{
    testing::OffscreenApplication();
    QtMonitorLoop loop;
    Recorder sink;
    loop.setSink(&sink);
    std::thread worker([&loop] {
        loop.post(1061, 7, (3 << 16) | 5);
        loop.post(1068, 7, 0);
    });
    worker.join();
    EXPECT_TRUE(sink.messages.empty()) << "handled by the loop, not by the poster";
    QCoreApplication::sendPostedEvents(&loop);
    EXPECT_EQ(sink.messages, (std::vector<Recorder::Message>{{1061, 7, (3 << 16) | 5}, {1068, 7, 0}}));
    for (const auto& id : sink.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    loop.setSink(nullptr);
}

struct TypeFilter final : QObject
{
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() >= QEvent::User)
            types.push_back(event->type());
        return false;
    }
    std::vector<int> types;
};

TEST(QtMonitorLoopTest, APostedMessageIsAnEventOfTheSameNumber)
{
    testing::OffscreenApplication();
    QtMonitorLoop loop;
    TypeFilter filter;
    loop.installEventFilter(&filter);
    loop.post(1026, 0, 0);
    loop.post(1125, 0, 0);
    QCoreApplication::sendPostedEvents(&loop);
    EXPECT_EQ(filter.types, (std::vector<int>{1026, 1125}));
}

TEST(EventListWidgetTest, RowsGoToTheEndOrTheTopAndAnImageOfMinusOneLeavesNone)
{
    testing::OffscreenApplication();
    EventListWidget list;
    EXPECT_EQ(list.AddColumn(0, "Name", 150), 0);
    EXPECT_EQ(list.AddColumn(1, "Action", 120), 1);
    EXPECT_EQ(list.AddItem("first", 1, -1, false), 0);
    EXPECT_EQ(list.AddItem("second", 2, 3, false), 1);
    EXPECT_EQ(list.AddItem("top", 3, 2, true), 0);
    EXPECT_EQ(list.GetCellText(0, 0), "top");
    EXPECT_EQ(list.GetCellText(1, 0), "first");
    EXPECT_TRUE(list.topLevelItem(1)->icon(0).isNull());
    EXPECT_FALSE(list.topLevelItem(2)->icon(0).isNull());
    EXPECT_EQ(list.GetImage(2), 3);
    EXPECT_TRUE(list.SetCell(2, 1, "Check"));
    EXPECT_FALSE(list.SetCell(3, 1, "no row"));
    EXPECT_FALSE(list.SetCell(0, 2, "no column"));
    EXPECT_EQ(list.FindRow("second"), 2);
    EXPECT_EQ(list.FindRow("none"), -1);
    list.SelectItem(2, true);
    EXPECT_TRUE(list.topLevelItem(2)->isSelected());
    EXPECT_EQ(list.currentItem(), list.topLevelItem(2));
    list.SelectItem(2, false);
    EXPECT_FALSE(list.topLevelItem(2)->isSelected());
    EXPECT_EQ(list.currentItem(), nullptr);
}

TEST(QtMonitorLoopTest, TimersRepeatByIdUntilKilled)
{
    testing::OffscreenApplication();
    QtMonitorLoop loop;
    Recorder sink;
    loop.setSink(&sink);
    loop.setTimer(1792, 10);
    loop.setTimer(256, 60000);
    EXPECT_TRUE(loop.timerArmed(1792));
    EXPECT_EQ(loop.timerPeriod(256), 60000);
    ASSERT_TRUE(QTest::qWaitFor([&sink] { return sink.timers.size() >= 3; }, 5000));
    loop.killTimer(1792);
    EXPECT_FALSE(loop.timerArmed(1792));
    const std::size_t fired = sink.timers.size();
    QTest::qWait(40);
    EXPECT_EQ(sink.timers.size(), fired);
    EXPECT_EQ(std::count(sink.timers.begin(), sink.timers.end(), 1792u), static_cast<long>(fired));
    loop.setTimer(256, 5);  // a new period for an armed id
    EXPECT_EQ(loop.timerPeriod(256), 5);
    loop.setSink(nullptr);
}

TEST(CoolToolBarTest, SeparatorsTakeNoLabelAndHitNothing)
{
    testing::OffscreenApplication();
    QWidget owner;
    auto* bar = new CoolToolBar(&owner);
    EXPECT_FALSE(bar->LoadToolBar({}, "", nullptr));
    ASSERT_TRUE(bar->LoadToolBar({11, 0, 12, 13}, "One\nTwo\nThree\n", nullptr));
    bar->resize(400, 60);
    owner.resize(400, 60);
    owner.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->ActionOf(12)->text(), "Two");
    EXPECT_EQ(bar->ActionOf(13)->text(), "Three");
    const QRect first = bar->widgetForAction(bar->ActionOf(11))->geometry();
    const QRect second = bar->widgetForAction(bar->ActionOf(12))->geometry();
    EXPECT_EQ(bar->OnToolHitTest(first.center()), 11);
    EXPECT_EQ(bar->OnToolHitTest(second.center()), 12);
    EXPECT_EQ(bar->OnToolHitTest(QPoint((first.right() + second.left()) / 2, first.center().y())), -1);
    EXPECT_EQ(bar->OnToolHitTest(QPoint(399, 59)), -1);
    // Updates run only while the window is seen.
    auto disabled = [](int) { return CommandState{false, 0, ""}; };
    owner.hide();
    bar->UpdateButtons(disabled);
    EXPECT_TRUE(bar->ActionOf(11)->isEnabled());
    owner.show();
    bar->UpdateButtons(disabled);
    EXPECT_FALSE(bar->ActionOf(11)->isEnabled());
}

TEST(HyperlinkLabelTest, OpensItsOwnTextAndTurnsVisitedOnlyOnSuccess)
{
    testing::OffscreenApplication();
    HyperlinkLabel link("https://kirva.example.com/");
    std::vector<QString> opened;
    bool succeed = false;
    link.opener = [&](const QString& target) {
        opened.push_back(target);
        return succeed;
    };
    link.resize(200, 20);
    link.show();
    EXPECT_EQ(link.linkColour(), QColor(0, 0, 255));
    EXPECT_TRUE(link.font().underline());
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QString>{"https://kirva.example.com/"});
    EXPECT_FALSE(link.visited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    succeed = true;
    link.setTarget("mailto:support@kirva.example.com");
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened.back(), "mailto:support@kirva.example.com");
    EXPECT_TRUE(link.visited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(128, 0, 128));
}

TEST(SoundSchemeTest, TheSchemesFileOfTheAliasWhenItIsThere)
{
    kirva::testing::TempHome home;
    const std::string wave = home.path() + "/failure.wav";
    std::ofstream(wave) << "RIFF";
    auto set = [](const std::wstring& path, const std::string& file) {
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, path, reg::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        const auto data = reg::StringData(AnsiToWide(file));
        reg::RegSetValueEx(key, L"", reg::REG_SZ, data.data(), data.size());
        reg::RegCloseKey(key);
    };
    EXPECT_EQ(SchemeSoundFile("Tarnoc", "EventFailure"), "");
    set(L"AppEvents\\Schemes\\Apps\\Tarnoc\\EventFailure\\.current", wave);
    EXPECT_EQ(SchemeSoundFile("Tarnoc", "EventFailure"), wave);
    EXPECT_EQ(SchemeSoundFile("Other", "EventFailure"), "");
    set(L"AppEvents\\Schemes\\Apps\\Tarnoc\\EventFailure\\.Current", home.path() + "/gone.wav");
    EXPECT_EQ(SchemeSoundFile("Tarnoc", "EventFailure"), "");
    set(L"AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Current", wave);
    EXPECT_EQ(SchemeSoundFile("Tarnoc", ".Default"), wave);
}

template <typename T>
T* Child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class EventSheetTest : public testing::MonitorWindowTest
{
};

TEST_F(EventSheetTest, ANewEventIsNamedTypedAndScheduledThroughTheSheet)
{
    EventSheet sheet;
    Add(CEventInfo::typeCheckServer, "Existing");
    // The window's editor is the real sheet here.
    {
        TarnocWindowOptions real;
        real.box = &box;
        real.dialogs.editor = &sheet;
        real.trayAvailable = 1;
        real.endProgram = [this] { ++ended; };
        window = std::make_unique<TarnocWindow>(real);
        window->Start(false, false, false);
    }
    bool filled = false;
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->windowTitle(), "Preferences");
        EXPECT_FALSE(open->backButton()->isEnabled());
        QTest::mouseClick(Child<QRadioButton>(open, "typeServer"), Qt::LeftButton);
        Child<QLineEdit>(open, "eventName")->setText("Shop");
        Child<QLineEdit>(open, "eventSite")->setText("127.0.0.1:8/shop/");
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        EXPECT_EQ(open->pageIndex(), 1);
        Child<QRadioButton>(open, "scheduleKind1")->setChecked(true);
        Child<QComboBox>(open, "intervalUnit")->setCurrentIndex(1);
        filled = true;
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
    });
    window->dialog().OnCommand(ID_ADD_EVENT);
    ASSERT_TRUE(filled);
    ASSERT_EQ(EventList().size(), 2u);
    const CEventInfo& added = EventList().back();
    EXPECT_EQ(added.name, "Shop");
    EXPECT_EQ(added.type, CEventInfo::typeCheckServer);
    EXPECT_EQ(added.site.site, "http://127.0.0.1:8/shop/");
    EXPECT_EQ(added.scheduleKind, 1);
    EXPECT_EQ(added.intervalUnit, 1);
    EXPECT_EQ(Cell(1, 0), "Shop");
    EXPECT_EQ(Cell(1, 3).rfind("Every hour starting ", 0), 0u) << Cell(1, 3);
}

TEST_F(EventSheetTest, TheLogSetupFixesTheTypeAndCancelKeepsTheEvent)
{
    EventSheet sheet;
    CEventInfo event;
    event.name = "Before";
    EventEditorRequest request;
    request.logSetup = true;
    request.events = &EventList();
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        auto* logs = Child<QRadioButton>(open, "typeLogs");
        EXPECT_TRUE(logs->isChecked());
        EXPECT_FALSE(logs->isVisible());
        for (const char* other : {"typeServer", "typeAnalyze", "typeCompare", "typeLaunch"})
            EXPECT_FALSE(Child<QRadioButton>(open, other)->isEnabled()) << other;
        Child<QLineEdit>(open, "eventName")->setText("Changed");
        QTest::mouseClick(open->cancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(sheet.Edit(event, request));
    EXPECT_EQ(event.name, "Before");
}

}  // namespace
}  // namespace kirva::monitor::ui
