#include "desktop/ui/SentrelCenterWindow.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/ui/DialogParts.h"
#include "widgets/ui/RuleWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>

namespace kirva::desktop::ui {

using namespace sentrels;

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

std::int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QPushButton* Button(const QString& text, int id, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

template <class W>
W* Named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

void SetText(QLineEdit* edit, const std::string& text)
{
    const QString value = Q(text);
    if (edit->text() != value) {
        const QSignalBlocker block(edit);
        edit->setText(value);
    }
}

void SetButton(QPushButton* button, const ButtonState& state)
{
    button->setEnabled(state.enabled);
    button->setText(Q(state.text));
}

// Where the characters of a text start in its UTF-16 units: only built when
// the text holds characters beyond them.
class UnitMap
{
public:
    explicit UnitMap(const QString& text)
    {
        bool wide = false;
        for (QChar c : text)
            wide = wide || c.isHighSurrogate();
        if (!wide)
            return;
        for (int unit = 0; unit < text.size(); ++unit) {
            m_starts.push_back(unit);
            if (text[unit].isHighSurrogate() && unit + 1 < text.size() && text[unit + 1].isLowSurrogate())
                ++unit;
        }
        m_starts.push_back(static_cast<int>(text.size()));
    }
    int operator()(int character) const
    {
        if (m_starts.empty())
            return character;
        return m_starts[static_cast<std::size_t>(std::clamp(character, 0, static_cast<int>(m_starts.size()) - 1))];
    }

private:
    std::vector<int> m_starts;
};

}  // namespace

// ---------------------------------------------------------------- editor

QtSentrelEditor::QtSentrelEditor(QTextEdit* editor) : m_text(editor) {}
QtSentrelEditor::QtSentrelEditor(QPlainTextEdit* editor) : m_plain(editor) {}

QWidget* QtSentrelEditor::widget() const
{
    return m_text ? static_cast<QWidget*>(m_text.data()) : static_cast<QWidget*>(m_plain.data());
}

std::string QtSentrelEditor::Text() const
{
    if (m_text)
        return S(m_text->toPlainText());
    return m_plain ? S(m_plain->toPlainText()) : std::string();
}

void QtSentrelEditor::Select(int start, int end)
{
    QTextDocument* document = m_text ? m_text->document() : m_plain ? m_plain->document() : nullptr;
    if (!document)
        return;
    const UnitMap units(document->toPlainText());
    QTextCursor cursor(document);
    cursor.setPosition(units(start));
    cursor.setPosition(units(end), QTextCursor::KeepAnchor);
    if (m_text)
        m_text->setTextCursor(cursor);
    else
        m_plain->setTextCursor(cursor);
}

void QtSentrelEditor::HideSelection(bool hide)
{
    if (!hide)
        return;
    if (m_text) {
        QTextCursor cursor = m_text->textCursor();
        cursor.clearSelection();
        m_text->setTextCursor(cursor);
    } else if (m_plain) {
        QTextCursor cursor = m_plain->textCursor();
        cursor.clearSelection();
        m_plain->setTextCursor(cursor);
    }
}

void QtSentrelEditor::ColourRanges(const std::vector<ColouredRange>& ranges)
{
    QTextDocument* document = m_text ? m_text->document() : m_plain ? m_plain->document() : nullptr;
    if (!document)
        return;
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(static_cast<qsizetype>(ranges.size()));
    const UnitMap units(ranges.empty() ? QString() : document->toPlainText());
    QTextCharFormat format;
    format.setForeground(QColor(0, 0, 0));
    QTextCursor cursor(document);
    for (const ColouredRange& range : ranges) {
        format.setBackground(QColor(range.background.red, range.background.green, range.background.blue));
        cursor.setPosition(units(range.start));
        cursor.setPosition(units(range.end), QTextCursor::KeepAnchor);
        selections.append({cursor, format});
    }
    if (m_text)
        m_text->setExtraSelections(selections);
    else
        m_plain->setExtraSelections(selections);
}

void QtSentrelEditor::ScrollToLine(int line)
{
    QTextDocument* document = m_text ? m_text->document() : m_plain ? m_plain->document() : nullptr;
    if (!document)
        return;
    QTextCursor cursor(document->findBlockByNumber(std::max(0, line)));
    if (m_text) {
        m_text->setTextCursor(cursor);
        m_text->ensureCursorVisible();
    } else {
        m_plain->setTextCursor(cursor);
        m_plain->ensureCursorVisible();
    }
}

bool QtSentrelEditor::IsReadOnly() const
{
    return m_text ? m_text->isReadOnly() : m_plain ? m_plain->isReadOnly() : true;
}

// ---------------------------------------------------------------- small dialogs

CLogicalOpDlg::CLogicalOpDlg(const std::string& statement, DWORD testId, QWidget* parent)
    : QDialog(parent), m_model(statement, testId)
{
    setWindowTitle("Logical Association");
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel("Select the logical operator that corresponds to how you wish to associate this test "
                              "to the previous one.",
                              this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_result = ControlLabel(QString(), 1012, true, this);
    m_result->setFrameShape(QFrame::StyledPanel);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_result);
    auto* andButton = Named(new QRadioButton("&AND (&&)", this), 1021);
    auto* orButton = Named(new QRadioButton("&OR (|)", this), 1022);
    andButton->setChecked(true);
    auto* row = new QHBoxLayout;
    row->addWidget(andButton);
    row->addWidget(orButton);
    row->addStretch();
    auto* ok = Named(new QPushButton("OK", this), kIdOk);
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(andButton, &QRadioButton::clicked, this, [this] {
        m_model.OnAnd();
        Show();
    });
    connect(orButton, &QRadioButton::clicked, this, [this] {
        m_model.OnOr();
        Show();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    Show();
    setMinimumWidth(360);
}

void CLogicalOpDlg::Show()
{
    m_result->setText(Q(m_model.result()));
}

CSentrelWithTestToDelete::CSentrelWithTestToDelete(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Sentrels\u2122 with test you are about to delete"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ControlLabel(QString::fromUtf8("The following Sentrels\u2122 use the test you are about to delete."
                                                     "  You must first remove the test from the Sentrels\u2122 or "
                                                     "delete them before deleting this test."),
                                   1041, true, this));
    m_list = Named(new QPlainTextEdit(this), 1042);
    m_list->setReadOnly(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = Named(new QPushButton("OK", this), kIdOk);
    ok->setDefault(true);
    auto* copy = Button("Copy to clipboard", 1000, this);
    row->addWidget(ok);
    row->addWidget(copy);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(copy, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    resize(420, 260);
}

void CSentrelWithTestToDelete::SetList(const std::string& list)
{
    m_text = list;
    QString shown = Q(list);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_list->setPlainText(shown);
}

void CSentrelWithTestToDelete::CopyToClipboard()
{
    m_list->selectAll();
    m_list->ensureCursorVisible();
    // The list as it was given, "\r\n" line ends and all.
    QApplication::clipboard()->setText(Q(m_text));
    QTextCursor cursor = m_list->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_list->setTextCursor(cursor);
    m_list->ensureCursorVisible();
}

CSentrelTestProgress::CSentrelTestProgress(int lower, int upper, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_value(lower)
{
    setWindowTitle("Coloring matches ...");
    auto* layout = new QVBoxLayout(this);
    m_text = Named(new QLineEdit(this), 1034);
    m_text->setReadOnly(true);
    layout->addWidget(m_text);
    m_bar = Named(new QProgressBar(this), 1040);
    m_bar->setRange(lower, upper);
    m_bar->setValue(lower);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = Named(new QPushButton("Cancel", this), kIdCancel);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &CSentrelTestProgress::reject);
    setMinimumWidth(320);
}

void CSentrelTestProgress::SetText(const std::string& text)
{
    m_text->setText(Q(text));
}

void CSentrelTestProgress::Step()
{
    ++m_value;
    // The bar and the dialog's waiting events catch up a few times a
    // second, not at every match: a step costs nothing then.
    const std::int64_t now = NowMicroseconds();
    if (now - m_lastDispatch < 40000 && m_value < m_bar->maximum())
        return;
    m_lastDispatch = now;
    m_bar->setValue(m_value);
    if (isVisible())
        QApplication::processEvents(QEventLoop::AllEvents, 25);
}

void CSentrelTestProgress::reject()
{
    m_cancelled = true;
    hide();
}

// ---------------------------------------------------------------- test page

SentrelTestPageWidget::SentrelTestPageWidget(CSentrelTestPage& page, QWidget* parent) : QWidget(parent), m_page(page)
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    m_id = Named(new QLineEdit(this), 310);
    m_id->setReadOnly(true);
    m_id->setMaximumWidth(80);
    form->addWidget(new QLabel("Test ID:", this), 0, 0);
    form->addWidget(m_id, 0, 1, Qt::AlignLeft);
    m_op = Named(new QComboBox(this), 319);
    m_op->addItems({"less than", "equal to", "more than"});
    m_count = Named(new QLineEdit(this), 223);
    m_count->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_count));
    m_count->setMaximumWidth(80);
    auto* countLabel = new QLabel("N&umber of matches is", this);
    countLabel->setBuddy(m_op);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(m_op);
    countRow->addWidget(m_count);
    countRow->addStretch();
    form->addWidget(countLabel, 1, 0);
    form->addLayout(countRow, 1, 1);
    m_description = Named(new QLineEdit(this), 42);
    m_description->setMaxLength(256);
    auto* descriptionLabel = new QLabel("Test &description:", this);
    descriptionLabel->setBuddy(m_description);
    form->addWidget(descriptionLabel, 2, 0);
    form->addWidget(m_description, 2, 1);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    auto* expressionBox = new QGroupBox("Regular e&xpression", this);
    auto* expressionLayout = new QGridLayout(expressionBox);
    m_expression = Named(new QComboBox(expressionBox), 1283);
    m_expression->setEditable(true);
    m_expression->setInsertPolicy(QComboBox::NoInsert);
    m_expression->lineEdit()->setMaxLength(512);
    m_expression->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_expression->setMinimumContentsLength(24);
    m_options = Named(new widgets::ui::RegexOptionMenuButton(&page.flags(), expressionBox), 330);
    m_chained = Named(new QCheckBox("Chained regular expression", expressionBox), 1039);
    expressionLayout->addWidget(m_expression, 0, 0);
    expressionLayout->addWidget(m_options, 0, 1);
    expressionLayout->addWidget(m_chained, 1, 0, 1, 2);
    expressionLayout->setColumnStretch(0, 1);
    layout->addWidget(expressionBox);

    auto* testBox = new QGroupBox("Test regular expression", this);
    auto* testLayout = new QHBoxLayout(testBox);
    m_test = Button("&Test", 1000, testBox);
    m_status = ControlLabel(QString(), 1005, true, testBox);
    m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 2);
    testLayout->addWidget(m_test, 0, Qt::AlignTop);
    testLayout->addWidget(m_status, 1);
    layout->addWidget(testBox);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_edit = Button("Ed&it", 1003, this);
    m_remove = Button("Re&move", 1006, this);
    m_add = Button("&Add", 1004, this);
    m_new = Button("&New", 1002, this);
    auto* help = Button("&Help", 1013, this);
    for (QPushButton* b : {m_edit, m_remove, m_add, m_new, help})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(m_description, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_page.fields().description = S(text); });
    connect(m_count, &QLineEdit::textEdited, this, [this](const QString& text) { m_page.fields().count = S(text); });
    connect(m_op, &QComboBox::activated, this, [this](int index) { m_page.fields().op = index; });
    connect(m_chained, &QCheckBox::clicked, this, [this](bool on) { m_page.fields().chained = on; });
    connect(m_expression->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_page.OnExpressionTyped(S(text)); });
    // A pick from the history is taken without changing the buttons.
    connect(m_expression, &QComboBox::activated, this,
            [this](int index) { m_page.fields().expression = S(m_expression->itemText(index)); });
    connect(m_test, &QPushButton::clicked, this, [this] { m_page.OnTest(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { m_page.OnEdit(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_page.OnRemove(); });
    connect(m_add, &QPushButton::clicked, this, [this] { m_page.OnAdd(); });
    connect(m_new, &QPushButton::clicked, this, [this] { m_page.OnNew(); });
    connect(help, &QPushButton::clicked, this, [this] { m_page.OnHelp(); });
}

QWidget* SentrelTestPageWidget::Control(int id) const
{
    switch (id) {
    case kCtlTestDescription: return m_description;
    case kCtlTestExpression: return m_expression->lineEdit();
    case kCtlTestCount: return m_count;
    default: return nullptr;
    }
}

void SentrelTestPageWidget::Refresh()
{
    const CSentrelTestPage::Fields& f = m_page.fields();
    const CSentrelTestPage::Controls& c = m_page.controls();
    if (m_historyShown != m_page.history().size()) {
        const QSignalBlocker block(m_expression);
        m_expression->clear();
        for (const std::string& item : m_page.history())
            m_expression->addItem(Q(item));
        m_historyShown = m_page.history().size();
    }
    SetText(m_id, std::to_string(f.testId));
    SetText(m_description, f.description);
    SetText(m_expression->lineEdit(), f.expression);
    SetText(m_count, f.count);
    {
        const QSignalBlocker block(m_op);
        m_op->setCurrentIndex(f.op);
    }
    m_chained->setChecked(f.chained);
    m_status->setText(Q(f.status));
    for (QWidget* w : std::initializer_list<QWidget*>{m_description, m_expression, m_count, m_op, m_chained, m_options})
        w->setEnabled(c.fieldsEnabled);
    SetButton(m_add, c.add);
    SetButton(m_edit, c.edit);
    m_remove->setEnabled(c.remove.enabled);
    SetButton(m_new, c.newTest);
    m_test->setEnabled(c.test);
}

// ---------------------------------------------------------------- rule page

SentrelRulePageWidget::SentrelRulePageWidget(CSentrelPage& page, QWidget* parent) : QWidget(parent), m_page(page)
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_id = Named(new QLineEdit(this), 1034);
    m_id->setReadOnly(true);
    m_id->setMaximumWidth(80);
    form->addRow(QString::fromUtf8("Sentrel\u2122 ID:"), m_id);
    m_name = Named(new QLineEdit(this), 42);
    m_name->setMaxLength(64);
    form->addRow("&Name:", m_name);
    m_category = Named(new QComboBox(this), 1008);
    m_category->setEditable(true);
    m_category->setInsertPolicy(QComboBox::NoInsert);
    m_category->lineEdit()->setMaxLength(64);
    form->addRow("Cate&gory:", m_category);
    m_severity = Named(new QComboBox(this), 320);
    m_severity->addItems({"1", "2", "3", "4", "5"});
    m_severity->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* severityRow = new QHBoxLayout;
    severityRow->addWidget(m_severity);
    severityRow->addStretch();
    auto* severityLabel = new QLabel("Severit&y:", this);
    severityLabel->setBuddy(m_severity);
    form->addRow(severityLabel, severityRow);
    m_description = Named(new QLineEdit(this), 304);
    m_description->setMaxLength(256);
    form->addRow("&Description:", m_description);
    m_statement = Named(new QLineEdit(this), 1012);
    m_statement->setMaxLength(256);
    form->addRow(QString::fromUtf8("Sentrel\u2122 &tests:"), m_statement);
    layout->addLayout(form);
    auto* hint = new QLabel("Double-click a test in the Tests tree to add it to the Sentrel's tests.", this);
    hint->setWordWrap(true);
    hint->setEnabled(false);
    layout->addWidget(hint);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    m_new = Button("Ne&w Sentrel", 313, this);
    m_edit = Button("Edit Sentr&el", 314, this);
    m_add = Button("Add &Sentrel", 302, this);
    m_remove = Button("&Remove Sentrel", 308, this);
    auto* help = Button("&Help", 1013, this);
    for (QPushButton* b : {m_new, m_edit, m_add, m_remove, help})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) { m_page.fields().name = S(t); });
    connect(m_description, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_page.fields().description = S(t); });
    connect(m_statement, &QLineEdit::textEdited, this, [this](const QString& t) { m_page.fields().statement = S(t); });
    connect(m_category, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { m_page.fields().category = S(t); });
    connect(m_severity, &QComboBox::activated, this, [this](int index) { m_page.fields().severity = index; });
    connect(m_new, &QPushButton::clicked, this, [this] { m_page.OnNew(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { m_page.OnEdit(); });
    connect(m_add, &QPushButton::clicked, this, [this] { m_page.OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_page.OnRemove(); });
    connect(help, &QPushButton::clicked, this, [this] { m_page.OnHelp(); });
}

QWidget* SentrelRulePageWidget::Control(int id) const
{
    switch (id) {
    case kCtlRuleName: return m_name;
    case kCtlRuleStatement: return m_statement;
    case kCtlRuleCategory: return m_category->lineEdit();
    default: return nullptr;
    }
}

void SentrelRulePageWidget::Refresh()
{
    const CSentrelPage::Fields& f = m_page.fields();
    const CSentrelPage::Controls& c = m_page.controls();
    QStringList categories;
    for (const std::string& name : m_page.categories())
        categories << Q(name);
    categories.sort(Qt::CaseInsensitive);
    QStringList shown;
    for (int i = 0; i < m_category->count(); ++i)
        shown << m_category->itemText(i);
    {
        const QSignalBlocker block(m_category);
        if (shown != categories) {
            m_category->clear();
            m_category->addItems(categories);
        }
        SetText(m_category->lineEdit(), f.category);
    }
    SetText(m_id, std::to_string(f.ruleId));
    SetText(m_name, f.name);
    SetText(m_description, f.description);
    SetText(m_statement, f.statement);
    {
        const QSignalBlocker block(m_severity);
        m_severity->setCurrentIndex(f.severity);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_description, m_statement, m_category, m_severity})
        w->setEnabled(c.fieldsEnabled);
    SetButton(m_edit, c.edit);
    SetButton(m_add, c.add);
    SetButton(m_new, c.newRule);
    m_remove->setEnabled(c.remove);
}

// ---------------------------------------------------------------- sets page

SentrelSetsPageWidget::SentrelSetsPageWidget(CSentrelSetsPage& page, QWidget* parent) : QWidget(parent), m_page(page)
{
    auto* layout = new QVBoxLayout(this);
    m_tree = Named(new QTreeWidget(this), 1502);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    auto* label = new QLabel("&New set applies to:", this);
    m_path = Named(new QLineEdit(this), 1503);
    label->setBuddy(m_path);
    layout->addWidget(label);
    layout->addWidget(m_path);
    auto* buttons = new QHBoxLayout;
    auto* add = Button("&Add", 1504, this);
    auto* remove = Button("&Remove", 1505, this);
    auto* help = Button("&Help", 1013, this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString& t) { m_page.path() = S(t); });
    connect(add, &QPushButton::clicked, this, [this] { m_page.OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        const QTreeWidgetItem* item = m_tree->currentItem();
        if (!item || !item->isSelected()) {
            m_page.OnRemove(nullptr, std::string());
            return;
        }
        const CSentrelSetsPage::Item selected{S(item->text(0)), item->data(0, Qt::UserRole).toUInt(), {}, false};
        m_page.OnRemove(&selected, item->parent() ? S(item->parent()->text(0)) : std::string());
    });
    connect(help, &QPushButton::clicked, this, [this] { m_page.OnHelp(); });
}

void SentrelSetsPageWidget::Refresh()
{
    SetText(m_path, m_page.path());
    // Rebuilt only when the sets changed: a rebuild loses the selection.
    std::vector<std::pair<QString, uint>> want, shown;
    for (const auto& root : m_page.tree()) {
        want.emplace_back(Q(root.text), 0);
        for (const auto& child : root.children)
            want.emplace_back(Q(child.text), child.data);
    }
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* root = m_tree->topLevelItem(i);
        shown.emplace_back(root->text(0), 0);
        for (int j = 0; j < root->childCount(); ++j)
            shown.emplace_back(root->child(j)->text(0), root->child(j)->data(0, Qt::UserRole).toUInt());
    }
    if (want == shown)
        return;
    m_tree->clear();
    for (const auto& root : m_page.tree()) {
        auto* path = new QTreeWidgetItem(m_tree, {Q(root.text)});
        path->setData(0, Qt::UserRole, 0u);
        for (const auto& child : root.children) {
            auto* rule = new QTreeWidgetItem(path, {Q(child.text)});
            rule->setData(0, Qt::UserRole, static_cast<uint>(child.data));
        }
        path->setExpanded(root.expanded);
    }
}

// ---------------------------------------------------------------- centre

CSentrelCenterDialog::CSentrelCenterDialog(CStartupParms2* parameters, std::unique_ptr<QtSentrelEditor> editor,
                                           QWidget* parent, IMessageBox* box)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_editor(std::move(editor)),
      m_box(box)
{
    m_centre = std::make_unique<CSentrelCenter>(parameters, m_editor.get(), this);
    setObjectName("SentrelCenter");
    setWindowTitle("Sentrels Center");
    setModal(false);

    auto* layout = new QHBoxLayout(this);
    auto* trees = new QVBoxLayout;
    trees->addWidget(new QLabel("Tests", this));
    m_testTree = Named(new QTreeWidget(this), 1019);
    m_testTree->setHeaderHidden(true);
    m_testTree->setRootIsDecorated(false);
    trees->addWidget(m_testTree, 1);
    trees->addWidget(new QLabel("Sentrels", this));
    m_ruleTree = Named(new widgets::ui::CSentrelSelectionTree(m_centre->ruleTree(), this), 1020);
    m_ruleTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Long names scroll sideways rather than being cut short.
    for (QTreeWidget* tree : {m_testTree, static_cast<QTreeWidget*>(m_ruleTree)}) {
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
    }
    trees->addWidget(m_ruleTree, 1);
    auto* treesBox = new QWidget(this);
    treesBox->setLayout(trees);
    treesBox->setMinimumWidth(280);
    treesBox->setMaximumWidth(320);
    layout->addWidget(treesBox);

    auto* right = new QVBoxLayout;
    m_sheet = new QTabWidget(this);
    m_sheet->setUsesScrollButtons(true);
    m_testPage = new SentrelTestPageWidget(m_centre->testPage(), m_sheet);
    m_rulePage = new SentrelRulePageWidget(m_centre->rulePage(), m_sheet);
    m_setsPage = new SentrelSetsPageWidget(m_centre->setsPage(), m_sheet);
    m_sheet->addTab(m_testPage, "Create Tests");
    m_sheet->addTab(m_rulePage, QString::fromUtf8("Create Sentrels\u2122"));
    m_sheet->addTab(m_setsPage, "Sentrel Sets");
    right->addWidget(m_sheet, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* exportButton = Button("&Export Sentrels ...", 1506, this);
    m_done = Named(new QPushButton("D&one", this), kIdOk);
    m_done->setAutoDefault(false);
    buttons->addWidget(exportButton);
    buttons->addWidget(m_done);
    right->addLayout(buttons);
    layout->addLayout(right, 1);

    connect(m_testTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (item && !m_refreshing)
            m_centre->OnTestSelected(item->data(0, Qt::UserRole).toUInt());
    });
    connect(m_testTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        const QTreeWidgetItem* item = m_testTree->currentItem();
        m_centre->OnTestDoubleClicked(item ? item->data(0, Qt::UserRole).toUInt() : 0);
    });
    connect(m_ruleTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (item && !m_refreshing)
            m_centre->OnRuleSelected(m_ruleTree->ModelItem(item));
    });
    connect(m_sheet, &QTabWidget::currentChanged, this, [this](int index) { OnPageShown(index); });
    connect(exportButton, &QPushButton::clicked, this, [this] { m_centre->OnExport(); });
    connect(m_done, &QPushButton::clicked, this, [this] {
        m_centre->OnDone();
        close();
    });

    m_centre->onChanged = [this] { Refresh(); };
    m_centre->OnInitDialog();
    Refresh();
    resize(sizeHint().expandedTo(QSize(860, 500)));
}

CSentrelCenterDialog::~CSentrelCenterDialog()
{
    m_centre->onChanged = nullptr;
}

void CSentrelCenterDialog::OnPageShown(int index)
{
    if (index == 1 && !m_centre->rulePage().created())
        m_centre->rulePage().OnInitDialog();
    else if (index == 2 && !m_centre->setsPage().created())
        m_centre->setsPage().OnInitDialog();
    Refresh();
}

void CSentrelCenterDialog::RefreshTestTree()
{
    const auto& tests = m_centre->testTree();
    bool same = m_testTree->topLevelItemCount() == static_cast<int>(tests.size());
    for (int i = 0; same && i < m_testTree->topLevelItemCount(); ++i)
        same = m_testTree->topLevelItem(i)->text(0) == Q(tests[static_cast<std::size_t>(i)].second);
    if (same)
        return;
    m_testTree->clear();
    for (const auto& [id, text] : tests) {
        auto* item = new QTreeWidgetItem(m_testTree, {Q(text)});
        item->setData(0, Qt::UserRole, static_cast<uint>(id));
    }
}

void CSentrelCenterDialog::Refresh()
{
    if (!m_testPage)
        return;  // still being built
    m_refreshing = true;
    RefreshTestTree();
    m_testPage->Refresh();
    m_rulePage->Refresh();
    m_setsPage->Refresh();
    m_done->setEnabled(m_centre->doneEnabled());
    m_refreshing = false;
}

int CSentrelCenterDialog::Message(const std::string& text, UINT flags)
{
    if (m_box)
        return m_box->Show(text, flags);
    const UINT buttons = flags & 0xF;
    const UINT icon = flags & 0xF0;
    QMessageBox box(icon == kMbIconStop          ? QMessageBox::Critical
                    : icon == kMbIconExclamation ? QMessageBox::Warning
                    : icon == 0x20               ? QMessageBox::Question
                                                 : QMessageBox::Information,
                    "KIRVA Vantrel", Q(text), QMessageBox::NoButton, this);
    if (buttons == kMbYesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (buttons == 0x1)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else
        box.setStandardButtons(QMessageBox::Ok);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? kIdYes : answer == QMessageBox::No ? kIdNo
                                             : answer == QMessageBox::Cancel ? kIdCancel
                                                                             : kIdOk;
}

std::string CSentrelCenterDialog::JoinTest(const std::string& statement, DWORD testId)
{
    CLogicalOpDlg dialog(statement, testId, this);
    dialog.exec();
    return dialog.model().result();
}

void CSentrelCenterDialog::ShowRulesUsingTest(const std::string& list)
{
    CSentrelWithTestToDelete dialog(this);
    dialog.SetList(list);
    dialog.exec();
}

std::unique_ptr<ISentrelTestProgress> CSentrelCenterDialog::OpenProgress(int lower, int upper)
{
    auto progress = std::make_unique<CSentrelTestProgress>(lower, upper, m_testPage);
    progress->show();
    return progress;
}

std::string CSentrelCenterDialog::SaveFileName(const std::string& defaultExtension, const std::string& initialName,
                                               const std::string& filter)
{
    if (chooseExportFile)
        return chooseExportFile();
    QFileDialog dialog(this, "Export Sentrels", Q(initialName + "." + defaultExtension), Q(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Q(defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return S(dialog.selectedFiles().front());
}

void CSentrelCenterDialog::PostCommand(int id)
{
    if (postCommand)
        postCommand(id);
}

void CSentrelCenterDialog::Help(DWORD context)
{
    if (showHelp)
        showHelp(context);
}

void CSentrelCenterDialog::Focus(int control, bool selectAll)
{
    QWidget* widget = m_testPage->Control(control);
    if (!widget)
        widget = m_rulePage->Control(control);
    if (!widget)
        return;
    widget->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && selectAll)
        edit->selectAll();
}

void CSentrelCenterDialog::Busy(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

CSentrelCenterDialog* OpenSentrelCenter(CStartupParms2& parameters, QWidget* editor, QWidget* parent)
{
    std::unique_ptr<QtSentrelEditor> port;
    if (auto* text = qobject_cast<QTextEdit*>(editor))
        port = std::make_unique<QtSentrelEditor>(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        port = std::make_unique<QtSentrelEditor>(plain);
    try {
        auto* centre = new CSentrelCenterDialog(&parameters, port ? std::move(port) : nullptr, parent);
        centre->setAttribute(Qt::WA_DeleteOnClose);
        centre->show();
        return centre;
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return nullptr;  // logged by the centre
    }
}

}  // namespace kirva::desktop::ui
