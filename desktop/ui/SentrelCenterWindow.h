// The Sentrel centre's windows: the modeless centre with its test, rule and
// sets pages, the Logical Association and test-deletion dialogs, the progress
// of a long colouring, and the source view's editor as the centre uses it.
// The rules are the plain classes of desktop/sentrels.
#pragma once

#include "desktop/Ports.h"
#include "desktop/sentrels/SentrelCenter.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace widgets::ui {
class CSentrelSelectionTree;
class RegexOptionMenuButton;
}

namespace kirva::desktop::ui {

// A QTextEdit or QPlainTextEdit as the centre's editor. Positions are
// characters of the text; the editor counts UTF-16 units, so they are mapped
// where the text holds characters beyond them.
class QtSentrelEditor final : public sentrels::ISentrelEditor
{
public:
    explicit QtSentrelEditor(QTextEdit* editor);
    explicit QtSentrelEditor(QPlainTextEdit* editor);
    std::string Text() const override;
    void Select(int start, int end) override;
    void HideSelection(bool hide) override;
    void ColourRanges(const std::vector<sentrels::ColouredRange>& ranges) override;
    void ScrollToLine(int line) override;
    bool IsReadOnly() const override;
    QWidget* widget() const;

private:
    QPointer<QTextEdit> m_text;
    QPointer<QPlainTextEdit> m_plain;
};

// "Logical Association": joins a test to a statement with AND or OR.
class CLogicalOpDlg final : public QDialog
{
public:
    CLogicalOpDlg(const std::string& statement, DWORD testId, QWidget* parent = nullptr);
    const sentrels::CLogicalOpModel& model() const { return m_model; }

private:
    void Show();
    sentrels::CLogicalOpModel m_model;
    QLabel* m_result;
};

// The rules that use a test about to be deleted.
class CSentrelWithTestToDelete final : public QDialog
{
public:
    explicit CSentrelWithTestToDelete(QWidget* parent = nullptr);
    void SetList(const std::string& list);
    void CopyToClipboard();
    QPlainTextEdit* list() const { return m_list; }

private:
    QPlainTextEdit* m_list;
    std::string m_text;
};

// "Coloring matches ...": a bar over the matches coloured, with Cancel.
class CSentrelTestProgress final : public QDialog, public sentrels::ISentrelTestProgress
{
public:
    CSentrelTestProgress(int lower, int upper, QWidget* parent = nullptr);
    void SetText(const std::string& text) override;
    void Step() override;
    bool Cancelled() const override { return m_cancelled; }
    QProgressBar* bar() const { return m_bar; }

protected:
    void reject() override;

private:
    QLineEdit* m_text;
    QProgressBar* m_bar;
    bool m_cancelled = false;
    int m_value;
    std::int64_t m_lastDispatch = 0;  // steady clock, microseconds
};

class SentrelTestPageWidget;
class SentrelRulePageWidget;
class SentrelSetsPageWidget;

// "Sentrels Center": modeless; it deletes itself once closed.
class CSentrelCenterDialog final : public QDialog, public sentrels::ISentrelCenterUi
{
public:
    // Throws CKirvaRunTime::CRuntimeException as the centre does.
    CSentrelCenterDialog(CStartupParms2* parameters, std::unique_ptr<QtSentrelEditor> editor, QWidget* parent,
                         IMessageBox* box = nullptr);
    ~CSentrelCenterDialog() override;

    sentrels::CSentrelCenter& centre() { return *m_centre; }
    QTabWidget* sheet() const { return m_sheet; }
    QTreeWidget* testTree() const { return m_testTree; }
    widgets::ui::CSentrelSelectionTree* ruleTree() const { return m_ruleTree; }
    QPushButton* doneButton() const { return m_done; }
    SentrelTestPageWidget* testPage() const { return m_testPage; }
    SentrelRulePageWidget* rulePage() const { return m_rulePage; }
    SentrelSetsPageWidget* setsPage() const { return m_setsPage; }
    // The main window's command queue, the help and the save dialog (tests set the last).
    std::function<void(int)> postCommand;
    std::function<void(DWORD)> showHelp;
    std::function<std::string()> chooseExportFile;

    // The windows follow the centre.
    void Refresh();

    int Message(const std::string& text, UINT flags) override;
    std::string JoinTest(const std::string& statement, DWORD testId) override;
    void ShowRulesUsingTest(const std::string& list) override;
    std::unique_ptr<sentrels::ISentrelTestProgress> OpenProgress(int lower, int upper) override;
    std::string SaveFileName(const std::string& defaultExtension, const std::string& initialName,
                             const std::string& filter) override;
    void PostCommand(int id) override;
    void Help(DWORD context) override;
    void Focus(int control, bool selectAll) override;
    void Busy(bool on) override;

private:
    void RefreshTestTree();
    void OnPageShown(int index);

    std::unique_ptr<QtSentrelEditor> m_editor;
    IMessageBox* m_box;
    std::unique_ptr<sentrels::CSentrelCenter> m_centre;
    QTabWidget* m_sheet = nullptr;
    QTreeWidget* m_testTree = nullptr;
    widgets::ui::CSentrelSelectionTree* m_ruleTree = nullptr;
    QPushButton* m_done = nullptr;
    SentrelTestPageWidget* m_testPage = nullptr;
    SentrelRulePageWidget* m_rulePage = nullptr;
    SentrelSetsPageWidget* m_setsPage = nullptr;
    bool m_refreshing = false;
};

class SentrelTestPageWidget final : public QWidget
{
public:
    SentrelTestPageWidget(sentrels::CSentrelTestPage& page, QWidget* parent);
    void Refresh();
    QWidget* Control(int id) const;
    QComboBox* expression() const { return m_expression; }

private:
    sentrels::CSentrelTestPage& m_page;
    QLineEdit *m_id, *m_count, *m_description;
    QComboBox *m_op, *m_expression;
    widgets::ui::RegexOptionMenuButton* m_options;
    QCheckBox* m_chained;
    QPushButton *m_test, *m_edit, *m_remove, *m_add, *m_new;
    QLabel* m_status;
    std::size_t m_historyShown = 0;
};

class SentrelRulePageWidget final : public QWidget
{
public:
    SentrelRulePageWidget(sentrels::CSentrelPage& page, QWidget* parent);
    void Refresh();
    QWidget* Control(int id) const;

private:
    sentrels::CSentrelPage& m_page;
    QLineEdit *m_id, *m_name, *m_description, *m_statement;
    QComboBox *m_category, *m_severity;
    QPushButton *m_new, *m_edit, *m_add, *m_remove;
};

class SentrelSetsPageWidget final : public QWidget
{
public:
    SentrelSetsPageWidget(sentrels::CSentrelSetsPage& page, QWidget* parent);
    void Refresh();
    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* path() const { return m_path; }

private:
    sentrels::CSentrelSetsPage& m_page;
    QTreeWidget* m_tree;
    QLineEdit* m_path;
};

// Opens a centre over the settings on the editor, beside `parent`; null (the
// cause logged) when it cannot be made.
CSentrelCenterDialog* OpenSentrelCenter(CStartupParms2& parameters, QWidget* editor, QWidget* parent);

}  // namespace kirva::desktop::ui
