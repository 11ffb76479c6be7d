// The replace confirmation (dialog 338) on Qt: a thin window over
// CDlgConfirmReplace, asked once per pasted file whose name exists.
#pragma once

#include "desktop/DlgConfirmReplace.h"
#include "desktop/FileOpsPorts.h"

#include <QDialog>

class QWidget;

namespace kirva::desktop::ui {

class ConfirmReplaceWindow final : public QDialog
{
    Q_OBJECT
public:
    // The rules are filled (OnInitDialog) before the window is built.
    ConfirmReplaceWindow(CDlgConfirmReplace& rules, QWidget* parent);
};

// The document's port: one modal window per question.
class QtConfirmReplace final : public IConfirmReplaceDialog
{
public:
    explicit QtConfirmReplace(QWidget* parent) : m_parent(parent) {}
    int Ask(const std::string& newPath, const std::string& existingPath) override;

private:
    QWidget* m_parent;
};

}  // namespace kirva::desktop::ui
