#include "xparam/ui/SheetWidgets.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "xparam/SettingsPage.h"
#include "xparam/URLPage.h"
#include "xparam/XparamDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace xparam::ui {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring W(const QString& text) { return text.toStdWString(); }

bool Unattended()
{
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

// "description|patterns|...||" as Qt's "description (patterns);;..." list.
QString QtFilter(const std::wstring& filter)
{
    QStringList parts = Q(filter).trimmed().split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        entries << parts[i] + " (" + patterns + ")";
    }
    return entries.join(";;");
}

QGroupBox* Group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    return box;
}

}  // namespace

// Services.

int QtUiServices::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags)
{
    if (Unattended() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", kirva::WideToUtf8(caption).c_str(), kirva::WideToUtf8(text).c_str());
        return 1;
    }
    const unsigned icon = flags & 0xF0;
    QMessageBox box(icon == kMbIconStop          ? QMessageBox::Critical
                    : icon == kMbIconExclamation ? QMessageBox::Warning
                                                 : QMessageBox::Information,
                    Q(caption), Q(text).trimmed(), QMessageBox::Ok, QApplication::activeModalWidget());
    box.exec();
    return 1;
}

std::wstring QtUiServices::FileDialog(const FileDialogSpec& spec)
{
    if (Unattended())
        return {};
    QFileDialog dialog(QApplication::activeModalWidget());
    dialog.setNameFilter(QtFilter(spec.filter));
    dialog.setDefaultSuffix(Q(spec.defaultExtension));
    dialog.setAcceptMode(spec.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(spec.open && spec.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !spec.promptOverwrite);
    if (!spec.initialName.empty())
        dialog.selectFile(Q(spec.initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return W(dialog.selectedFiles().front());
}

void QtUiServices::Help(unsigned long context)
{
    lastHelpContext = context;
    // The help pages, when installed, are named by their context.
    const QString page = QString::fromStdString(kirva::kernel::InstallDataFolder()) +
                         QString("/help/%1.html").arg(context, 0, 16);
    if (QFileInfo::exists(page) && !Unattended())
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void QtUiServices::ShowText(const std::wstring& caption, const std::wstring& text)
{
    if (Unattended() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", kirva::WideToUtf8(caption).c_str(), kirva::WideToUtf8(text).c_str());
        return;
    }
    CMissingTagsDlg dialog(Q(caption), Q(text), QApplication::activeModalWidget());
    dialog.exec();
}

void QtPoster::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
}

// The binder.

QWidget* ControlBinder::make(int id, QWidget* parent)
{
    Control& c = m_model.at(id);
    QWidget* made = nullptr;
    switch (c.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(Q(c.caption), parent);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, [this, id] { user(id, Notify::Clicked); });
        made = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(Q(c.caption), parent);
        QObject::connect(box, &QCheckBox::clicked, [this, id](bool on) {
            m_model.setCheck(id, on ? 1 : 0);
            user(id, Notify::Clicked);
        });
        made = box;
        break;
    }
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(Q(c.caption), parent);
        QObject::connect(radio, &QRadioButton::clicked, [this, id] {
            for (const auto& g : m_groups)
                if (std::find(g.begin(), g.end(), id) != g.end())
                    for (int other : g)
                        m_model.setCheck(other, other == id ? 1 : 0);
            user(id, Notify::Clicked);
        });
        made = radio;
        break;
    }
    case ControlKind::Edit:
    case ControlKind::NumberEdit: {
        auto* edit = new QLineEdit(parent);
        if (c.kind == ControlKind::NumberEdit)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*|All"), edit));
        QObject::connect(edit, &QLineEdit::textEdited, [this, id](const QString& text) {
            m_model.setText(id, W(text));
            user(id, Notify::EditChange);
        });
        made = edit;
        break;
    }
    case ControlKind::Combo:
    case ControlKind::DropList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(c.kind == ControlKind::Combo);
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (combo->isEditable())
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [this, id](const QString& text) {
                m_model.setText(id, W(text));
                m_model.at(id).selection = -1;
                user(id, Notify::EditChange);
            });
        QObject::connect(combo, &QComboBox::activated, [this, id](int index) {
            Control& control = m_model.at(id);
            control.selection = index;
            if (index >= 0 && index < static_cast<int>(control.items.size()))
                control.text = control.items[index];
            user(id, Notify::SelChange);
        });
        made = combo;
        break;
    }
    case ControlKind::Static:
        made = new QLabel(Q(c.caption), parent);
        break;
    case ControlKind::RichText:
        made = new QTextBrowser(parent);
        break;
    }
    made->setObjectName(QString("control%1").arg(id));
    m_widgets[id] = made;
    return made;
}

void ControlBinder::group(const std::vector<int>& ids)
{
    m_groups.push_back(ids);
    auto* buttons = new QButtonGroup(widget(ids.front()));
    for (int id : ids)
        buttons->addButton(static_cast<QAbstractButton*>(widget(id)));
}

QWidget* ControlBinder::widget(int id) const
{
    const auto it = m_widgets.find(id);
    return it == m_widgets.end() ? nullptr : it->second;
}

void ControlBinder::user(int id, Notify notify)
{
    if (m_syncing)
        return;
    m_handler(id, notify);
}

void ControlBinder::sync()
{
    m_syncing = true;
    for (const auto& [id, w] : m_widgets) {
        const Control& c = m_model.at(id);
        const QSignalBlocker block(w);
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            button->setText(Q(c.caption));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            radio->setChecked(c.check != 0);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(c.check != 0);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != Q(c.text))
                edit->setText(Q(c.text));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (const auto& item : c.items)
                items << Q(item);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            if (items != shown) {
                combo->clear();
                combo->addItems(items);
            }
            if (combo->isEditable()) {
                if (c.selection >= 0 && c.selection < combo->count())
                    combo->setCurrentIndex(c.selection);
                if (combo->currentText() != Q(c.text))
                    combo->setEditText(Q(c.text));
            } else {
                combo->setCurrentIndex(c.selection);
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(Q(c.caption));
        } else if (auto* browser = qobject_cast<QTextBrowser*>(w)) {
            browser->setHtml(Q(c.text));
        }
    }
    if (const int focus = m_model.focused(); focus != 0) {
        if (QWidget* w = widget(focus))
            w->setFocus();
    }
    m_syncing = false;
}

// The pages.

PageWidget::PageWidget(CXparamPage& page, std::function<void()> afterCommand, QWidget* parent)
    : QWidget(parent), m_page(page), m_binder(page.controls(), [this, afterCommand](int id, Notify notify) {
          m_page.OnCommand(id, notify);
          afterCommand();
      })
{
    setObjectName(QString("page%1").arg(page.dialogId()));
    switch (page.dialogId()) {
    case 107:
        buildUrlPage();
        break;
    case 203:
        buildSettingsPage();
        break;
    case 236:
    case 401:
        buildScriptRulePage();
        break;
    default:
        if (!BuildListPage(*this, m_page, m_binder, afterCommand, m_syncExtra))
            buildPendingPage();
        break;
    }
    sync();
}

void PageWidget::buildUrlPage()
{
    using namespace url_id;
    auto* top = new QVBoxLayout(this);

    auto* urlBox = Group("&URL", this);
    auto* urlLayout = new QGridLayout(urlBox);
    auto* schemes = new QHBoxLayout;
    for (int id : {kHttp, kHttps, kLocal})
        schemes->addWidget(m_binder.make(id, urlBox));
    schemes->addStretch();
    m_binder.group({kHttp, kHttps, kLocal});
    urlLayout->addLayout(schemes, 0, 0, 1, 3);
    urlLayout->addWidget(m_binder.make(kPrefix, urlBox), 1, 0);
    QWidget* start = m_binder.make(kStartUrl, urlBox);
    start->setMinimumWidth(320);
    urlLayout->addWidget(start, 1, 1);
    urlLayout->addWidget(m_binder.make(kBrowseStart, urlBox), 1, 2);
    urlLayout->setColumnStretch(1, 1);
    top->addWidget(urlBox);

    auto* files = new QGridLayout;
    files->addWidget(new QLabel("Internet site root", this), 0, 0);
    files->addWidget(m_binder.make(kSiteRoot, this), 0, 1);
    files->addWidget(new QLabel("Site map", this), 1, 0);
    files->addWidget(m_binder.make(kSiteMap, this), 1, 1);
    files->addWidget(m_binder.make(kBrowseSiteMap, this), 1, 2);
    files->setColumnStretch(1, 1);
    top->addLayout(files);

    auto* bottom = new QHBoxLayout;
    auto* agentBox = Group("User agent", this);
    auto* agentLayout = new QVBoxLayout(agentBox);
    agentLayout->addWidget(m_binder.make(kAgent, agentBox));
    agentLayout->addStretch();
    bottom->addWidget(agentBox, 1);

    auto* depthBox = Group("&Depth of scan", this);
    auto* depthLayout = new QVBoxLayout(depthBox);
    depthLayout->addWidget(m_binder.make(kEntireSite, depthBox));
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(m_binder.make(kToLevel, depthBox));
    QWidget* level = m_binder.make(kLevel, depthBox);
    level->setMaximumWidth(70);
    levelRow->addWidget(level);
    levelRow->addStretch();
    depthLayout->addLayout(levelRow);
    m_binder.group({kEntireSite, kToLevel});
    bottom->addWidget(depthBox, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_binder.make(kExport, this));
    buttons->addWidget(m_binder.make(kImport, this));
    buttons->addStretch();
    buttons->addWidget(m_binder.make(kHelp, this));
    bottom->addLayout(buttons);
    top->addLayout(bottom);
    top->addStretch();
}

void PageWidget::buildSettingsPage()
{
    using namespace settings_id;
    auto* top = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    for (int id : {kExternalLinks, kHonorRobots, kCaseSensitive, kParseOrphans, kFormAction})
        left->addWidget(m_binder.make(id, this));
    auto* optionBox = new QGroupBox(this);
    auto* optionLayout = new QGridLayout(optionBox);
    optionLayout->addWidget(m_binder.make(kOptionValue, optionBox), 0, 0, 1, 6);
    auto* selectLabel = static_cast<QLabel*>(m_binder.make(kSelectLabel, optionBox));
    optionLayout->addWidget(selectLabel, 1, 0);
    QWidget* name = m_binder.make(kSelectName, optionBox);
    selectLabel->setBuddy(name);
    optionLayout->addWidget(name, 1, 1);
    optionLayout->addWidget(m_binder.make(kSelectQuote, optionBox), 1, 2);
    auto* onchangeLabel = static_cast<QLabel*>(m_binder.make(kOnchangeLabel, optionBox));
    optionLayout->addWidget(onchangeLabel, 1, 3);
    QWidget* onchange = m_binder.make(kSelectOnchange, optionBox);
    onchangeLabel->setBuddy(onchange);
    optionLayout->addWidget(onchange, 1, 4);
    optionLayout->addWidget(m_binder.make(kOnchangeEnd, optionBox), 1, 5);
    optionLayout->setColumnStretch(1, 1);
    optionLayout->setColumnStretch(4, 1);
    left->addWidget(optionBox);
    left->addStretch();
    top->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    auto* robotsBox = Group("&Robots.txt agent", this);
    auto* robotsLayout = new QVBoxLayout(robotsBox);
    robotsLayout->addWidget(m_binder.make(kRobotsAgent, robotsBox));
    right->addWidget(robotsBox);
    auto* connections = new QHBoxLayout;
    auto* connectionsLabel = new QLabel("Number of connections (1 - &6)", this);
    connections->addWidget(connectionsLabel);
    QWidget* count = m_binder.make(kConnections, this);
    count->setMaximumWidth(50);
    connectionsLabel->setBuddy(count);
    connections->addWidget(count);
    connections->addStretch();
    right->addLayout(connections);
    auto* slow = new QHBoxLayout;
    auto* slowLabel = static_cast<QLabel*>(m_binder.make(kSlowLabel, this));
    slow->addWidget(slowLabel);
    QWidget* threshold = m_binder.make(kSlowThreshold, this);
    threshold->setMaximumWidth(50);
    slowLabel->setBuddy(threshold);
    slow->addWidget(threshold);
    slow->addWidget(m_binder.make(kSecondsLabel, this));
    slow->addStretch();
    right->addLayout(slow);
    right->addStretch();
    auto* help = new QHBoxLayout;
    help->addStretch();
    help->addWidget(m_binder.make(kHelp, this));
    right->addLayout(help);
    top->addLayout(right, 2);
}

void PageWidget::buildPendingPage()
{
    auto* top = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdWString(m_page.caption()), this);
    label->setAlignment(Qt::AlignCenter);
    top->addWidget(label);
}

// The dialog.

XparamDialog::XparamDialog(XparamDlg& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet)
{
    setWindowTitle("Scan Parameters");
    setObjectName("ScanParameters");
    auto* top = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // Every page's tab stays in sight: the dialog is at least as wide as the tabs.
    m_tabs->setUsesScrollButtons(false);
    top->addWidget(m_tabs, 1);

    auto* row = new QHBoxLayout;
    DialogModel& c = sheet.controls();
    m_setAsDefault = new QCheckBox(Q(c.at(sheet_id::kSetAsDefault).caption), this);
    connect(m_setAsDefault, &QCheckBox::clicked,
            [this](bool on) { m_sheet.controls().setCheck(sheet_id::kSetAsDefault, on ? 1 : 0); });
    row->addWidget(m_setAsDefault);
    row->addStretch();
    for (int id : {sheet_id::kTipsButton, sheet_id::kOk, sheet_id::kCancel, sheet_id::kStart}) {
        auto* button = new QPushButton(Q(c.at(id).caption), this);
        button->setAutoDefault(false);
        button->setObjectName(QString("control%1").arg(id));
        connect(button, &QPushButton::clicked, [this, id] { m_sheet.OnCommand(id); });
        m_buttons[id] = button;
        row->addWidget(button);
    }
    top->addLayout(row);

    m_tips = new QTextBrowser(this);
    m_tips->setObjectName("control255");
    m_tips->setMinimumHeight(175);
    m_tips->setMaximumHeight(190);
    top->addWidget(m_tips);

    m_sheet.viewChanged = [this](bool pagesChanged) {
        if (pagesChanged)
            rebuildTabs();
        sync();
        if (m_sheet.ended())
            done(m_sheet.result());
    };
    connect(m_tabs, &QTabWidget::currentChanged, this, &XparamDialog::onTabChanged);
    rebuildTabs();
    sync();
}

XparamDialog::~XparamDialog() { m_sheet.viewChanged = nullptr; }

PageWidget* XparamDialog::pageWidget(int position) const
{
    return position >= 0 && position < static_cast<int>(m_pages.size()) ? m_pages[position] : nullptr;
}

QPushButton* XparamDialog::button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void XparamDialog::rebuildTabs()
{
    m_rebuilding = true;
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(m_tabs->count() - 1);
        m_tabs->removeTab(m_tabs->count() - 1);
        page->deleteLater();
    }
    m_pages.clear();
    for (int i = 0; i < m_sheet.pageCount(); ++i) {
        auto* page = new PageWidget(m_sheet.pageAt(i), [this] { sync(); });
        m_pages.push_back(page);
        m_tabs->addTab(page, Q(m_sheet.pageAt(i).caption()));
    }
    m_tabs->setMinimumWidth(m_tabs->tabBar()->sizeHint().width() + 8);
    m_tabs->setCurrentIndex(m_sheet.activePosition());
    m_rebuilding = false;
}

void XparamDialog::onTabChanged(int index)
{
    if (m_rebuilding)
        return;
    // The page being left may refuse: the host then stays where it was.
    if (!m_sheet.SetActivePage(index)) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_sheet.activePosition());
    }
    sync();
}

void XparamDialog::sync()
{
    if (m_rebuilding)
        return;
    for (PageWidget* page : m_pages)
        if (page->page().hasWindow())
            page->sync();
    DialogModel& c = m_sheet.controls();
    for (const auto& [id, button] : m_buttons) {
        button->setText(Q(c.at(id).caption));
        button->setVisible(c.at(id).visible);
        button->setEnabled(c.at(id).enabled);
        button->setDefault(id == m_sheet.defaultButton());
    }
    m_setAsDefault->setChecked(c.check(sheet_id::kSetAsDefault) != 0);
    if (m_tips->property("shownText").toString() != Q(m_sheet.tipText())) {
        m_tips->setHtml(Q(m_sheet.tipText()));
        m_tips->setProperty("shownText", Q(m_sheet.tipText()));
    }
    if (m_sheet.tipsShown() != m_tipsWereShown) {
        m_tipsWereShown = m_sheet.tipsShown();
        applyTipsSize();
    }
    if (m_tabs->currentIndex() != m_sheet.activePosition()) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_sheet.activePosition());
    }
}

void XparamDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownSize.isValid()) {
        m_tips->setVisible(true);
        adjustSize();
        layout()->activate();
        m_shownSize = size();
        m_tipsWereShown = m_sheet.tipsShown();
        applyTipsSize();
    }
}

void XparamDialog::applyTipsSize()
{
    if (!m_shownSize.isValid())
        return;
    if (m_sheet.tipsShown()) {
        m_tips->setVisible(true);
        resize(width(), m_shownSize.height());
    } else {
        const int tipsHeight = std::max(m_tips->height(), m_tips->minimumHeight());
        m_tips->setVisible(false);
        layout()->activate();
        resize(width(), m_shownSize.height() - tipsHeight - 10);
    }
    update();
}

void XparamDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_sheet.OnDefaultCommand();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape reaches reject()
}

void XparamDialog::reject()
{
    m_sheet.OnCancel();
    if (m_sheet.ended())
        QDialog::done(m_sheet.result());
}

int RunSheetModal(XparamDlg& sheet)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -1;
    QtUiServices services;
    XparamDialog dialog(sheet);
    QtPoster poster(&dialog);
    sheet.SetPorts(services, poster);
    dialog.sync();
    if (!sheet.OnInitDialog())
        return sheet.result();
    dialog.exec();
    return sheet.ended() ? sheet.result() : 2;
}

}  // namespace xparam::ui
