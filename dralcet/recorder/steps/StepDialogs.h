// The recorder's step dialogs on Qt: text test, date test, pause and the
// Sentrel sets. The recorder's tool bar opens them modally with its script
// parser; each writes its one step on OK (the rules in StepRules.h) and
// nothing on Cancel. Controls carry object names "c<id>" after their ids.
#pragma once

#include "dralcet/recorder/steps/StepRules.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace widgets::ui {
class CSentrelSelectionTree;
}

namespace dralcet::recorder {

// Message boxes owned by the active dialog; help pages from the install
// data folder ("help/<context in hex>.html") when there are any.
class QtStepUi : public StepUi
{
public:
    bool AskYesNo(const std::wstring& text, const std::wstring& caption) override;
    void Tell(const std::wstring& text, const std::wstring& caption) override;
    bool Help(const std::wstring& file, unsigned long context) override;
};

class CTextTest : public QDialog
{
public:
    CTextTest(IParser* parser, std::wstring targetId, std::wstring selectedText, StepUi& ui,
              QWidget* parent = nullptr);
    void accept() override;

private:
    TextTestRules m_rules;
    StepUi& m_ui;
    QLineEdit* m_text;
    QRadioButton* m_presence;
    QRadioButton* m_absence;
    QCheckBox* m_caseSensitive;
};

class CDateTestDlg : public QDialog
{
public:
    CDateTestDlg(IParser* parser, StepUi& ui, QWidget* parent = nullptr);
    void accept() override;

private:
    DateTestRules m_rules;
    StepUi& m_ui;
    QRadioButton* m_today;
    QRadioButton* m_businessDay;
    QRadioButton* m_minus;
    QRadioButton* m_plus;
    QLineEdit* m_days;
    QLineEdit* m_format;
};

class CSleepDlg : public QDialog
{
public:
    explicit CSleepDlg(IParser* parser, QWidget* parent = nullptr);
    void accept() override;

private:
    SleepRules m_rules;
    QLineEdit* m_seconds;
};

class CSentrels2 : public QDialog
{
public:
    CSentrels2(IParser* parser, std::wstring pageUrl, StepUi& ui, std::string programFolder = {},
               QWidget* parent = nullptr);
    ~CSentrels2() override;
    void accept() override;
    SentrelSetRules& rules() { return *m_rules; }
    widgets::ui::CSentrelSelectionTree& ruleTree() { return *m_ruleTree; }
    QTreeWidget& setTree() { return *m_setTree; }
    // Shows the sets of the rule object (after changes made to it directly).
    void FillSetTree();

private:
    void FillRuleTree();
    void UpdateButtons();
    void SelectionChanged();
    void AddSet();
    void RemoveSet();
    void Refresh();

    std::unique_ptr<SentrelSetRules> m_rules;
    StepUi& m_ui;
    widgets::ui::CSentrelSelectionTree* m_ruleTree;
    QTreeWidget* m_setTree;
    QRadioButton* m_allPages;
    QRadioButton* m_currentPage;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_refresh;
    QPushButton* m_manage;
};

}  // namespace dralcet::recorder
