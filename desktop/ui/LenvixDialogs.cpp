#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/DialogParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }


}  // namespace

LenvixWindow::LenvixWindow(CLenvixDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    using R = CLenvixDlg;
    setWindowTitle(Q(rules.Title()));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);

    QFont font = this->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    AddTitleLine(layout, this, QStyle::SP_MessageBoxWarning, Q(rules.Title()), R::kIdTitle, font);
    layout->addWidget(ControlLabel(Q(rules.Message()), R::kIdMessage, true, this));

    m_repair = new QRadioButton(R::kRepairText, this);
    m_repair->setObjectName(QString::number(R::kIdRepair));
    m_noRepair = new QRadioButton(R::kNoRepairText, this);
    m_noRepair->setObjectName(QString::number(R::kIdNoRepair));
    m_repair->setChecked(rules.Repair());
    m_noRepair->setChecked(rules.NoRepair());
    m_repair->setEnabled(rules.RadiosEnabled());
    m_noRepair->setEnabled(rules.RadiosEnabled());
    layout->addWidget(m_repair);
    layout->addWidget(m_noRepair);

    m_placeholder = new QCheckBox(Q(rules.PlaceholderText()), this);
    m_placeholder->setObjectName(QString::number(R::kIdPlaceholder));
    m_placeholder->setChecked(rules.Placeholder());
    m_placeholder->setEnabled(rules.PlaceholderEnabled());
    layout->addWidget(m_placeholder);

    layout->addWidget(ControlLabel(Q(rules.Explanation()), R::kIdExplanation, true, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = AddButton(buttons, this, "OK", R::kIdOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        m_rules.SetRepair(m_repair->isChecked());
        m_rules.SetPlaceholder(m_placeholder->isChecked());
        done(m_rules.OnOK());
    });
    connect(AddButton(buttons, this, "Cancel", R::kIdCancel), &QPushButton::clicked, this,
            [this] { done(CLenvixDlg::OnCancel()); });
    auto* details = AddButton(buttons, this, "&Details...", R::kIdDetails);
    details->setEnabled(rules.DetailsEnabled());
    connect(details, &QPushButton::clicked, this, [this] {
        DetailsWindow window(CDetailsDlg(m_rules.Details()), this);
        window.exec();
    });
    AddButton(buttons, this, "&Help", R::kIdHelp)->setEnabled(false);  // no help topics yet
    layout->addLayout(buttons);
}

DetailsWindow::DetailsWindow(const CDetailsDlg& rules, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(CDetailsDlg::kCaption);
    resize(520, 360);
    auto* layout = new QVBoxLayout(this);
    auto* text = ReadOnlyText(rules.Text(), CDetailsDlg::kIdText, this);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = AddButton(buttons, this, "OK", CDetailsDlg::kIdOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(AddButton(buttons, this, "&Print...", CDetailsDlg::kIdPrint), &QPushButton::clicked, this, [this, text] {
        QPrinter printer;
        QPrintDialog ask(&printer, this);
        if (ask.exec() == QDialog::Accepted)
            text->document()->print(&printer);
    });
    layout->addLayout(buttons);
}

ConfirmUndoWindow::ConfirmUndoWindow(const CConfirmUndoDlg& rules, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(CConfirmUndoDlg::kCaption);
    resize(440, 220);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ReadOnlyText(rules.Text(), CConfirmUndoDlg::kIdText, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* yes = AddButton(buttons, this, "&Yes", CConfirmUndoDlg::kIdYes);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, [this] { done(CConfirmUndoDlg::ResultOf(CConfirmUndoDlg::kIdYes)); });
    connect(AddButton(buttons, this, "&No", CConfirmUndoDlg::kIdNo), &QPushButton::clicked, this,
            [this] { done(CConfirmUndoDlg::ResultOf(CConfirmUndoDlg::kIdNo)); });
    layout->addLayout(buttons);
}

int QtLenvix::Run(const LenvixRequest& request)
{
    CLenvixDlg rules(request);
    rules.OnInitDialog();
    LenvixWindow window(rules, m_parent);
    // Escape and the close box end a QDialog with 0, which is Cancel here too.
    return window.exec();
}

int QtConfirmUndo::Ask(const std::string& question, const std::string& description)
{
    CConfirmUndoDlg rules;
    rules.SetMessage(question, description);
    ConfirmUndoWindow window(rules, m_parent);
    const int result = window.exec();
    // Escape is No.
    return result == 1 ? 1 : 2;
}

}  // namespace kirva::desktop::ui
