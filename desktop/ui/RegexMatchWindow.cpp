#include "desktop/ui/RegexMatchWindow.h"

#include "desktop/VantrelDoc.h"
#include "desktop/ui/SourceView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace kirva::desktop::ui {

bool SourceViewRegexEditor::IsVisible() { return m_view && m_view->isVisible(); }

std::string SourceViewRegexEditor::Text()
{
    m_text = m_view ? m_view->edit().StreamOutText() : std::string();
    return m_text;
}

int SourceViewRegexEditor::Position(int offset)
{
    const auto bytes = static_cast<std::size_t>(std::clamp(offset, 0, static_cast<int>(m_text.size())));
    return static_cast<int>(QString::fromUtf8(m_text.data(), static_cast<qsizetype>(bytes)).size());
}

int SourceViewRegexEditor::LineFromChar(int offset)
{
    const auto end = m_text.begin() + std::clamp(offset, 0, static_cast<int>(m_text.size()));
    return static_cast<int>(std::count(m_text.begin(), end, '\n'));
}

void SourceViewRegexEditor::ScrollToLine(int line)
{
    if (m_view)
        m_view->edit().ScrollToLine(line);
}

void SourceViewRegexEditor::Select(int start, int end)
{
    if (!m_view)
        return;
    CHTMLEditCtl& edit = m_view->edit();
    const int length = edit.document()->characterCount() - 1;
    QTextCursor cursor(edit.document());
    cursor.setPosition(std::clamp(Position(start), 0, length));
    cursor.setPosition(std::clamp(Position(end), 0, length), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
}

void SourceViewRegexEditor::RemoveSelection()
{
    if (!m_view)
        return;
    CHTMLEditCtl& edit = m_view->edit();
    QTextCursor cursor = edit.textCursor();
    cursor.clearSelection();
    edit.setTextCursor(cursor);
}

namespace {

template <class W>
W* Named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

}  // namespace

RegexMatchWindow::RegexMatchWindow(KVTLDoc* document, CSourceView* view, QWidget* parent)
    : QDialog(parent), m_document(document), m_editor(view), m_rules(&m_editor)
{
    using D = CRegexMatchDlg;
    setObjectName("regexMatch");
    setWindowTitle(D::kCaption);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QHBoxLayout(this);
    auto* fields = new QVBoxLayout;
    layout->addLayout(fields, 1);

    auto* expressionLabel = new QLabel(tr("Regular E&xpression"), this);
    fields->addWidget(expressionLabel);
    m_expression = Named(new QComboBox(this), D::kIdExpression);
    m_expression->setEditable(true);
    m_expression->setInsertPolicy(QComboBox::NoInsert);
    m_expression->setMinimumWidth(320);
    m_expression->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    expressionLabel->setBuddy(m_expression);
    fields->addWidget(m_expression);

    auto* options = new QGridLayout;
    m_search = Named(new QRadioButton(tr("Sea&rch"), this), D::kIdSearch);
    m_match = Named(new QRadioButton(tr("&Match"), this), D::kIdMatch);
    options->addWidget(m_search, 0, 0);
    options->addWidget(m_match, 1, 0);
    auto* subLabel = new QLabel(tr("Match s&ub-expression #"), this);
    m_subExpression = Named(new DropDownComboBox(this), D::kIdSubExpression);
    m_subExpression->setMinimumWidth(70);
    subLabel->setBuddy(m_subExpression);
    options->addWidget(subLabel, 0, 1);
    options->addWidget(m_subExpression, 0, 2);
    m_case = Named(new QCheckBox(tr("&Case sensitive"), this), D::kIdCaseSensitive);
    options->addWidget(m_case, 1, 1, 1, 2);
    options->setColumnStretch(3, 1);
    fields->addLayout(options);

    auto* statusBox = new QGroupBox(tr("Status"), this);
    auto* statusLayout = new QVBoxLayout(statusBox);
    m_status = Named(new QLabel(statusBox), D::kIdStatus);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumHeight(m_status->fontMetrics().height() + 6);
    statusLayout->addWidget(m_status);
    fields->addWidget(statusBox);
    fields->addStretch(1);

    auto* buttons = new QVBoxLayout;
    layout->addLayout(buttons);
    const auto button = [&](const char* text, int id) {
        auto* b = Named(new QPushButton(tr(text), this), id);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* next = button("&Next Match", D::kIdNextMatch);
    next->setDefault(true);
    QPushButton* clearSelection = button("Clear Se&lection", D::kIdClearSelection);
    QPushButton* clearExpression = button("Clear Express&ion", D::kIdClearExpression);
    QPushButton* close = button("Close", D::kIdClose);
    QPushButton* help = button("Help", D::kIdHelp);
    buttons->addStretch(1);

    m_rules.showFields = [this] { ShowFields(); };
    m_rules.stopMessage = [this](const std::string& text) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(text));
    };
    m_rules.waitCursor = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    connect(next, &QPushButton::clicked, this, [this] { m_rules.OnNextMatch(); });
    connect(clearSelection, &QPushButton::clicked, this, [this] { m_rules.ClearSelection(); });
    connect(clearExpression, &QPushButton::clicked, this, [this] { m_rules.OnClearExpression(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this, [this] {
        if (showHelp)
            showHelp(CRegexMatchDlg::kHelpContext);
    });
    connect(m_case, &QCheckBox::clicked, this, [this] { m_rules.OnCaseSensitive(); });
    connect(m_search, &QRadioButton::toggled, this, [this](bool on) { m_rules.SetSearchMode(on); });
    connect(m_expression, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_showing)
            m_rules.OnExpressionChanged(text.toStdString());
    });
    connect(m_subExpression, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing)
            m_rules.OnSubExpressionChosen(index);
    });
    m_subExpression->aboutToDropDown = [this] { m_rules.OnSubExpressionDropDown(); };

    m_rules.OnInitDialog();
    m_expression->setFocus(Qt::OtherFocusReason);
    adjustSize();
}

RegexMatchWindow::~RegexMatchWindow()
{
    if (m_document)
        m_document->OnRegexWindowClosed();
}

void RegexMatchWindow::ShowFields()
{
    m_showing = true;
    const QString text = QString::fromStdString(m_rules.Expression());
    m_expression->clear();
    for (const std::string& entry : m_rules.History())
        m_expression->addItem(QString::fromStdString(entry));
    const int entry = m_expression->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_expression->setCurrentIndex(entry);
    m_expression->setEditText(text);
    m_search->setChecked(m_rules.SearchMode());
    m_match->setChecked(!m_rules.SearchMode());
    m_case->setChecked(m_rules.CaseSensitive());
    m_subExpression->clear();
    for (const std::string& number : m_rules.SubExpressionList())
        m_subExpression->addItem(QString::fromStdString(number));
    m_subExpression->setCurrentIndex(m_rules.SubExpression());
    m_status->setText(QString::fromStdString(m_rules.Status()));
    m_showing = false;
}

void RegexMatchWindow::BringForward()
{
    show();
    raise();
    activateWindow();
}

void RegexMatchWindow::done(int result)
{
    m_rules.OnClose();
    QDialog::done(result);
    deleteLater();
}

IRegexMatchWindow* QtRegexMatchWindows::Create(KVTLDoc& document)
{
    auto* window = new RegexMatchWindow(&document, m_view, m_owner);
    // Centred over the main window, as the dialog opens.
    if (m_owner) {
        const QRect frame = m_owner->frameGeometry();
        window->move(frame.center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (created)
        created(window);
    return window;
}

}  // namespace kirva::desktop::ui
