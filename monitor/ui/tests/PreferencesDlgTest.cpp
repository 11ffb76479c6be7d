// Preferences: the failure sound's checks on OK, the autostart entry made and
// deleted, and the dialog reached through the window's Preferences command.
#include "MonitorUiTestSupport.h"

#include "monitor/ui/PreferencesDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace kirva::monitor::ui {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Touch(const std::string& path) { std::ofstream(path) << "RIFF"; }

class PreferencesTest : public testing::MonitorWindowTest
{
protected:
    PreferencesTest() : config(home.path() + "/config") { xdg.set("XDG_CONFIG_HOME", config.c_str()); }
    std::string Entry() const { return config + "/autostart/KIRVA Tarnoc.desktop"; }
    PreferencesRules Rules() const { return PreferencesRules("Tarnoc", "/opt/kirva $bin/", Entry()); }

    std::string config;
    kirva::testing::ScopedEnvironment xdg;
};

struct SoundCase
{
    const char* label;
    bool playDefault;
    const char* stored;  // the scheme's file when the dialog opened
    const char* typed;   // "@" stands for the temporary folder
    bool makeFile;
    const char* stop;
};

class SoundChecks : public PreferencesTest, public ::testing::WithParamInterface<SoundCase>
{
};

TEST_P(SoundChecks, OkKeepsTheDialogOpenWithTheRightText)
{
    const SoundCase& c = GetParam();
    auto expand = [this](std::string text) {
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, home.path());
        return text;
    };
    const std::string typed = expand(c.typed);
    if (c.makeFile)
        Touch(typed);
    WriteFailureSound("Tarnoc", c.stored);
    Settings().playSound = 1;
    Settings().playDefault = c.playDefault ? 1 : 0;
    PreferencesRules rules = Rules();
    PreferencesState state = rules.Load();
    state.playSound = true;
    state.soundPath = typed;
    std::string stop, notice;
    EXPECT_EQ(rules.Save(state, stop, notice), std::string(c.stop).empty());
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(*ReadFailureSound("Tarnoc"), std::string(c.stop).empty() && !c.playDefault ? typed : c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, SoundChecks,
    ::testing::Values(SoundCase{"DefaultNeverTestsThePath", true, "", "", false, ""},
                      SoundCase{"DefaultWithAMissingFile", true, "", "@/gone.wav", false, ""},
                      SoundCase{"EmptyPath", false, "x.wav", "", false, kEnterSoundText},
                      SoundCase{"MissingFile", false, "", "@/gone.wav", false, kSoundMissingText},
                      SoundCase{"CapitalExtension", false, "", "@/Alarm.WAV", true, ""},
                      SoundCase{"OtherExtension", false, "", "@/alarm.ogg", true, kSoundExtensionText},
                      SoundCase{"UnchangedBareNameNeedsNoFile", false, "chime.wav", "chime.wav", false, ""},
                      SoundCase{"UnchangedBareNameStillNeedsTheExtension", false, "chime", "chime", false,
                                kSoundExtensionText},
                      SoundCase{"ChangedBareName", false, "chime.wav", "other.wav", false, kSoundMissingText}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PreferencesTest, NoStoredSoundAndNoDefaultTurnsPlayingOff)
{
    Settings().playSound = 1;
    Settings().playDefault = 0;
    EXPECT_FALSE(Rules().Load().playSound);
    EXPECT_EQ(Settings().playSound, 0);
}

TEST_F(PreferencesTest, TheAutostartEntryIsMadeOnceAndDeletedWhenUnticked)
{
    PreferencesRules rules = Rules();
    PreferencesState state = rules.Load();
    ASSERT_TRUE(state.startupEnabled);
    EXPECT_FALSE(state.startupChecked);
    state.startupChecked = true;
    std::string stop, notice;
    ASSERT_TRUE(rules.Save(state, stop, notice));
    EXPECT_EQ(notice, "");
    const std::string entry = ReadAll(Entry());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nComment=KIRVA Tarnoc\n"), std::string::npos) << entry;
    // The quoted target keeps its space; "$" is escaped for the launcher.
    EXPECT_NE(entry.find("\nExec=\"/opt/kirva \\\\$bin/Tarnoc\" /hide\n"), std::string::npos) << entry;
    // Ticked again with the entry there: left as it is.
    std::ofstream(Entry(), std::ios::app) << "# mine\n";
    EXPECT_TRUE(rules.Load().startupChecked);
    ASSERT_TRUE(rules.Save(state, stop, notice));
    EXPECT_NE(ReadAll(Entry()).find("# mine"), std::string::npos);
    state.startupChecked = false;
    ASSERT_TRUE(rules.Save(state, stop, notice));
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(rules.Load().startupChecked);
}

TEST_F(PreferencesTest, AnAutostartFolderThatCannotBeMadeDisablesTheEntry)
{
    Touch(config);  // a file where the configuration folder should be
    EXPECT_FALSE(Rules().Load().startupEnabled);
    EXPECT_FALSE(PreferencesRules("Tarnoc", "/opt/", "").Load().startupEnabled);
}

TEST_F(PreferencesTest, ThePreferencesCommandStoresTheSoundAndTheEntryThroughTheDialog)
{
    PreferencesOptions options;
    options.shortcutPath = Entry();
    options.programFolder = "/opt/kirva/";
    options.box = &box;
    const std::string sound = home.path() + "/alarm.wav";
    Touch(sound);
    options.chooseFile = [&sound] { return sound; };
    std::vector<std::string> played;
    options.playFile = [&played](const std::string& file) { played.push_back(file); };
    CPreferencesDlg dialog(options);
    MonitorDialogs dialogs;
    dialogs.preferences = &dialog;
    OpenWith(dialogs);
    Settings().playSound = 1;
    Settings().playDefault = 1;
    bool filled = false;
    QTimer::singleShot(0, [&] {
        CPreferencesDlg* open = CPreferencesDlg::Open();
        ASSERT_NE(open, nullptr);
        auto* path = open->findChild<QLineEdit*>("soundPath");
        auto* startup = open->findChild<QCheckBox*>("startup");
        EXPECT_TRUE(open->findChild<QRadioButton*>("defaultSound")->isChecked());
        EXPECT_FALSE(path->isEnabled());
        EXPECT_TRUE(startup->isEnabled());
        open->findChild<QRadioButton*>("thisSound")->click();
        EXPECT_EQ(Settings().playDefault, 0);
        EXPECT_TRUE(path->isEnabled());
        // OK with an empty path: the message, and the dialog stays.
        open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(open->isVisible());
        open->findChild<QPushButton*>("browseSound")->click();
        EXPECT_EQ(path->text().toStdString(), sound);
        open->findChild<QPushButton*>("playNow")->click();
        startup->setChecked(true);
        filled = true;
        open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window->dialog().OnCommand(ID_PREFERENCES);
    ASSERT_TRUE(filled);
    EXPECT_TRUE(Asked(kEnterSoundText));
    EXPECT_EQ(played, std::vector<std::string>{sound});
    EXPECT_EQ(*ReadFailureSound("Tarnoc"), sound);
    EXPECT_EQ(Settings().playSound, 1);
    EXPECT_NE(ReadAll(Entry()).find("Exec=\"/opt/kirva/Tarnoc\" /hide"), std::string::npos);

    // Opened again: the entry shows ticked; unticked and OK deletes it.
    QTimer::singleShot(0, [&] {
        CPreferencesDlg* open = CPreferencesDlg::Open();
        ASSERT_NE(open, nullptr);
        auto* startup = open->findChild<QCheckBox*>("startup");
        EXPECT_TRUE(startup->isChecked());
        EXPECT_TRUE(open->findChild<QRadioButton*>("thisSound")->isChecked());
        startup->setChecked(false);
        open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window->dialog().OnCommand(ID_PREFERENCES);
    EXPECT_FALSE(fs::exists(Entry()));
}

}  // namespace
}  // namespace kirva::monitor::ui
