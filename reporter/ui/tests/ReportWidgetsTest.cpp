// IReporter's dialog methods on the registered library inside an offscreen
// QApplication: the windows are found on the screen and their buttons pressed.
#include "reporter/ReporterInterfaces.h"
#include "reporter/tests/FakeScanningObject.h"

#include "common/fileio/PrivateProfile.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "testing/LogCapture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace kirva::com;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_reporter_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Once ready answers true (polled from the event loop), act once.
void WhenReady(std::function<QWidget*()> ready, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, act] {
        QWidget* shown = ready();
        if (!shown)
            return;
        timer->stop();
        timer->deleteLater();
        act(shown);
    });
    timer->start(10);
}

// Once a modal window of that title shows, act on it.
void WhenShown(const QString& title, std::function<void(QWidget*)> act)
{
    WhenReady(
        [title]() -> QWidget* {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->windowTitle() == title ? modal : nullptr;
        },
        std::move(act));
}

void Press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

class ReportWidgets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        ASSERT_EQ(RegisterInprocServer(KIRVA_REPORTER_LIBRARY), S_OK);
        ASSERT_EQ(CreateInstance(reporter_identity::kClassId, CLSCTX_INPROC_SERVER, reporter), S_OK);
        scanning = MakeComObject<reporter_test::FakeScanningObject>();
        ASSERT_EQ(reporter->SetScanningObject(static_cast<ISite1Manager2*>(scanning.get())), S_OK);
    }
    void TearDown() override
    {
        reporter.reset();
        RegisterInprocServer(KIRVA_REPORTER_LIBRARY, true);
    }
    std::wstring ini(const std::wstring& section, const std::wstring& key)
    {
        std::wstring value;
        kirva::profile::GetPrivateProfileString(section, key, L"", value, 1024,
                                                kirva::profile::SettingsFilePath(L"Reports.ini"));
        return value;
    }
    kirva::testing::TempHome home;
    ComPtr<IReporter> reporter;
    ComPtr<reporter_test::FakeScanningObject> scanning;
};

TEST_F(ReportWidgets, CustomizeReportOkStoresTheLayoutAndTellsTheScan)
{
    ASSERT_EQ(reporter->SelectReport(17), S_OK);
    WhenShown("Editing Links Not Found", [](QWidget* dialog) {
        auto* tag = dialog->findChild<QLineEdit*>("metaTag");
        tag->setText("robots");
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "&Add")
                button->click();
        Press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(reporter->CustomizeReport(), S_OK);
    ASSERT_EQ(scanning->customFields.size(), 1u);
    EXPECT_NE(std::wstring(scanning->customFields[0]).find(L"robots"), std::wstring::npos);
    EXPECT_NE(ini(L"Links Not Found", L"Size"), L"");

    WhenShown("Editing Links Not Found", [](QWidget* dialog) { Press(dialog, QDialogButtonBox::Cancel); });
    EXPECT_EQ(reporter->CustomizeReport(), S_FALSE);
    EXPECT_EQ(scanning->customFields.size(), 1u);
}

TEST_F(ReportWidgets, HtmlReportsRefusesARelativeFolderAndCancelWritesNothing)
{
    // OK with a relative folder, the refusal's message box, then Cancel.
    auto refused = std::make_shared<QString>();
    WhenShown("HTML Reports", [refused](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("path")->setText("reports");
        WhenReady([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                  [refused](QWidget* box) {
                      *refused = static_cast<QMessageBox*>(box)->text();
                      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                  });
        WhenReady([dialog, refused]() -> QWidget* {
            return !refused->isEmpty() && QApplication::activeModalWidget() == dialog ? dialog : nullptr;
        }, [](QWidget* open) { Press(open, QDialogButtonBox::Cancel); });
        Press(dialog, QDialogButtonBox::Ok);
    });
    BSTR templates = L"";
    BSTR root = L"";
    EXPECT_EQ(reporter->GenerateHTMLReports(0, &templates, &root), S_FALSE);
    EXPECT_EQ(refused->toStdString(), "Please enter a valid path.\n");
    EXPECT_EQ(ini(L"Reporter Session", L"PathToReport"), L"");
}

TEST_F(ReportWidgets, CustomReportsClosedAnswersFalse)
{
    WhenShown("Custom Reports", [](QWidget* dialog) {
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "&Close")
                button->click();
    });
    EXPECT_EQ(reporter->ManageCustomReports(), S_FALSE);
    EXPECT_EQ(scanning->customFields.size(), 1u) << "the column set goes to the scan whatever the end";
}

}  // namespace
