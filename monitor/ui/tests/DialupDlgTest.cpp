// The "Dial-Up Connection" dialog over a provider with scripted entries, and
// its command, which only a loaded dial-up binding enables.
#include "MonitorUiTestSupport.h"

#include "monitor/core/DialupTask.h"
#include "monitor/core/tests/FakeDialupProvider.h"
#include "monitor/ui/DialupDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTimer>

#include <map>

namespace kirva::monitor::ui {
namespace {

using monitor::testing::ReplayProvider;

class DialupDlgTest : public testing::MonitorWindowTest
{
protected:
    DialupDlgTest()
    {
        provider = std::make_shared<ReplayProvider>();
        provider->entries = {"Work", "Home", "Office"};
        provider->stored["Home"] = {"Home", "homeuser", "home-pass", ""};
        provider->stored["Office"] = {"Office", "ann", "entry-pass", "CORP"};
        provider->stored["Work"] = {"Work", "bob", "work-pass", "WORK"};
        LoadRasLibrary(provider);
        Settings().useDialup = 1;
        Settings().dialupConnectionName = "Office";
        Settings().dialupPassword = "saved-pass";
    }
    ~DialupDlgTest() override { UnloadRasLibrary(); }
    std::shared_ptr<ReplayProvider> provider;
};

TEST_F(DialupDlgTest, WithoutEntriesDialupIsUntickedAndEveryControlDisabled)
{
    provider->entries.clear();
    CDialupDlg dialog;
    dialog.Load();
    EXPECT_FALSE(dialog.useDialup()->isChecked());
    EXPECT_FALSE(dialog.connections()->isEnabled());
    EXPECT_FALSE(dialog.userEdit()->isEnabled());
    EXPECT_FALSE(dialog.passwordEdit()->isEnabled());
    EXPECT_FALSE(dialog.domainEdit()->isEnabled());
    dialog.useDialup()->click();
    EXPECT_FALSE(dialog.useDialup()->isChecked());
}

TEST_F(DialupDlgTest, TheSavedEntryIsChosenWithTheSavedPasswordAndOthersWithTheirOwn)
{
    CDialupDlg dialog;
    dialog.Load();
    ASSERT_EQ(dialog.connections()->count(), 3);
    EXPECT_EQ(dialog.connections()->itemText(0).toStdString(), "Home");
    EXPECT_EQ(dialog.connections()->currentText().toStdString(), "Office");
    EXPECT_TRUE(dialog.useDialup()->isChecked());
    EXPECT_TRUE(dialog.userEdit()->isEnabled());
    EXPECT_EQ(dialog.userEdit()->text().toStdString(), "ann");
    EXPECT_EQ(dialog.domainEdit()->text().toStdString(), "CORP");
    EXPECT_EQ(dialog.passwordEdit()->text().toStdString(), "saved-pass");
    dialog.connections()->setCurrentIndex(2);
    dialog.OnSelectConnection();
    EXPECT_EQ(dialog.userEdit()->text().toStdString(), "bob");
    EXPECT_EQ(dialog.passwordEdit()->text().toStdString(), "work-pass");
    dialog.connections()->setCurrentIndex(1);
    dialog.OnSelectConnection();
    EXPECT_EQ(dialog.passwordEdit()->text().toStdString(), "saved-pass");
    // Unticking disables the rest.
    dialog.useDialup()->click();
    EXPECT_FALSE(dialog.connections()->isEnabled());
    EXPECT_FALSE(dialog.passwordEdit()->isEnabled());
}

TEST_F(DialupDlgTest, AnUnlistedSavedNameSelectsTheFirstSortedEntry)
{
    Settings().dialupConnectionName = "Gone";
    DialupRules rules;
    const DialupDlgState state = rules.Load();
    EXPECT_EQ(state.entries, (std::vector<std::string>{"Home", "Office", "Work"}));
    EXPECT_EQ(state.selected, 0);
    EXPECT_EQ(state.user, "homeuser");
    EXPECT_EQ(state.password, "home-pass") << "the saved password belongs to the saved entry only";
}

TEST_F(DialupDlgTest, OkStoresTheChoiceAndTheCommandFollowsTheBinding)
{
    CDialupDlg dialog;
    MonitorDialogs dialogs;
    dialogs.dialup = &dialog;
    OpenWith(dialogs);
    EXPECT_TRUE(window->dialog().StateOf(ID_DIALUP, true).enabled);
    // Work chosen with another domain; Cancel keeps everything, OK stores it.
    const auto chooseWork = [&](bool ok) {
        QTimer::singleShot(0, [&, ok] {
            CDialupDlg* open = CDialupDlg::Open();
            ASSERT_NE(open, nullptr);
            open->connections()->setCurrentIndex(2);
            open->OnSelectConnection();
            open->domainEdit()->setText("WORK2");
            if (ok)
                QMetaObject::invokeMethod(open->findChild<QDialogButtonBox*>(), "accepted");
            else
                open->reject();
        });
        window->dialog().OnCommand(ID_DIALUP);
    };
    chooseWork(false);
    EXPECT_EQ(Settings().dialupConnectionName, "Office");
    chooseWork(true);
    EXPECT_EQ(Settings().dialupConnectionName, "Work");
    EXPECT_EQ(Settings().dialupUserName, "bob");
    EXPECT_EQ(Settings().dialupPassword, "work-pass");
    EXPECT_EQ(Settings().dialupDomain, "WORK2");
    EXPECT_EQ(GetProfileString("MonitorSettings", "DialupConnectionName", ""), "Work");

    // A binding without all four calls leaves the command disabled.
    UnloadRasLibrary();
    EXPECT_FALSE(window->dialog().StateOf(ID_DIALUP, true).enabled);
}

}  // namespace
}  // namespace kirva::monitor::ui
