#include "siteprobe/ComparisonDialog.h"

#include "common/startup/StartupParms2.h"
#include "siteprobe/SiteProbeRules.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kirva::siteprobe {

bool ComparisonVerificationPoint::Edit(std::wstring& settings, std::wstring& address)
{
    std::wstring edited = m_editor(kRecordFlags, {});
    if (edited.empty())
        return false;
    CStartupParms2 parameters;
    parameters.setDefaults();
    parameters.readText(edited);
    settings = std::move(edited);
    address = parameters.start_URI;
    return true;
}

std::unique_ptr<QDialog> MakeComparisonDialog(ComparisonVerificationPoint& point, QWidget* owner)
{
    auto window = std::make_unique<QDialog>(owner);
    QDialog& dialog = *window;
    dialog.setWindowTitle(ComparisonVerificationPoint::kCaption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* hint = new QLabel(QStringLiteral("Configure the settings for both the Baseline and Comparison WebSite. Then "
                                           "press continue to finish recording the Verification Point."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* grid = new QGridLayout;
    // One site's row: its label, the start address of its settings, and the
    // button that makes them.
    auto row = [&](int at, const char* label, auto edit, auto address) {
        auto* field = new QLineEdit;
        field->setReadOnly(true);
        field->setMinimumWidth(320);
        field->setText(QString::fromStdWString((point.*address)()));
        auto* settings = new QPushButton(QStringLiteral("&Settings..."));
        grid->addWidget(new QLabel(QString::fromUtf8(label)), at, 0, 1, 2);
        grid->addWidget(field, at + 1, 0);
        grid->addWidget(settings, at + 1, 1);
        QObject::connect(settings, &QPushButton::clicked, &dialog, [&point, field, edit, address] {
            if ((point.*edit)())
                field->setText(QString::fromStdWString((point.*address)()));
        });
    };
    row(0, "Configure the Baseline  WebSite", &ComparisonVerificationPoint::EditBaseline,
        &ComparisonVerificationPoint::baselineAddress);
    row(2, "Configure the Comparison WebSite", &ComparisonVerificationPoint::EditComparison,
        &ComparisonVerificationPoint::comparisonAddress);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("&Continue"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (point.CanContinue())
            dialog.accept();
        else
            QMessageBox::warning(&dialog, ComparisonVerificationPoint::kWarningCaption,
                                 ComparisonVerificationPoint::kWarning);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return window;
}

bool RunComparisonDialog(ComparisonVerificationPoint& point, QWidget* owner)
{
    return MakeComparisonDialog(point, owner)->exec() == QDialog::Accepted;
}

}  // namespace kirva::siteprobe
