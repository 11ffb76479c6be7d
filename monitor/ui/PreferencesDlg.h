// The monitor's Preferences: whether a failing event plays a sound and which
// one, whether notices are mailed with high priority, and whether the monitor
// starts with the session (an autostart entry). PreferencesRules holds the
// load and save rules without a display; CPreferencesDlg shows them.
#pragma once

#include "monitor/ui/MonitorPorts.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kirva::desktop {
class IMessageBox;
}

namespace kirva::monitor::ui {

inline constexpr const char* kEnterSoundText = "Please enter a sound file location";
inline constexpr const char* kSoundMissingText =
    "The sound file you specified does not exist. Please enter a valid name";
inline constexpr const char* kSoundExtensionText = "Please select a file with \".wav\" extension";
inline constexpr const char* kShortcutFailedText = "Unable to create the shortcut in the StartUp folder";
inline constexpr const char* kStartupLabel = "&Launch KIRVA Tarnoc at system startup";

// The failure sound named in the user's sound scheme; nothing when unset.
std::optional<std::string> ReadFailureSound(const std::string& programName);
void WriteFailureSound(const std::string& programName, const std::string& path);

// The autostart entry starting "<programFolder><programName> /hide", written
// whole or not at all; an existing entry is left as it is.
bool CreateStartupShortcut(const std::string& shortcutPath, const std::string& programFolder,
                           const std::string& programName);

struct PreferencesState
{
    bool highPriority = false;
    bool playSound = false;
    bool playDefault = false;
    std::string soundPath;
    bool startupEnabled = false;  // false: the entry's folder cannot be made
    bool startupChecked = false;
};

class PreferencesRules
{
public:
    PreferencesRules(std::string programName, std::string programFolder, std::string shortcutPath);

    PreferencesState Load();
    // The radio buttons change the setting at once, even when the dialog is cancelled.
    void SetPlayDefault(bool playDefault);
    // OK: false keeps the dialog open with `stop`; `notice` is shown either way when set.
    bool Save(const PreferencesState& state, std::string& stop, std::string& notice);

private:
    std::string m_programName;
    std::string m_programFolder;
    std::string m_shortcutPath;
    std::string m_previousPath;
};

struct PreferencesOptions
{
    std::string programName = "Tarnoc";
    std::string programFolder;  // ends with "/"
    std::string shortcutPath;   // "" when there is no autostart folder
    desktop::IMessageBox* box = nullptr;
    // Plays one sound file (the sound port); null leaves "Play" doing nothing.
    std::function<void(const std::string& file)> playFile;
    // The browse button's file choice; null uses the file dialog.
    std::function<std::string()> chooseFile;
};

class CPreferencesDlg final : public QDialog, public IPreferencesDialog
{
    Q_OBJECT
public:
    explicit CPreferencesDlg(PreferencesOptions options, QWidget* parent = nullptr);
    void Show() override;

    // For tests: the dialog while it is open.
    static CPreferencesDlg* Open();

    void OnPlaySound();
    void OnDefaultSound();
    void OnThisSound();
    void OnBrowseSound();
    void OnPlay();

private:
    void Load();
    void Accept();
    PreferencesState Current() const;

    PreferencesOptions m_options;
    PreferencesRules m_rules;
    QCheckBox* m_play = nullptr;
    QRadioButton* m_default = nullptr;
    QRadioButton* m_this = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_playNow = nullptr;
    QCheckBox* m_highPriority = nullptr;
    QCheckBox* m_startup = nullptr;
};

}  // namespace kirva::monitor::ui
