// The "Dial-Up Connection" dialog: whether the monitor dials before it runs
// its events, and the connection entry with its user name, password and
// domain. DialupRules holds the load and save rules without a display;
// CDialupDlg shows them. Both reach the entries through the dial-up binding.
#pragma once

#include "monitor/ui/MonitorPorts.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kirva::monitor::ui {

inline constexpr const char* kUseDialupLabel = "&Start dial-up connection before accessing Internet";
inline constexpr int kDialupHelpContext = 136149;

struct DialupDlgState
{
    bool useDialup = false;
    std::vector<std::string> entries;  // sorted
    int selected = -1;
    std::string user;
    std::string password;
    std::string domain;
    bool controlsEnabled = false;
};

class DialupRules
{
public:
    DialupDlgState Load();
    // The selected entry's user name and domain; its password is the saved
    // one for the saved entry, the entry's own one for any other.
    void SelectConnection(DialupDlgState& state);
    // Without entries dial-up cannot be ticked; the controls follow the tick.
    void UseDialup(DialupDlgState& state);
    // OK: the settings in memory and in the profile.
    void Save(const DialupDlgState& state);
};

class CDialupDlg final : public QDialog, public IDialupDialog
{
    Q_OBJECT
public:
    explicit CDialupDlg(QWidget* parent = nullptr);
    bool Available() const override;
    void Show() override;
    // For tests: the dialog while it is open.
    static CDialupDlg* Open();
    // Help for the dialog's context; null hides the button.
    std::function<void(int context)> help;

    QCheckBox* useDialup() const { return m_use; }
    QComboBox* connections() const { return m_connections; }
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLineEdit* domainEdit() const { return m_domain; }
    void Load();
    void OnSelectConnection();
    void OnUseDialup();

private:
    void Accept();
    DialupDlgState Current() const;

    DialupRules m_rules;
    DialupDlgState m_state;
    QCheckBox* m_use = nullptr;
    QComboBox* m_connections = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_domain = nullptr;
    std::vector<QLabel*> m_labels;
    QPushButton* m_help = nullptr;
};

}  // namespace kirva::monitor::ui
