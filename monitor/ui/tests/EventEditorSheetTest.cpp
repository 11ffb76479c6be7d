// The event editor as the user meets it, on the offscreen platform: a new
// event without a type, the comparison's site-map sides, and an event made
// through the window's sheet that is stored with every field, loads back from
// the registry store and runs in the real program.
#include "MonitorUiTestSupport.h"

#include "monitor/core/EventStore.h"
#include "monitor/ui/EventTypePages.h"
#include "testing/Process.h"
#include "testing/SmtpGreeter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace kirva::monitor::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename T>
T* Find(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

using EventEditorSheetTest = testing::EventEditorTest;

TEST_F(EventEditorSheetTest, ANewEventChoosesItsTypeBeforeItsNameAndNext)
{
    EventSheet sheet;
    CEventInfo event;
    EventEditorRequest request;
    request.events = &EventList();
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        for (const char* type : {"typeServer", "typeAnalyze", "typeCompare", "typeLaunch"})
            EXPECT_FALSE(Find<QRadioButton>(open, type)->isChecked()) << type;
        EXPECT_FALSE(Find<QLineEdit>(open, "eventName")->isEnabled());
        EXPECT_FALSE(Find<QLabel>(open, "eventNameLabel")->isEnabled());
        EXPECT_FALSE(open->nextButton()->isEnabled());
        EXPECT_FALSE(open->finishButton()->isEnabled());
        EXPECT_FALSE(open->backButton()->isEnabled());
        auto* frame = Find<QStackedWidget>(open, "typeFrame");
        const struct
        {
            const char* radio;
            const char* caption;
            const char* page;
        } types[] = {{"typeCompare", "Compare site maps", "compareSitesPage"},
                     {"typeAnalyze", "Analyze site", "analyzeSitePage"},
                     {"typeLaunch", "Launch Application", "launchAppPage"},
                     {"typeServer", "Check server response", "serverSitePage"}};
        for (const auto& t : types) {
            Find<QRadioButton>(open, t.radio)->click();
            EXPECT_EQ(Find<QGroupBox>(open, "typeGroup")->title(), t.caption);
            EXPECT_EQ(frame->currentWidget()->objectName(), t.page);
        }
        EXPECT_TRUE(Find<QLineEdit>(open, "eventName")->isEnabled());
        EXPECT_TRUE(open->nextButton()->isEnabled());
        EXPECT_TRUE(open->finishButton()->isEnabled());
        // Values typed into another type's page stay there while it is hidden.
        Find<QLineEdit>(open, "eventSite")->setText("shop.example.com");
        Find<QRadioButton>(open, "typeLaunch")->click();
        Find<QRadioButton>(open, "typeServer")->click();
        EXPECT_EQ(Find<QLineEdit>(open, "eventSite")->text(), "shop.example.com");
        // Finish without a name: the message, and the name gets the focus.
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->pageIndex(), 0);
        open->reject();
    });
    EXPECT_FALSE(sheet.Edit(event, request));
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextEnterEventName});
}

TEST_F(EventEditorSheetTest, TheComparisonsSiteMapSidesAreBrowsedAndTheSameMapTwiceIsRefused)
{
    const std::string maps = home.path() + "/maps/";
    fs::create_directories(maps);
    std::ofstream(maps + "monday.xkvt") << "map";
    std::ofstream(maps + "tuesday.xkvt") << "map";
    std::deque<std::string> chosen{maps + "monday.xkvt", maps + "monday.xkvt", maps + "tuesday.xkvt"};
    std::vector<std::string> filters;
    EventPageServices().chooseFile = [&](const std::string& filter) {
        filters.push_back(filter);
        const std::string next = chosen.front();
        chosen.pop_front();
        return next;
    };
    EventSheet sheet;
    CEventInfo event;
    EventEditorRequest request;
    request.events = &EventList();
    box.answers = {desktop::kIdOk, desktop::kIdYes};
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        Find<QRadioButton>(open, "typeCompare")->click();
        Find<QLineEdit>(open, "eventName")->setText("Monday against Tuesday");
        auto* baseline = Find<QLineEdit>(open, "baselineSite");
        auto* baselineButton = Find<QPushButton>(open, "baselineSelect");
        EXPECT_FALSE(baseline->isEnabled());
        EXPECT_EQ(baselineButton->text(), "&Select...");
        Find<QCheckBox>(open, "baselineMap")->click();
        EXPECT_TRUE(baseline->isEnabled());
        EXPECT_EQ(baselineButton->text(), "Browse...");
        QTest::mouseClick(baselineButton, Qt::LeftButton);
        Find<QCheckBox>(open, "comparisonMap")->click();
        QTest::mouseClick(Find<QPushButton>(open, "comparisonSelect"), Qt::LeftButton);
        EXPECT_EQ(Find<QLineEdit>(open, "comparisonSite")->text().toStdString(), maps + "monday.xkvt");
        Find<QLineEdit>(open, "reportFolder")->setText(QString::fromStdString(home.path() + "/compare"));
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        EXPECT_EQ(open->pageIndex(), 0) << "the same map on both sides";
        QTest::mouseClick(Find<QPushButton>(open, "comparisonSelect"), Qt::LeftButton);
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        if (open->isVisible())
            open->reject();
    });
    ASSERT_TRUE(sheet.Edit(event, request));
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0], kTextSitesSame);
    EXPECT_EQ(box.shown[1], FormatPageText(kTextCreateFolder, home.path() + "/compare/"));
    EXPECT_EQ(filters.size(), 3u);
    EXPECT_NE(filters[0].find("*.xkvt"), std::string::npos);
    EXPECT_EQ(event.type, CEventInfo::typeCompareSites);
    EXPECT_EQ(event.site.site, maps + "monday.xkvt");
    EXPECT_EQ(event.comparisonSite.site, maps + "tuesday.xkvt");
    EXPECT_EQ(event.reportFolder, home.path() + "/compare/");
    EXPECT_EQ(event.reportFolderCopy, home.path() + "/compare/");
    EXPECT_TRUE(fs::is_directory(home.path() + "/compare/"));
}

// The real program on the store the sheet wrote, with the rows it shows.
class TarnocRun
{
public:
    explicit TarnocRun(const std::string& rowLog) : m_rowLog(rowLog)
    {
        ::setenv("KIRVA_TARNOC_ROW_LOG", rowLog.c_str(), 1);
        m_pid = kirva::testing::Spawn({KIRVA_TARNOC_EXE});
        ::unsetenv("KIRVA_TARNOC_ROW_LOG");
    }
    ~TarnocRun()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    // The row log once `done` holds for its text (20 s at most).
    std::string WaitFor(const std::function<bool(const std::string&)>& done) const
    {
        std::string text;
        for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            std::ifstream in(m_rowLog);
            text.assign(std::istreambuf_iterator<char>(in), {});
            if (done(text))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

private:
    std::string m_rowLog;
    pid_t m_pid = -1;
};

TEST_F(EventEditorSheetTest, AnEventMadeThroughTheSheetIsStoredWithEveryFieldAndRunsInTheProgram)
{
    kirva::testing::Greeter mailServer("220 mail.example.test ESMTP\r\n");
    EventSheet sheet;
    Add(CEventInfo::typeCheckServer, "Earlier");
    MonitorDialogs dialogs;
    dialogs.editor = &sheet;
    OpenWith(dialogs);
    const std::string ran = home.path() + "/ran";
    const std::int64_t at = MonitorNow() + 4;
    bool filled = false;
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        Find<QRadioButton>(open, "typeLaunch")->click();
        Find<QLineEdit>(open, "eventName")->setText("  Touch, then tell ");
        Find<QLineEdit>(open, "programPath")->setText("/usr/bin/touch");
        Find<QLineEdit>(open, "programArguments")->setText(QString::fromStdString(ran));
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        ASSERT_EQ(open->pageIndex(), 1);
        EXPECT_FALSE(Find<QCheckBox>(open, "stopIfLonger")->isEnabled()) << "a program launched is not stopped";
        Find<QRadioButton>(open, "scheduleKind3")->click();
        Find<QDateTimeEdit>(open, "onceAt")->setDateTime(QDateTime::fromSecsSinceEpoch(at));
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        ASSERT_EQ(open->pageIndex(), 2);
        Find<QRadioButton>(open, "mailRule1")->click();
        Find<QLineEdit>(open, "recipients")->setText("ops@example.test,dev@example.test");
        Find<QRadioButton>(open, "useSmtp")->click();
        Find<QLineEdit>(open, "smtpServer")->setText(QString::fromStdString(mailServer.server()));
        Find<QLineEdit>(open, "fromAddress")->setText("tarnoc@example.test");
        filled = true;
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
        if (open->isVisible())
            open->reject();
    });
    window->dialog().OnCommand(ID_ADD_EVENT);
    ASSERT_TRUE(filled);
    EXPECT_TRUE(box.shown.empty()) << box.shown.front();
    ASSERT_EQ(EventList().size(), 2u);
    const CEventInfo& made = EventList().back();

    CEventInfoList stored;
    LoadTasks(stored);
    ASSERT_EQ(stored.size(), 2u);
    const CEventInfo& loaded = stored.back();
    EXPECT_EQ(loaded.id, made.id);
    EXPECT_EQ(loaded.type, CEventInfo::typeLaunch);
    EXPECT_EQ(loaded.name, "Touch, then tell");
    EXPECT_EQ(loaded.launchCommand.programPath, "/usr/bin/touch");
    EXPECT_EQ(loaded.launchCommand.arguments, ran);
    EXPECT_EQ(loaded.scheduleKind, 3);
    EXPECT_EQ(loaded.scheduleTime, at);
    EXPECT_EQ(loaded.mailRule, 1);
    EXPECT_EQ(loaded.recipient, "ops@example.test; dev@example.test");
    EXPECT_EQ(loaded.useSmtp, 1);
    EXPECT_EQ(loaded.smtpServer, mailServer.server());
    EXPECT_EQ(loaded.sender, "tarnoc@example.test");
    EXPECT_EQ(loaded.reportsUrl, "");
    EXPECT_EQ(loaded.reportFolder, home.path() + "/data/Reports/Touch, then tell/File/");
    // Every other field too: the loaded record is the one the window holds.
    std::string listedRecord;
    std::string loadedRecord;
    made.ToRecord(listedRecord);
    loaded.ToRecord(loadedRecord);
    EXPECT_EQ(loadedRecord, listedRecord);
    // The editor's mail choices are the next event's defaults.
    EXPECT_EQ(Settings().smtpServer, mailServer.server());

    // The window goes; the real program takes the store and runs the event.
    window.reset();
    EventList().clear();
    TarnocRun program(home.path() + "/rows.txt");
    ASSERT_TRUE(program.started());
    const std::string rows = program.WaitFor([&ran](const std::string&) { return fs::exists(ran); });
    EXPECT_NE(rows.find("Touch, then tell\t/usr/bin/touch\t"), std::string::npos) << rows;
    EXPECT_TRUE(fs::exists(ran)) << "the event did not run";
}

}  // namespace
}  // namespace kirva::monitor::ui
