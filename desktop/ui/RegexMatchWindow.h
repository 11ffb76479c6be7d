// The Regular Expression Match dialog on Qt: a thin modeless window over
// CRegexMatchDlg, working on the Source View tab's edit control.
#pragma once

#include "desktop/RegexMatch.h"

#include <QComboBox>
#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QRadioButton;

namespace kirva::desktop::ui {

class CSourceView;

// The Source View's editor as the dialog reaches it: offsets count the bytes
// of the UTF-8 text, the control counts UTF-16 units.
class SourceViewRegexEditor final : public IRegexEditor
{
public:
    explicit SourceViewRegexEditor(CSourceView* view) : m_view(view) {}
    bool IsVisible() override;
    std::string Text() override;
    int LineFromChar(int offset) override;
    void ScrollToLine(int line) override;
    void Select(int start, int end) override;
    void RemoveSelection() override;

private:
    int Position(int offset);
    CSourceView* m_view;
    std::string m_text;  // the text the offsets were taken from
};

// A combo box that says when its list is about to open.
class DropDownComboBox final : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> aboutToDropDown;
    void showPopup() override
    {
        if (aboutToDropDown)
            aboutToDropDown();
        QComboBox::showPopup();
    }
};

class RegexMatchWindow final : public QDialog, public IRegexMatchWindow
{
    Q_OBJECT
public:
    // The document (may be null) is told when the window is gone.
    RegexMatchWindow(KVTLDoc* document, CSourceView* view, QWidget* parent);
    ~RegexMatchWindow() override;
    CRegexMatchDlg& rules() override { return m_rules; }
    void BringForward() override;
    void ForgetDocument() override { m_document = nullptr; }
    void ShowFields();
    // Help for the dialog (its context); nothing when unset.
    std::function<void(int context)> showHelp;

protected:
    void done(int result) override;

private:
    KVTLDoc* m_document;
    SourceViewRegexEditor m_editor;
    CRegexMatchDlg m_rules;
    QComboBox* m_expression = nullptr;
    QRadioButton* m_search = nullptr;
    QRadioButton* m_match = nullptr;
    DropDownComboBox* m_subExpression = nullptr;
    QCheckBox* m_case = nullptr;
    QLabel* m_status = nullptr;
    bool m_showing = false;
};

// The document's Regular Expression Match window over the main window.
class QtRegexMatchWindows final : public IRegexMatchWindows
{
public:
    QtRegexMatchWindows(QWidget* owner, CSourceView* view) : m_owner(owner), m_view(view) {}
    IRegexMatchWindow* Create(KVTLDoc& document) override;
    // Told of each window made (tests and screenshots find it).
    std::function<void(RegexMatchWindow*)> created;

private:
    QWidget* m_owner;
    CSourceView* m_view;
};

}  // namespace kirva::desktop::ui
