// The site file operations' remaining dialogs on Qt: Unable to Read Files,
// Replace Links, Manage Orphans, Deploy Files to Server and Failure to
// transfer file, each a thin window over its rules in desktop/files, and
// the document's ports that show them (Fix Link's too).
#pragma once

#include "desktop/FileOpsPorts.h"
#include "desktop/files/DeployDialogs.h"
#include "desktop/files/LinkFixDialogs.h"
#include "desktop/files/OrphanDialogs.h"

#include <QAbstractListModel>
#include <QDialog>

class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kirva::desktop {
class KVTLDoc;
}

namespace kirva::desktop::ui {

class UnableToReadWindow final : public QDialog
{
    Q_OBJECT
public:
    UnableToReadWindow(const CUnableToReadDlg& rules, QWidget* parent);
};

class ReplaceLinksWindow final : public QDialog
{
    Q_OBJECT
public:
    // The rules are filled (OnInitDialog) before the window is built.
    ReplaceLinksWindow(CReplaceLinksDlg& rules, QWidget* parent);

private:
    CReplaceLinksDlg& m_rules;
    QLabel* m_count;
};

// One side of Manage Orphans: the texts of an OrphanList, as a model. A
// move between the lists resets both models once, whatever it moved.
class OrphanListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    OrphanListModel(OrphanList& list, QObject* parent) : QAbstractListModel(parent), m_list(list) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setTitle(const QString& title) { m_title = title; }
    void reload();

private:
    OrphanList& m_list;
    QString m_title;
};

class ManageOrphansWindow final : public QDialog
{
    Q_OBJECT
public:
    // The rules are filled (OnInitDialog) before the window is built.
    ManageOrphansWindow(CManageOrphansDlg& rules, QWidget* parent);
    QListView* displayedView() const { return m_displayedView; }
    QListView* adoptedView() const { return m_adoptedView; }

private:
    // The view's selection into its list, then the rules' answer to the click.
    void SyncSelection(QListView* view, OrphanList& list);
    void Moved();
    void UpdateButtons();

    CManageOrphansDlg& m_rules;
    OrphanListModel* m_displayed;
    OrphanListModel* m_adopted;
    QListView* m_displayedView;
    QListView* m_adoptedView;
    QPushButton* m_right;
    QPushButton* m_left;
    QPushButton* m_apply;
};

class DeployWindow final : public QDialog
{
    Q_OBJECT
public:
    // The rules are filled (SetFileCount, OnInitDialog) before the window is built.
    DeployWindow(CDeployDlg& rules, QWidget* parent);

private:
    void Show();

    CDeployDlg& m_rules;
    QPlainTextEdit* m_server;
    QPushButton* m_ok;
};

class TransferFailureWindow final : public QDialog
{
    Q_OBJECT
public:
    TransferFailureWindow(const CTransferFailureDlg& rules, QWidget* parent);
};

// The document's ports.
class QtUnableToRead final : public IUnableToReadDialog
{
public:
    explicit QtUnableToRead(QWidget* parent) : m_parent(parent) {}
    void Show(const std::string& caption, const std::string& text) override;

private:
    QWidget* m_parent;
};

class QtReplaceLinks final : public IReplaceLinksDialog
{
public:
    explicit QtReplaceLinks(QWidget* parent) : m_parent(parent) {}
    int Run(const ReplaceLinksRequest& request) override;

private:
    QWidget* m_parent;
};

class QtManageOrphans final : public IManageOrphansDialog
{
public:
    explicit QtManageOrphans(QWidget* parent) : m_parent(parent) {}
    int Run(const std::vector<std::string>& orphans, const std::vector<std::string>& adopted,
            std::vector<std::string>& ignored) override;

private:
    QWidget* m_parent;
};

// The deployment dialog reads and changes the document's FTP settings.
class DocumentDeploySite final : public IDeploySite
{
public:
    explicit DocumentDeploySite(KVTLDoc& document) : m_document(document) {}
    std::string Server() const override;
    std::string Folder() const override;
    int Configure() override;

private:
    KVTLDoc& m_document;
};

class QtDeploy final : public IDeployDialog
{
public:
    explicit QtDeploy(QWidget* parent) : m_parent(parent) {}
    // The document's settings, once there is a document.
    void SetSite(IDeploySite* site) { m_site = site; }
    int Run(int files, const std::string& server) override;

private:
    QWidget* m_parent;
    IDeploySite* m_site = nullptr;
};

class QtTransferFailure final : public ITransferFailureDialog
{
public:
    explicit QtTransferFailure(QWidget* parent) : m_parent(parent) {}
    int Show(const std::string& text) override;
    int ShowFailure(const TransferFailure& failure) override;

private:
    QWidget* m_parent;
};

class QtFixLink final : public IFixLinkDialog
{
public:
    explicit QtFixLink(QWidget* parent) : m_parent(parent) {}
    int Ask(std::string& url) override;

private:
    QWidget* m_parent;
};

}  // namespace kirva::desktop::ui
