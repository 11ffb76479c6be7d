// The FTP Information and FTP Browse for Folder dialogs: thin Qt windows over
// CFtpInfoModel and CFtpBrowseModel. Message boxes go through a presenter a
// test can replace.
#pragma once

#include "ftp/FtpDialogModels.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ftp_ui {

// Shows one message box over the parent (error icon or plain).
using MessagePresenter = std::function<void(QWidget* parent, const std::string& text, bool errorIcon)>;
// The default shows a modal QMessageBox; tests set their own.
void SetMessagePresenter(MessagePresenter presenter);
void ShowMessage(QWidget* parent, const std::string& text, bool errorIcon);

}  // namespace ftp_ui

class CFtpBrowseDlg : public QDialog, private CFtpDialogView
{
public:
    // Help context of the dialog (0x20000 + its template id).
    static constexpr int kHelpContext = 0x20000 + 12019;

    CFtpBrowseDlg(CFtpBrowseLink& link, QWidget* parent = nullptr);
    ~CFtpBrowseDlg() override;

    CFtpBrowseModel& model() { return m_model; }
    // Runs the dialog modally: QDialog::Accepted after OK, Rejected otherwise.
    int run();
    // Shows it without a modal loop (for pictures and tests): false when it would close at once.
    bool showWithoutLoop();
    // The tree's items, for tests: the one showing the model's item.
    QTreeWidgetItem* treeItemOf(const FtpTreeItem* item) const;
    QTreeWidget* tree() const { return m_tree; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMessage(const std::string& text, bool errorIcon) override;
    void startTimer() override;
    void listingStarts(const FtpTreeItem* item) override;
    void onTimer();
    void refresh();
    void fill(QTreeWidgetItem* shown, FtpTreeItem* item);
    void showSelection();
    void onOk();
    FtpTreeItem* modelItem(QTreeWidgetItem* item) const;

    CFtpBrowseModel m_model;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_home = nullptr;
    bool m_refreshing = false;
};

class CFtpInfoDlg : public QDialog, private CFtpDialogView
{
public:
    static constexpr int kHelpContext = 0x20000 + 12025;

    CFtpInfoDlg(CFtpInfoModel& info, CFtpBrowseLink& link, QWidget* parent = nullptr);

    // IDOK (1) after OK or Clear, IDCANCEL (2) after Cancel.
    int run();
    void onOk();
    void onClear();
    void onBrowse();

private:
    void showMessage(const std::string& text, bool errorIcon) override;
    void readControls();
    void writeControls();

    CFtpInfoModel& m_info;
    CFtpBrowseLink& m_link;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_path = nullptr;
};
