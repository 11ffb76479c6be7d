// The Qt windows of the report generator's dialogs: each shows its
// presenter's values and hands the user's actions to it.
#pragma once

#include "reporter/ReportDialogs.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

class CHTMLReportsDlg : public QDialog
{
public:
    CHTMLReportsDlg(HtmlReportsPresenter& presenter, QWidget* parent = nullptr);

private:
    void refresh();
    void read();
    void onOk();

    HtmlReportsPresenter& m_presenter;
    QLineEdit* m_path = nullptr;
    std::array<QCheckBox*, 8> m_boxes{};
    QLineEdit* m_problems = nullptr;
};

class CReportEditorDlg : public QDialog
{
public:
    CReportEditorDlg(ReportEditorPresenter& presenter, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillLists();
    void refresh();
    void read();
    std::vector<int> rows(QListWidget* list) const;
    void reselect(const std::vector<int>& rows);
    void updateUpDown();
    void onOk();

    ReportEditorPresenter& m_presenter;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QComboBox* m_base = nullptr;
    QCheckBox* m_applyToHtml = nullptr;
    QListWidget* m_available = nullptr;
    QListWidget* m_selected = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QLineEdit* m_metaTag = nullptr;
};

class CCustomReportsDlg : public QDialog
{
public:
    CCustomReportsDlg(CustomReportsPresenter& presenter, QWidget* parent = nullptr);

private:
    void fill();
    void updateButtons();

    CustomReportsPresenter& m_presenter;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_view = nullptr;
};

// The port over the host's QApplication: modal dialogs and message boxes.
class QtReportDialogUi final : public IReportDialogUi
{
public:
    int Message(const CStdStr& text, const CStdStr& caption, unsigned style) override;
    std::optional<CStdStr> BrowseFolder(const CStdStr& title) override;
    bool RunHtmlReports(HtmlReportsPresenter& dialog) override;
    bool RunReportEditor(ReportEditorPresenter& dialog) override;
    bool RunCustomReports(CustomReportsPresenter& dialog) override;
};

// The port when the process has a QApplication, else null.
std::shared_ptr<IReportDialogUi> MakeQtReportDialogUi();
