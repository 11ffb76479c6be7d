// The Fix Link dialog on Qt: a thin window over CFixLinkDlg.
#pragma once

#include "desktop/files/FixLinkDialog.h"

#include <QDialog>

class QLineEdit;
class QWidget;

namespace kirva::desktop::ui {

class FixLinkWindow final : public QDialog
{
    Q_OBJECT
public:
    FixLinkWindow(CFixLinkDlg& rules, QWidget* parent);

private:
    CFixLinkDlg& m_rules;
    QLineEdit* m_url;
};

// Shows the dialog over `parent` with `url` in its edit: 1 and the URL the
// user entered, or 2.
int AskFixLink(QWidget* parent, std::string& url);

}  // namespace kirva::desktop::ui
