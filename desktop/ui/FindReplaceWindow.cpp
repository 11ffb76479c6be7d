#include "desktop/ui/FindReplaceWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace kirva::desktop::ui {

using findr::CDlgFindListCtrl;
using findr::CDlgFindReplace;

namespace {
QString Text(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

FindListModel::FindListModel(CDlgFindListCtrl& list, QObject* parent) : QAbstractTableModel(parent), m_list(list)
{
    m_list.onChanged = [this](int row) {
        if (row < 0) {
            beginResetModel();
            endResetModel();
        } else {
            emit dataChanged(index(row, 0), index(row, 2));
        }
    };
}

int FindListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_list.GetRowCount();
}

int FindListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant FindListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.GetRowCount())
        return {};
    const findr::FindFileEntry& e = m_list.entries()[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return Text(index.column() == 0 ? e.path : index.column() == 1 ? e.matches : e.status);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (CDlgFindListCtrl::kColumns[index.column()].centred ? Qt::AlignHCenter : Qt::AlignLeft));
    if (role == Qt::UserRole)
        return e.key;
    return {};
}

QVariant FindListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return QString::fromLatin1(CDlgFindListCtrl::kColumns[section].title);
    return {};
}

FindReplaceWindow::FindReplaceWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Find and Replace"));
    setModal(false);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Find:")), 0, 0, Qt::AlignTop);
    m_find = new QPlainTextEdit;
    m_find->setTabChangesFocus(true);
    m_find->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    top->addWidget(m_find, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Replace With:")), 1, 0, Qt::AlignTop);
    m_replace = new QPlainTextEdit;
    m_replace->setTabChangesFocus(true);
    m_replace->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    top->addWidget(m_replace, 1, 1);
    m_controls[CDlgFindReplace::kFindEdit] = m_find;
    m_controls[CDlgFindReplace::kReplaceEdit] = m_replace;

    m_options = new QGroupBox(QStringLiteral("Search options"));
    auto* boxes = new QGridLayout(m_options);
    const struct
    {
        int id;
        const char* caption;
        int row, column;
    } checks[] = {{CDlgFindReplace::kWholeWords, "Match &whole words only", 0, 0},
                  {CDlgFindReplace::kIgnoreCase, "Ignore &case", 0, 1},
                  {CDlgFindReplace::kInsideTags, "Match inside H&TML tags only", 1, 0},
                  {CDlgFindReplace::kOutsideTags, "Match &outside of HTML tags only", 1, 1},
                  {CDlgFindReplace::kRegex, "Use regular e&xpression syntax", 2, 0}};
    for (const auto& c : checks) {
        auto* box = new QCheckBox(QString::fromLatin1(c.caption));
        boxes->addWidget(box, c.row, c.column);
        m_controls[c.id] = box;
        const int id = c.id;
        connect(box, &QCheckBox::clicked, this, [this, id] { m_rules.OnOptionClicked(id); });
    }
    boxes->addWidget(new QLabel(QStringLiteral("Find supports POSIX regular expression syntax.")), 3, 0, 1, 2);
    m_controls[CDlgFindReplace::kOptionsGroup] = m_options;
    top->addWidget(m_options, 2, 0, 1, 2);

    m_buttons = new QVBoxLayout;
    const struct
    {
        int id;
        const char* caption;
        void (CDlgFindReplace::*handler)();
    } buttons[] = {{CDlgFindReplace::kFindNext, "&Find Next", &CDlgFindReplace::OnFindNext},
                   {CDlgFindReplace::kReplace, "&Replace", &CDlgFindReplace::OnReplace},
                   {CDlgFindReplace::kReplaceAll, "Replace &All", &CDlgFindReplace::OnReplaceAll},
                   {CDlgFindReplace::kCancel, "Ca&ncel", &CDlgFindReplace::OnCancel},
                   {CDlgFindReplace::kHelp, "&Help", nullptr}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption));
        button->setAutoDefault(false);
        m_firstSlots[b.id] = m_slots[b.id] = m_buttons->count();
        m_buttons->addWidget(button);
        m_controls[b.id] = button;
        if (b.handler) {
            const auto handler = b.handler;
            connect(button, &QPushButton::clicked, this, [this, handler] { (m_rules.*handler)(); });
        }
    }
    m_buttons->addStretch();
    static_cast<QPushButton*>(m_controls[CDlgFindReplace::kFindNext])->setDefault(true);
    top->addLayout(m_buttons, 0, 2, 3, 1);
    top->setColumnStretch(1, 1);

    m_below = new QWidget;
    auto* below = new QVBoxLayout(m_below);
    below->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Search results (Double click to view in Source View):"));
    m_controls[CDlgFindReplace::kResultsCaption] = caption;
    below->addWidget(caption);
    m_table = new QTableView;
    m_model = new FindListModel(m_rules.list(), this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // At least the list's widths; wider where the font needs it ("Found 100000").
    const int textWidths[] = {0, fontMetrics().horizontalAdvance(QStringLiteral("Found 100000")) + 16, 0};
    for (int c = 0; c < 3; ++c)
        m_table->setColumnWidth(c, std::max(CDlgFindListCtrl::kColumns[c].width, textWidths[c]));
    m_table->installEventFilter(this);
    m_controls[CDlgFindReplace::kResultList] = m_table;
    below->addWidget(m_table);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { m_rules.list().SortByColumn(column); });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { m_rules.list().DoubleClickRow(index.row()); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_rules.list().select(current.isValid() ? current.row() : -1); });

    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top);
    whole->addWidget(m_below, 1);
    resize(620, 520);

    // A global run lets the progress window's Cancel through every tenth of
    // a second, not after every file.
    m_rules.setEventPump([timer = std::make_shared<QElapsedTimer>()] {
        if (timer->isValid() && timer->elapsed() < 100)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        timer->start();
    });
    m_rules.OnInitDialog();
}

FindReplaceWindow::~FindReplaceWindow()
{
    m_rules.CloseProgress();
    m_rules.list().onChanged = nullptr;
}

QWidget* FindReplaceWindow::control(int id) const
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

std::string FindReplaceWindow::FindText()
{
    return m_find->toPlainText().toStdString();
}

std::string FindReplaceWindow::ReplaceText()
{
    return m_replace->toPlainText().toStdString();
}

bool FindReplaceWindow::IsChecked(int id)
{
    auto* box = qobject_cast<QCheckBox*>(control(id));
    return box && box->checkState() == Qt::Checked;
}

void FindReplaceWindow::SetChecked(int id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(control(id)))
        box->setChecked(checked);
}

void FindReplaceWindow::SetEnabled(int id, bool enabled)
{
    if (QWidget* w = control(id))
        w->setEnabled(enabled);
}

void FindReplaceWindow::SetVisible(int id, bool visible)
{
    if (QWidget* w = control(id))
        w->setVisible(visible);
}

void FindReplaceWindow::SetText(int id, const std::string& text)
{
    QWidget* w = control(id);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        edit->setPlainText(Text(text));
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(Text(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(Text(text));
}

void FindReplaceWindow::SetTitle(const std::string& title)
{
    setWindowTitle(Text(title));
}

void FindReplaceWindow::MoveToPlaceOf(int id, int place)
{
    QWidget* moving = control(id);
    QWidget* target = control(place);
    if (!moving || !target)
        return;
    // Places are the buttons' first places, not where a moved one is now.
    m_slots[id] = m_firstSlots[place];
    std::vector<std::pair<int, QWidget*>> order;
    for (const auto& [button, slot] : m_slots)
        order.emplace_back(slot * 2 + (button == id ? 0 : 1), control(button));
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order)
        m_buttons->removeWidget(entry.second);
    for (std::size_t i = 0; i < order.size(); ++i)
        m_buttons->insertWidget(static_cast<int>(i), order[i].second);
}

void FindReplaceWindow::CutBelowOptions()
{
    m_below->hide();
    // Keeps the width; as tall as the top down to the options group plus 5 pixels.
    QMargins margins = layout()->contentsMargins();
    margins.setBottom(5);
    layout()->setContentsMargins(margins);
    layout()->invalidate();
    setFixedHeight(layout()->sizeHint().height());
}

void FindReplaceWindow::ActivateSourceView()
{
    if (onActivateSourceView)
        onActivateSourceView();
}

void FindReplaceWindow::Close()
{
    // The base's reject only hides; ours would ask the rules again.
    QDialog::reject();
}

void FindReplaceWindow::Show()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
}

void FindReplaceWindow::Minimize()
{
    showMinimized();
}

void FindReplaceWindow::Destroy()
{
    m_rules.setDocument(nullptr);
    hide();
    deleteLater();
}

findr::IFindWindow* QtFindWindows::Create(bool global)
{
    auto* window = new FindReplaceWindow(m_owner);
    window->setObjectName(global ? "globalFindWindow" : "findWindow");
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (created)
        created(window, global);
    return window;
}

void FindReplaceWindow::reject()
{
    m_rules.OnCancel();
}

bool FindReplaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        const int row = m_table->currentIndex().isValid() ? m_table->currentIndex().row() : -1;
        if (row >= 0) {
            m_rules.list().select(row);
            m_rules.list().DeleteRow(row);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kirva::desktop::ui
