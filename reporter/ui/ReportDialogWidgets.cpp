#include "reporter/ui/ReportDialogWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rd = report_dialogs;

namespace {

QString Q(const CStdStr& text) { return QString::fromStdWString(text); }
CStdStr S(const QString& text) { return CStdStr(text.toStdWString()); }

QPushButton* HelpButton(QDialogButtonBox* buttons)
{
    QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    help->setEnabled(false);  // no help viewer on this platform yet
    return help;
}

}  // namespace

// --- HTML Reports ---------------------------------------------------------------

CHTMLReportsDlg::CHTMLReportsDlg(HtmlReportsPresenter& presenter, QWidget* parent)
    : QDialog(parent)
    , m_presenter(presenter)
{
    setWindowTitle(QStringLiteral("HTML Reports"));
    auto* layout = new QVBoxLayout(this);
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(QStringLiteral("&Path:"));
    m_path = new QLineEdit;
    m_path->setObjectName(QStringLiteral("path"));
    m_path->setMinimumWidth(320);
    pathLabel->setBuddy(m_path);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."));
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);

    auto* group = new QGroupBox(QStringLiteral("Reports to generate"));
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i] = new QCheckBox(QString::fromUtf8(HtmlReportsPresenter::Lists()[i].label));
        m_boxes[i]->setObjectName(QStringLiteral("list%1").arg(HtmlReportsPresenter::Lists()[i].reportType));
        grid->addWidget(m_boxes[i], static_cast<int>(i % 4), static_cast<int>(i / 4));
    }
    auto* customize = new QPushButton(QStringLiteral("&Customize Selected Reports"));
    customize->setObjectName(QStringLiteral("customize"));
    grid->addWidget(customize, 4, 0, 1, 2, Qt::AlignLeft);
    layout->addWidget(group);

    auto* problemsRow = new QHBoxLayout;
    auto* problemsLabel = new QLabel(QStringLiteral("Problems per page in &HTML reports:"));
    m_problems = new QLineEdit;
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setMaxLength(4);
    m_problems->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_problems));
    m_problems->setFixedWidth(m_problems->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    problemsLabel->setBuddy(m_problems);
    problemsRow->addWidget(problemsLabel);
    problemsRow->addWidget(m_problems);
    problemsRow->addStretch(1);
    layout->addLayout(problemsRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    HelpButton(buttons);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, [this] {
        read();
        m_presenter.Browse();
        refresh();
    });
    connect(customize, &QPushButton::clicked, this, [this] {
        read();
        m_presenter.CustomizeSelected();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CHTMLReportsDlg::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh();
}

void CHTMLReportsDlg::refresh()
{
    m_path->setText(Q(m_presenter.path));
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i]->setChecked(m_presenter.checked[i]);
        m_boxes[i]->setEnabled(m_presenter.IsEnabled(i));
    }
    m_problems->setText(Q(m_presenter.problems));
}

void CHTMLReportsDlg::read()
{
    m_presenter.path = S(m_path->text());
    for (std::size_t i = 0; i < m_boxes.size(); ++i)
        m_presenter.checked[i] = m_boxes[i]->isChecked();
    m_presenter.problems = S(m_problems->text());
}

void CHTMLReportsDlg::onOk()
{
    read();
    if (m_presenter.Ok()) {
        accept();
        return;
    }
    (m_presenter.focus() == rd::kProblemsControl ? m_problems : m_path)->setFocus();
}

// --- Report Editor --------------------------------------------------------------

CReportEditorDlg::CReportEditorDlg(ReportEditorPresenter& presenter, QWidget* parent)
    : QDialog(parent)
    , m_presenter(presenter)
{
    setWindowTitle(Q(presenter.caption()));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    auto addRow = [top](int row, const char* label, QWidget* field) {
        auto* text = new QLabel(QString::fromUtf8(label));
        text->setBuddy(field);
        top->addWidget(text, row, 0);
        top->addWidget(field, row, 1);
    };
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("name"));
    m_description = new QLineEdit;
    m_description->setObjectName(QStringLiteral("description"));
    m_base = new QComboBox;
    m_base->setObjectName(QStringLiteral("base"));
    for (const CStdStr& entry : presenter.baseEntries())
        m_base->addItem(Q(entry));
    addRow(0, "Report &name:", m_name);
    addRow(1, "&Description:", m_description);
    addRow(2, "&Base report:", m_base);
    m_applyToHtml = new QCheckBox(QStringLiteral("Also apply to H&TML report"));
    m_applyToHtml->setObjectName(QStringLiteral("applyToHtml"));
    top->addWidget(m_applyToHtml, 3, 1);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto* lists = new QGridLayout;
    auto* availableLabel = new QLabel(QStringLiteral("A&vailable fields"));
    auto* selectedLabel = new QLabel(QStringLiteral("&Selected fields"));
    m_available = new QListWidget;
    m_available->setObjectName(QStringLiteral("available"));
    m_selected = new QListWidget;
    m_selected->setObjectName(QStringLiteral("selected"));
    for (QListWidget* list : {m_available, m_selected}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setMinimumSize(200, 220);
        list->installEventFilter(this);
    }
    availableLabel->setBuddy(m_available);
    selectedLabel->setBuddy(m_selected);
    m_move = new QPushButton;
    m_move->setObjectName(QStringLiteral("move"));
    m_move->setMinimumWidth(m_move->fontMetrics().horizontalAdvance(QStringLiteral("<< Deselect")) + 24);
    auto* reset = new QPushButton(QStringLiteral("&Reset Defaults"));
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(m_move);
    middle->addWidget(reset);
    middle->addStretch(1);
    m_up = new QPushButton(QStringLiteral("&Up"));
    m_down = new QPushButton(QStringLiteral("D&own"));
    auto* side = new QVBoxLayout;
    side->addStretch(1);
    side->addWidget(m_up);
    side->addWidget(m_down);
    side->addStretch(1);
    lists->addWidget(availableLabel, 0, 0);
    lists->addWidget(selectedLabel, 0, 2);
    lists->addWidget(m_available, 1, 0);
    lists->addLayout(middle, 1, 1);
    lists->addWidget(m_selected, 1, 2);
    lists->addLayout(side, 1, 3);
    layout->addLayout(lists, 1);

    auto* metaGroup = new QGroupBox(QStringLiteral("Report on meta ta&gs"));
    auto* metaLayout = new QGridLayout(metaGroup);
    auto* note = new QLabel(QStringLiteral("Names entered here become new fields of the available list; the report "
                                           "shows the contents of those meta tags."));
    note->setWordWrap(true);
    m_metaTag = new QLineEdit;
    m_metaTag->setObjectName(QStringLiteral("metaTag"));
    auto* add = new QPushButton(QStringLiteral("&Add"));
    auto* remove = new QPushButton(QStringLiteral("Re&move"));
    metaLayout->addWidget(note, 0, 0, 1, 3);
    metaLayout->addWidget(m_metaTag, 1, 0);
    metaLayout->addWidget(add, 1, 1);
    metaLayout->addWidget(remove, 1, 2);
    metaLayout->setColumnStretch(0, 1);
    layout->addWidget(metaGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    HelpButton(buttons);
    layout->addWidget(buttons);

    auto moveItems = [this] {
        QListWidget* list = m_presenter.lastFocus() == ReportEditorPresenter::Focus::Selected ? m_selected
                                                                                                : m_available;
        m_presenter.MoveItems(rows(list));
        fillLists();
    };
    connect(m_move, &QPushButton::clicked, this, moveItems);
    connect(m_available, &QListWidget::itemDoubleClicked, this, moveItems);
    connect(m_selected, &QListWidget::itemDoubleClicked, this, moveItems);
    connect(reset, &QPushButton::clicked, this, [this] {
        m_presenter.ResetDefaults();
        fillLists();
    });
    connect(m_up, &QPushButton::clicked, this, [this] { reselect(m_presenter.Up(rows(m_selected))); });
    connect(m_down, &QPushButton::clicked, this, [this] { reselect(m_presenter.Down(rows(m_selected))); });
    connect(m_available, &QListWidget::itemSelectionChanged, this, [this] {
        read();
        m_presenter.SelectionChanged(false, rows(m_available));
        m_metaTag->setText(Q(m_presenter.metaTag));
    });
    connect(m_selected, &QListWidget::itemSelectionChanged, this, [this] {
        read();
        m_presenter.SelectionChanged(true, rows(m_selected));
        m_metaTag->setText(Q(m_presenter.metaTag));
        updateUpDown();
    });
    connect(m_base, &QComboBox::activated, this, [this](int index) {
        read();
        m_presenter.ChooseBase(index);
        refresh();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        read();
        m_presenter.AddMetaTag();
        fillLists();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        read();
        m_presenter.RemoveMetaTag();
        fillLists();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CReportEditorDlg::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh();
    if (presenter.mode() == ReportEditorPresenter::kEditLayout)
        (presenter.descriptionEnabled() ? static_cast<QWidget*>(m_description) : m_available)->setFocus();
}

bool CReportEditorDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_available)
            m_presenter.FocusAvailable();
        else if (watched == m_selected)
            m_presenter.FocusSelected();
        m_move->setText(Q(m_presenter.moveButtonText()));
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<int> CReportEditorDlg::rows(QListWidget* list) const
{
    std::vector<int> result;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            result.push_back(i);
    return result;
}

void CReportEditorDlg::fillLists()
{
    const QSignalBlocker blockAvailable(m_available);
    const QSignalBlocker blockSelected(m_selected);
    m_available->clear();
    for (const auto& item : m_presenter.availableItems())
        m_available->addItem(Q(item.text));
    m_selected->clear();
    for (const auto& item : m_presenter.selectedItems())
        m_selected->addItem(Q(item.text));
    m_metaTag->setText(Q(m_presenter.metaTag));
    updateUpDown();
}

void CReportEditorDlg::reselect(const std::vector<int>& selectedRows)
{
    fillLists();
    {
        const QSignalBlocker block(m_selected);
        for (int row : selectedRows)
            if (QListWidgetItem* item = m_selected->item(row))
                item->setSelected(true);
    }
    updateUpDown();
}

void CReportEditorDlg::updateUpDown()
{
    const std::vector<int> chosen = rows(m_selected);
    m_up->setEnabled(m_presenter.UpEnabled(chosen));
    m_down->setEnabled(m_presenter.DownEnabled(chosen));
}

void CReportEditorDlg::refresh()
{
    m_name->setText(Q(m_presenter.name));
    m_name->setEnabled(m_presenter.nameEnabled());
    m_description->setText(Q(m_presenter.description));
    m_description->setEnabled(m_presenter.descriptionEnabled());
    m_base->setCurrentIndex(m_presenter.baseIndex);
    m_base->setEnabled(m_presenter.baseEnabled());
    m_applyToHtml->setChecked(m_presenter.applyToHtml);
    m_applyToHtml->setEnabled(m_presenter.applyToHtmlEnabled());
    m_move->setText(Q(m_presenter.moveButtonText()));
    fillLists();
}

void CReportEditorDlg::read()
{
    m_presenter.name = S(m_name->text());
    m_presenter.description = S(m_description->text());
    m_presenter.metaTag = S(m_metaTag->text());
    m_presenter.baseIndex = m_base->currentIndex();
    m_presenter.applyToHtml = m_applyToHtml->isChecked();
}

void CReportEditorDlg::onOk()
{
    read();
    if (m_presenter.Ok())
        accept();
    else
        m_name->setFocus();
}

// --- Custom Reports ------------------------------------------------------------

CCustomReportsDlg::CCustomReportsDlg(CustomReportsPresenter& presenter, QWidget* parent)
    : QDialog(parent)
    , m_presenter(presenter)
{
    setWindowTitle(QStringLiteral("Custom Reports"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* label = new QLabel(QStringLiteral("Available reports"));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("reports"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    m_list->header()->resizeSection(0, 100);
    m_list->header()->resizeSection(1, 200);
    m_list->setMinimumSize(320, 200);
    left->addWidget(label);
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);

    auto* side = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("&New"));
    m_edit = new QPushButton(QStringLiteral("&Edit"));
    m_remove = new QPushButton(QStringLiteral("&Remove"));
    m_view = new QPushButton(QStringLiteral("&View"));
    m_view->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("&Close"));
    auto* help = new QPushButton(QStringLiteral("&Help"));
    help->setEnabled(false);
    for (QPushButton* button : {add, m_edit, m_remove, m_view, close, help})
        side->addWidget(button);
    side->addStretch(1);
    layout->addLayout(side);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> chosen = m_list->selectedItems();
        m_presenter.selectedRow = chosen.isEmpty() ? -1 : m_list->indexOfTopLevelItem(chosen.first());
        updateButtons();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        m_presenter.New();
        fill();
    });
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_presenter.Edit();
        fill();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_presenter.Remove();
        fill();
    });
    connect(m_view, &QPushButton::clicked, this, [this] {
        m_presenter.View();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    fill();
}

void CCustomReportsDlg::fill()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const CustomReportDef& def : m_presenter.rows())
        m_list->addTopLevelItem(new QTreeWidgetItem({Q(def.name), Q(def.description)}));
    m_presenter.selectedRow = -1;
    updateButtons();
}

void CCustomReportsDlg::updateButtons()
{
    const bool enabled = m_presenter.rowActionsEnabled();
    m_edit->setEnabled(enabled);
    m_remove->setEnabled(enabled);
    m_view->setEnabled(enabled);
}

// --- the port -----------------------------------------------------------------

int QtReportDialogUi::Message(const CStdStr& text, const CStdStr& caption, unsigned style)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xF0) {
    case rd::kMbIconQuestion: icon = QMessageBox::Question; break;
    case rd::kMbIconExclamation: icon = QMessageBox::Warning; break;
    case rd::kMbIconInformation: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((style & 0xF) == rd::kMbOkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((style & 0xF) == rd::kMbYesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(icon, Q(caption.empty() ? CStdStr(L"Kirva") : caption), Q(text), buttons,
                    QApplication::activeModalWidget());
    switch (box.exec()) {
    case QMessageBox::Ok: return rd::kIdOk;
    case QMessageBox::Yes: return rd::kIdYes;
    case QMessageBox::No: return rd::kIdNo;
    default: return rd::kIdCancel;
    }
}

std::optional<CStdStr> QtReportDialogUi::BrowseFolder(const CStdStr& title)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeModalWidget(), Q(title));
    if (folder.isEmpty())
        return std::nullopt;
    return S(folder);
}

bool QtReportDialogUi::RunHtmlReports(HtmlReportsPresenter& dialog)
{
    CHTMLReportsDlg window(dialog, QApplication::activeWindow());
    return window.exec() == QDialog::Accepted;
}

bool QtReportDialogUi::RunReportEditor(ReportEditorPresenter& dialog)
{
    CReportEditorDlg window(dialog, QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                        : QApplication::activeWindow());
    return window.exec() == QDialog::Accepted;
}

bool QtReportDialogUi::RunCustomReports(CustomReportsPresenter& dialog)
{
    CCustomReportsDlg window(dialog, QApplication::activeWindow());
    return window.exec() == QDialog::Accepted;
}

std::shared_ptr<IReportDialogUi> MakeQtReportDialogUi()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_shared<QtReportDialogUi>();
}
