#include "desktop/ui/FixLinkDialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

FixLinkWindow::FixLinkWindow(CFixLinkDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    using R = CFixLinkDlg;
    setWindowTitle(R::kCaption);
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(R::kGroup, this);
    auto* row = new QHBoxLayout(group);
    auto* label = new QLabel(R::kLocation, group);
    row->addWidget(label);
    m_url = new QLineEdit(QString::fromStdString(rules.Url()), group);
    m_url->setObjectName(QString::number(R::kIdUrl));
    label->setBuddy(m_url);
    row->addWidget(m_url, 1);
    auto* browse = new QPushButton(tr("&Browse..."), group);
    browse->setObjectName(QString::number(R::kIdBrowse));
    row->addWidget(browse);
    layout->addWidget(group);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Open"), m_url->text(),
                                                          QString::fromStdString(CFixLinkDlg::NameFilters(CFixLinkDlg::kFilter)));
        if (!path.isEmpty())
            m_url->setText(path);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QString::number(R::kIdOk));
    ok->setDefault(true);
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QString::number(R::kIdCancel));
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        m_rules.SetUrl(m_url->text().toStdString());
        std::string error;
        if (m_rules.OnOK(error) == 1) {
            done(1);
            return;
        }
        QMessageBox::warning(this, CFixLinkDlg::kCaption, QString::fromStdString(error));
        m_url->setFocus();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(CFixLinkDlg::OnCancel()); });
}

int AskFixLink(QWidget* parent, std::string& url)
{
    CFixLinkDlg rules;
    rules.SetUrl(url);
    FixLinkWindow window(rules, parent);
    // Escape and the close box are Cancel.
    if (window.exec() != 1)
        return CFixLinkDlg::OnCancel();
    url = rules.Url();
    return 1;
}

}  // namespace kirva::desktop::ui
