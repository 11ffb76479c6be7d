#include "monitor/ui/PreferencesDlg.h"

#include "desktop/Ports.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/SoundScheme.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace kirva::monitor::ui {

namespace {

CPreferencesDlg* g_open = nullptr;

std::wstring SoundKey(const std::string& programName)
{
    return L"AppEvents\\Schemes\\Apps\\" + AnsiToWide(programName) + L"\\EventFailure\\.Current";
}

bool EndsWithWav(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".wav";
}

// One argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, then the value's own backslash escape.
std::string ExecArgument(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

bool WriteWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string_view rest = text;
    bool ok = true;
    while (ok && !rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        ok = written > 0;
        if (ok)
            rest.remove_prefix(static_cast<size_t>(written));
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool FolderUsable(const std::string& shortcutPath)
{
    if (shortcutPath.empty())
        return false;
    std::error_code ec;
    const fs::path folder = fs::path(shortcutPath).parent_path();
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace

std::optional<std::string> ReadFailureSound(const std::string& programName)
{
    if (const auto value = reg::ReadStringValue(reg::HKEY_CURRENT_USER, SoundKey(programName), L""))
        return WideToAnsi(*value);
    return std::nullopt;
}

void WriteFailureSound(const std::string& programName, const std::string& path)
{
    reg::HKEY key = nullptr;
    if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, SoundKey(programName), reg::KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return;
    const auto data = reg::StringData(AnsiToWide(path));
    reg::RegSetValueEx(key, L"", reg::REG_SZ, data.data(), data.size());
    reg::RegCloseKey(key);
}

bool CreateStartupShortcut(const std::string& shortcutPath, const std::string& programFolder,
                           const std::string& programName)
{
    std::error_code ec;
    if (fs::exists(shortcutPath, ec))
        return true;
    std::string target = programFolder;
    if (!target.empty() && target.back() != '/')
        target += '/';
    target += programName;
    // A line break would end the entry's line and add keys of its own.
    if (shortcutPath.empty() || target.find_first_of("\r\n") != std::string::npos || !FolderUsable(shortcutPath))
        return false;
    const std::string entry = std::string("[Desktop Entry]\nType=Application\nName=") + kApplicationTitle +
                              "\nComment=" + kApplicationTitle + "\nExec=" + ExecArgument(target) +
                              " /hide\nTerminal=false\n";
    return WriteWhole(shortcutPath, entry);
}

PreferencesRules::PreferencesRules(std::string programName, std::string programFolder, std::string shortcutPath)
    : m_programName(std::move(programName)), m_programFolder(std::move(programFolder)),
      m_shortcutPath(std::move(shortcutPath))
{
}

PreferencesState PreferencesRules::Load()
{
    MonitorSettings& settings = Settings();
    PreferencesState state;
    if (auto stored = ReadFailureSound(m_programName))
        state.soundPath = *stored;
    if (state.soundPath.empty() && !settings.playDefault)
        settings.playSound = 0;
    m_previousPath.clear();
    if (state.soundPath.find_first_of("/\\") == std::string::npos)
        m_previousPath = state.soundPath;
    state.playSound = settings.playSound != 0;
    state.playDefault = settings.playDefault != 0;
    state.highPriority = settings.sendHighPriority != 0;
    state.startupEnabled = FolderUsable(m_shortcutPath);
    std::error_code ec;
    state.startupChecked = state.startupEnabled && fs::exists(m_shortcutPath, ec);
    return state;
}

void PreferencesRules::SetPlayDefault(bool playDefault) { Settings().playDefault = playDefault ? 1 : 0; }

bool PreferencesRules::Save(const PreferencesState& state, std::string& stop, std::string& notice)
{
    stop.clear();
    if (state.startupEnabled) {
        std::error_code ec;
        if (state.startupChecked) {
            if (!CreateStartupShortcut(m_shortcutPath, m_programFolder, m_programName))
                notice = kShortcutFailedText;
        } else if (fs::exists(m_shortcutPath, ec)) {
            fs::remove(m_shortcutPath, ec);
        }
    }
    MonitorSettings& settings = Settings();
    settings.sendHighPriority = state.highPriority ? 1 : 0;
    settings.playSound = state.playSound ? 1 : 0;
    if (!state.playSound || settings.playDefault)
        return true;
    const std::string& path = state.soundPath;
    std::error_code ec;
    if (path.empty())
        stop = kEnterSoundText;
    else if (path != m_previousPath && !fs::is_regular_file(path, ec))
        stop = kSoundMissingText;
    else if (!EndsWithWav(path))
        stop = kSoundExtensionText;
    if (!stop.empty())
        return false;
    WriteFailureSound(m_programName, path);
    return true;
}

CPreferencesDlg::CPreferencesDlg(PreferencesOptions options, QWidget* parent)
    : QDialog(parent), m_options(std::move(options)),
      m_rules(m_options.programName, m_options.programFolder, m_options.shortcutPath)
{
    setWindowTitle("Preferences");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("When an event fails");
    auto* groupLayout = new QVBoxLayout(group);
    m_play = new QCheckBox("Play &sound ");
    m_play->setObjectName("playSound");
    m_default = new QRadioButton("Use the &desktop's default sound");
    m_default->setObjectName("defaultSound");
    m_this = new QRadioButton("Use &this sound");
    m_this->setObjectName("thisSound");
    m_path = new QLineEdit;
    m_path->setObjectName("soundPath");
    m_browse = new QPushButton("B&rowse...");
    m_browse->setObjectName("browseSound");
    m_playNow = new QPushButton("&Play");
    m_playNow->setObjectName("playNow");
    groupLayout->addWidget(m_play);
    groupLayout->addWidget(m_default);
    groupLayout->addWidget(m_this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    pathRow->addWidget(m_playNow);
    groupLayout->addLayout(pathRow);
    m_highPriority = new QCheckBox("Send an &e-mail message with high priority \n (the option is only available if you use SMTP)");
    m_highPriority->setObjectName("highPriority");
    m_startup = new QCheckBox(QString::fromUtf8(kStartupLabel));
    m_startup->setObjectName("startup");
    layout->addWidget(group);
    layout->addWidget(m_highPriority);
    layout->addWidget(m_startup);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_play, &QCheckBox::clicked, this, [this] { OnPlaySound(); });
    connect(m_default, &QRadioButton::clicked, this, [this] { OnDefaultSound(); });
    connect(m_this, &QRadioButton::clicked, this, [this] { OnThisSound(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowseSound(); });
    connect(m_playNow, &QPushButton::clicked, this, [this] { OnPlay(); });
}

CPreferencesDlg* CPreferencesDlg::Open() { return g_open; }

void CPreferencesDlg::Show()
{
    Load();
    g_open = this;
    exec();
    g_open = nullptr;
}

void CPreferencesDlg::Load()
{
    const PreferencesState state = m_rules.Load();
    m_play->setChecked(state.playSound);
    m_path->setText(QString::fromStdString(state.soundPath));
    m_highPriority->setChecked(state.highPriority);
    OnPlaySound();
    if (state.playDefault) {
        m_default->setChecked(true);
        OnDefaultSound();
    } else {
        m_this->setChecked(true);
        OnThisSound();
    }
    m_startup->setEnabled(state.startupEnabled);
    m_startup->setChecked(state.startupChecked);
}

void CPreferencesDlg::OnPlaySound()
{
    const bool play = m_play->isChecked();
    m_default->setEnabled(play);
    m_this->setEnabled(play);
    const bool file = play && !Settings().playDefault;
    m_path->setEnabled(file);
    m_browse->setEnabled(file);
    m_playNow->setEnabled(play);
}

void CPreferencesDlg::OnDefaultSound()
{
    m_rules.SetPlayDefault(true);
    m_path->setEnabled(false);
    m_browse->setEnabled(false);
}

void CPreferencesDlg::OnThisSound()
{
    m_rules.SetPlayDefault(false);
    m_path->setEnabled(m_play->isChecked());
    m_browse->setEnabled(m_play->isChecked());
}

void CPreferencesDlg::OnBrowseSound()
{
    const std::string picked =
        m_options.chooseFile
            ? m_options.chooseFile()
            : QFileDialog::getOpenFileName(this, QString(), QString(), "Sounds (*.[wW][aA][vV])", nullptr,
                                           QFileDialog::ReadOnly)
                  .toStdString();
    if (!picked.empty())
        m_path->setText(QString::fromStdString(picked));
}

void CPreferencesDlg::OnPlay()
{
    if (!m_options.playFile)
        return;
    const std::string file = Settings().playDefault ? SchemeSoundFile(m_options.programName, ".Default")
                                                    : m_path->text().toStdString();
    if (!file.empty())
        m_options.playFile(file);
}

PreferencesState CPreferencesDlg::Current() const
{
    PreferencesState state;
    state.highPriority = m_highPriority->isChecked();
    state.playSound = m_play->isChecked();
    state.playDefault = m_default->isChecked();
    state.soundPath = m_path->text().toStdString();
    state.startupEnabled = m_startup->isEnabled();
    state.startupChecked = m_startup->isChecked();
    return state;
}

void CPreferencesDlg::Accept()
{
    std::string stop;
    std::string notice;
    const bool done = m_rules.Save(Current(), stop, notice);
    if (m_options.box) {
        if (!notice.empty())
            m_options.box->Show(notice, desktop::kMbOk | desktop::kMbIconStop);
        if (!stop.empty())
            m_options.box->Show(stop, desktop::kMbOk | desktop::kMbIconExclamation);
    }
    if (done)
        accept();
}

}  // namespace kirva::monitor::ui
