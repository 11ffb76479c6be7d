#include "dralcet/recorder/steps/StepDialogs.h"

#include "platform/kernel/Folders.h"
#include "widgets/ui/RuleWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace dralcet::recorder {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring W(const QString& text) { return text.toStdWString(); }

template <class T>
T* Named(T* widget, int id)
{
    widget->setObjectName(QStringLiteral("c%1").arg(id));
    return widget;
}

// OK and Cancel (and Help when asked for) in a column on the right.
QVBoxLayout* ButtonColumn(QDialog* dialog, QPushButton** help)
{
    auto* column = new QVBoxLayout;
    auto* ok = Named(new QPushButton(QStringLiteral("OK"), dialog), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), dialog), 2);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(ok);
    column->addWidget(cancel);
    if (help) {
        *help = Named(new QPushButton(QStringLiteral("Help"), dialog), 214);
        column->addWidget(*help);
    }
    column->addStretch();
    return column;
}

}  // namespace

bool QtStepUi::AskYesNo(const std::wstring& text, const std::wstring& caption)
{
    return QMessageBox::question(QApplication::activeWindow(), Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void QtStepUi::Tell(const std::wstring& text, const std::wstring& caption)
{
    QMessageBox::information(QApplication::activeWindow(), Q(caption), Q(text));
}

bool QtStepUi::Help(const std::wstring&, unsigned long context)
{
    const QString page = QString::fromStdString(kirva::kernel::InstallDataFolder()) +
                         QStringLiteral("/help/%1.html").arg(context, 0, 16);
    return QFileInfo::exists(page) && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

// Text test.

CTextTest::CTextTest(IParser* parser, std::wstring targetId, std::wstring selectedText, StepUi& ui, QWidget* parent)
    : QDialog(parent), m_rules(parser, std::move(targetId), std::move(selectedText)), m_ui(ui)
{
    setWindowTitle(QStringLiteral("Text test"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_text = Named(new QLineEdit(this), 210);
    m_text->setMaxLength(static_cast<int>(TextTestRules::kLongestText));
    m_text->setMinimumWidth(360);
    left->addWidget(m_text);
    auto* options = new QGridLayout;
    m_presence = Named(new QRadioButton(QStringLiteral("Test for its presence"), this), 213);
    m_absence = Named(new QRadioButton(QStringLiteral("Test for its absence"), this), 215);
    m_caseSensitive = Named(new QCheckBox(QStringLiteral("Case sensitive"), this), 212);
    options->addWidget(m_presence, 0, 0);
    options->addWidget(m_caseSensitive, 0, 1);
    options->addWidget(m_absence, 1, 0);
    left->addLayout(options);
    left->addWidget(new QLabel(QStringLiteral("Note: Text must have been previously selected"), this));
    left->addStretch();
    layout->addLayout(left, 1);
    QPushButton* help = nullptr;
    layout->addLayout(ButtonColumn(this, &help));
    connect(help, &QPushButton::clicked, this, [this] { m_ui.Help(kHelpFile, kTextTestHelp); });

    if (!m_rules.initialText().empty())
        m_text->setText(Q(m_rules.initialText()));
    m_presence->setChecked(true);
    m_text->setFocus();
}

void CTextTest::accept()
{
    if (m_rules.Ok(W(m_text->text()), m_caseSensitive->isChecked(), m_presence->isChecked()))
        QDialog::accept();
}

// Date test.

CDateTestDlg::CDateTestDlg(IParser* parser, StepUi& ui, QWidget* parent) : QDialog(parent), m_rules(parser), m_ui(ui)
{
    setWindowTitle(QStringLiteral("Date test"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;

    auto* type = new QGroupBox(QStringLiteral("Type"), this);
    auto* typeRow = new QHBoxLayout(type);
    m_today = Named(new QRadioButton(QStringLiteral("Today"), type), 218);
    m_businessDay = Named(new QRadioButton(QStringLiteral("Last Business Day"), type), 225);
    typeRow->addWidget(m_today);
    typeRow->addWidget(m_businessDay);
    typeRow->addStretch();
    left->addWidget(type);

    auto* offset = new QGroupBox(QStringLiteral("Offset"), this);
    auto* offsetRow = new QHBoxLayout(offset);
    m_minus = Named(new QRadioButton(QStringLiteral("minus"), offset), 220);
    m_plus = Named(new QRadioButton(QStringLiteral("plus"), offset), 221);
    m_days = Named(new QLineEdit(offset), 223);
    m_days->setMaxLength(static_cast<int>(DateTestRules::kLongestDays));
    m_days->setMaximumWidth(80);
    offsetRow->addWidget(m_minus);
    offsetRow->addWidget(m_plus);
    offsetRow->addSpacing(12);
    offsetRow->addWidget(m_days);
    offsetRow->addWidget(new QLabel(QStringLiteral("Days"), offset));
    offsetRow->addStretch();
    left->addWidget(offset);

    auto* format = new QGroupBox(QStringLiteral("Date Format"), this);
    auto* formatColumn = new QVBoxLayout(format);
    m_format = Named(new QLineEdit(format), 224);
    m_format->setMaxLength(static_cast<int>(DateTestRules::kLongestFormat));
    formatColumn->addWidget(m_format);
    formatColumn->addWidget(new QLabel(QStringLiteral("e.g.   dd:MM:yy or sd;mm;sy "), format));
    left->addWidget(format);
    left->addStretch();
    layout->addLayout(left, 1);
    QPushButton* help = nullptr;
    layout->addLayout(ButtonColumn(this, &help));
    connect(help, &QPushButton::clicked, this, [this] { m_ui.Help(kHelpFile, kDateTestHelp); });

    m_today->setChecked(true);
    m_minus->setChecked(true);
    m_days->setText(QStringLiteral("0"));
}

void CDateTestDlg::accept()
{
    m_rules.Ok(m_today->isChecked(), m_plus->isChecked(), W(m_days->text()), W(m_format->text()));
    QDialog::accept();
}

// Sleep.

CSleepDlg::CSleepDlg(IParser* parser, QWidget* parent) : QDialog(parent), m_rules(parser)
{
    setWindowTitle(QStringLiteral("Sleep"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QHBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Number of seconds to Sleep"), this));
    m_seconds = Named(new QLineEdit(this), 250);
    m_seconds->setMaximumWidth(90);
    left->addWidget(m_seconds);
    left->addStretch();
    layout->addLayout(left, 1);
    layout->addLayout(ButtonColumn(this, nullptr));
    m_seconds->setFocus();
}

void CSleepDlg::accept()
{
    m_rules.Ok(W(m_seconds->text()));
    QDialog::accept();
}

// Sentrel sets.

CSentrels2::CSentrels2(IParser* parser, std::wstring pageUrl, StepUi& ui, std::string programFolder, QWidget* parent)
    : QDialog(parent),
      m_rules(std::make_unique<SentrelSetRules>(parser, std::move(pageUrl), ui, std::move(programFolder))),
      m_ui(ui)
{
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Sentrels"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Sentrel Sets"), this), 0, 1);
    m_ruleTree = Named(new widgets::ui::CSentrelSelectionTree(true, this), 327);
    m_setTree = Named(new QTreeWidget(this), 329);
    m_setTree->setHeaderHidden(true);
    m_setTree->setRootIsDecorated(false);
    m_setTree->setSortingEnabled(true);
    m_setTree->sortByColumn(0, Qt::AscendingOrder);
    m_ruleTree->setMinimumSize(340, 220);
    m_setTree->setMinimumSize(240, 220);
    layout->addWidget(m_ruleTree, 1, 0);
    layout->addWidget(m_setTree, 1, 1);

    auto* pages = new QHBoxLayout;
    m_allPages = Named(new QRadioButton(QStringLiteral("All pages"), this), 202);
    m_currentPage = Named(new QRadioButton(QStringLiteral("Current page only"), this), 203);
    pages->addWidget(m_allPages);
    pages->addWidget(m_currentPage);
    pages->addStretch();
    layout->addLayout(pages, 2, 0, 1, 2);

    auto* column = new QVBoxLayout;
    auto button = [&](const QString& text, int id) {
        auto* made = Named(new QPushButton(text, this), id);
        column->addWidget(made);
        return made;
    };
    m_add = button(Q(kTextAddSet), 332);
    m_remove = button(QStringLiteral("&Remove Set"), 334);
    m_refresh = button(QStringLiteral("Refresh"), 344);
    m_manage = button(QStringLiteral("&Manage Sentrels"), 345);
    QPushButton* help = button(QStringLiteral("&Help"), 348);
    column->addStretch();
    QPushButton* ok = button(QStringLiteral("OK"), 349);
    QPushButton* cancel = button(QStringLiteral("Cancel"), 201);
    ok->setDefault(true);
    layout->addLayout(column, 0, 2, 3, 1);

    connect(m_add, &QPushButton::clicked, this, &CSentrels2::AddSet);
    connect(m_remove, &QPushButton::clicked, this, &CSentrels2::RemoveSet);
    connect(m_refresh, &QPushButton::clicked, this, &CSentrels2::Refresh);
    connect(m_manage, &QPushButton::clicked, this, [this] { m_rules->ManageSentrels(); });
    connect(help, &QPushButton::clicked, this, [this] {
        if (!m_ui.Help(kHelpFile, kSentrelsHelp))
            m_ui.Tell(L"Failed to launch help.", kRecorderCaption);
    });
    connect(ok, &QPushButton::clicked, this, &CSentrels2::accept);
    // Its own Cancel ends the dialog as OK does, writing nothing.
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(m_setTree, &QTreeWidget::itemSelectionChanged, this, &CSentrels2::SelectionChanged);

    setWindowTitle(Q(m_rules->Caption()));
    if (m_rules->HasPageUrl()) {
        m_currentPage->setChecked(true);
    } else {
        m_allPages->setChecked(true);
        m_currentPage->setEnabled(false);
    }
    FillRuleTree();
    FillSetTree();
    UpdateButtons();
}

CSentrels2::~CSentrels2()
{
    // The tree shows rules the rule object owns: it goes first.
    delete m_ruleTree;
}

void CSentrels2::FillRuleTree()
{
    auto& model = m_ruleTree->model();
    model.BeginUpdate();
    model.DeleteAll();
    for (const auto& [id, rule] : m_rules->rules())
        model.AddRule(&rule);
    model.EndUpdate();
}

void CSentrels2::FillSetTree()
{
    const QSignalBlocker quiet(m_setTree);
    m_setTree->clear();
    for (const auto& [path, set] : m_rules->sets()) {
        auto* item = new QTreeWidgetItem(m_setTree, QStringList(Q(SentrelSetRules::Shown(path))));
        item->setData(0, Qt::UserRole, Q(path));
    }
}

void CSentrels2::UpdateButtons()
{
    m_remove->setEnabled(!m_setTree->selectedItems().isEmpty());
    m_refresh->setEnabled(true);
    m_manage->setEnabled(true);
    m_add->setText(Q(kTextAddSet));
    m_setTree->setEnabled(true);
}

void CSentrels2::SelectionChanged()
{
    const auto selected = m_setTree->selectedItems();
    if (!selected.isEmpty()) {
        const auto& sets = m_rules->sets();
        const auto it = sets.find(W(selected.front()->data(0, Qt::UserRole).toString()));
        if (it != sets.end())
            m_ruleTree->model().CheckRules(it->second.ruleIds);
    }
    UpdateButtons();
}

void CSentrels2::AddSet()
{
    std::vector<std::pair<DWORD, CStdStr>> checked;
    m_ruleTree->model().GetCheckedRules(checked);
    std::vector<DWORD> ids;
    for (const auto& [id, name] : checked)
        ids.push_back(id);
    switch (m_rules->AddSet(m_allPages->isChecked(), ids)) {
    case SentrelSetRules::Added::Declined:
        return;
    case SentrelSetRules::Added::NothingSelected:
        FillSetTree();
        m_ruleTree->setFocus();
        UpdateButtons();
        return;
    case SentrelSetRules::Added::Added:
        FillSetTree();
        m_ruleTree->model().UncheckAll();
        UpdateButtons();
        return;
    }
}

void CSentrels2::RemoveSet()
{
    const auto selected = m_setTree->selectedItems();
    if (selected.isEmpty())
        return;
    m_rules->RemoveSet(W(selected.front()->data(0, Qt::UserRole).toString()));
    FillSetTree();
    SelectionChanged();
}

void CSentrels2::Refresh()
{
    m_ruleTree->model().DeleteAll();
    m_rules->Refresh();
    FillRuleTree();
    SelectionChanged();
}

void CSentrels2::accept()
{
    m_rules->Ok();
    QDialog::accept();
}

}  // namespace dralcet::recorder
