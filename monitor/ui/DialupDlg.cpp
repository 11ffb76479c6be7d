#include "monitor/ui/DialupDlg.h"

#include "monitor/core/DialupTask.h"
#include "monitor/core/MonitorSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kirva::monitor::ui {

namespace {
CDialupDlg* g_open = nullptr;
}

DialupDlgState DialupRules::Load()
{
    const MonitorSettings& settings = Settings();
    DialupDlgState state;
    state.useDialup = settings.useDialup != 0;
    std::vector<std::string> entries;
    if (DialupEnumEntries(entries) == 0)
        state.entries = std::move(entries);
    std::sort(state.entries.begin(), state.entries.end());
    for (std::size_t i = 0; i < state.entries.size(); ++i)
        if (i == 0 || state.entries[i] == settings.dialupConnectionName)
            state.selected = static_cast<int>(i);
    if (!state.entries.empty())
        SelectConnection(state);
    UseDialup(state);
    return state;
}

void DialupRules::SelectConnection(DialupDlgState& state)
{
    if (state.entries.empty() || state.selected < 0 || state.selected >= static_cast<int>(state.entries.size()))
        return;
    DialParams params;
    params.entry = state.entries[static_cast<std::size_t>(state.selected)];
    DialupGetEntryParams(params);
    state.user = params.user;
    state.domain = params.domain;
    const MonitorSettings& settings = Settings();
    state.password = params.entry == settings.dialupConnectionName ? settings.dialupPassword : params.password;
}

void DialupRules::UseDialup(DialupDlgState& state)
{
    if (state.entries.empty())
        state.useDialup = false;
    state.controlsEnabled = state.useDialup;
}

void DialupRules::Save(const DialupDlgState& state)
{
    MonitorSettings& settings = Settings();
    settings.useDialup = state.useDialup ? 1 : 0;
    if (state.useDialup && state.selected >= 0 && state.selected < static_cast<int>(state.entries.size())) {
        settings.dialupConnectionName = state.entries[static_cast<std::size_t>(state.selected)];
        settings.dialupUserName = state.user;
        settings.dialupPassword = state.password;
        settings.dialupDomain = state.domain;
    }
    SaveDialupSettings();
}

CDialupDlg::CDialupDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Dial-Up Connection");
    auto* layout = new QVBoxLayout(this);
    m_use = new QCheckBox(kUseDialupLabel);
    m_use->setObjectName("check5527");
    layout->addWidget(m_use);
    auto* form = new QFormLayout;
    m_connections = new QComboBox;
    m_connections->setObjectName("list5459");
    m_user = new QLineEdit;
    m_user->setObjectName("edit48");
    m_password = new QLineEdit;
    m_password->setObjectName("edit5662");
    m_password->setEchoMode(QLineEdit::Password);
    m_domain = new QLineEdit;
    m_domain->setObjectName("edit5602");
    const std::pair<const char*, QWidget*> rows[] = {
        {"&Connection:", m_connections}, {"&User name:", m_user}, {"&Password:", m_password}, {"&Domain:", m_domain}};
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        m_labels.push_back(label);
        form->addRow(label, field);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    m_help->setObjectName("button5528");
    layout->addWidget(buttons);
    setMinimumWidth(420);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (help)
            help(kDialupHelpContext);
    });
    connect(m_use, &QCheckBox::clicked, this, [this] { OnUseDialup(); });
    connect(m_connections, &QComboBox::activated, this, [this] { OnSelectConnection(); });
}

bool CDialupDlg::Available() const { return IsRasLoaded(); }

CDialupDlg* CDialupDlg::Open() { return g_open; }

void CDialupDlg::Show()
{
    Load();
    g_open = this;
    exec();
    g_open = nullptr;
}

void CDialupDlg::Load()
{
    m_help->setVisible(static_cast<bool>(help));
    m_state = m_rules.Load();
    m_use->setChecked(m_state.useDialup);
    m_connections->clear();
    for (const std::string& entry : m_state.entries)
        m_connections->addItem(QString::fromStdString(entry));
    m_connections->setCurrentIndex(m_state.selected);
    m_user->setText(QString::fromStdString(m_state.user));
    m_password->setText(QString::fromStdString(m_state.password));
    m_domain->setText(QString::fromStdString(m_state.domain));
    OnUseDialup();
}

void CDialupDlg::OnSelectConnection()
{
    m_state.selected = m_connections->currentIndex();
    m_rules.SelectConnection(m_state);
    m_user->setText(QString::fromStdString(m_state.user));
    m_password->setText(QString::fromStdString(m_state.password));
    m_domain->setText(QString::fromStdString(m_state.domain));
}

void CDialupDlg::OnUseDialup()
{
    m_state.useDialup = m_use->isChecked();
    m_rules.UseDialup(m_state);
    m_use->setChecked(m_state.useDialup);
    for (QWidget* control : std::initializer_list<QWidget*>{m_connections, m_user, m_password, m_domain})
        control->setEnabled(m_state.controlsEnabled);
    for (QLabel* label : m_labels)
        label->setEnabled(m_state.controlsEnabled);
}

DialupDlgState CDialupDlg::Current() const
{
    DialupDlgState state = m_state;
    state.useDialup = m_use->isChecked();
    state.selected = m_connections->currentIndex();
    state.user = m_user->text().toStdString();
    state.password = m_password->text().toStdString();
    state.domain = m_domain->text().toStdString();
    return state;
}

void CDialupDlg::Accept()
{
    m_rules.Save(Current());
    accept();
}

}  // namespace kirva::monitor::ui
