// The link-repair dialogs on Qt: thin windows over CLenvixDlg, CDetailsDlg
// and CConfirmUndoDlg, and the document's ports that show them.
#pragma once

#include "desktop/FileOpsPorts.h"
#include "desktop/files/LenvixDialogs.h"

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QWidget;

namespace kirva::desktop::ui {

class LenvixWindow final : public QDialog
{
    Q_OBJECT
public:
    // The rules are filled (OnInitDialog) before the window is built.
    LenvixWindow(CLenvixDlg& rules, QWidget* parent);

private:
    CLenvixDlg& m_rules;
    QRadioButton* m_repair;
    QRadioButton* m_noRepair;
    QCheckBox* m_placeholder;
};

class DetailsWindow final : public QDialog
{
    Q_OBJECT
public:
    DetailsWindow(const CDetailsDlg& rules, QWidget* parent);
};

class ConfirmUndoWindow final : public QDialog
{
    Q_OBJECT
public:
    ConfirmUndoWindow(const CConfirmUndoDlg& rules, QWidget* parent);
};

class QtLenvix final : public ILenvixDialog
{
public:
    explicit QtLenvix(QWidget* parent) : m_parent(parent) {}
    int Run(const LenvixRequest& request) override;

private:
    QWidget* m_parent;
};

class QtConfirmUndo final : public IConfirmUndoDialog
{
public:
    explicit QtConfirmUndo(QWidget* parent) : m_parent(parent) {}
    int Ask(const std::string& question, const std::string& description) override;

private:
    QWidget* m_parent;
};

}  // namespace kirva::desktop::ui
