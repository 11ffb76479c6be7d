#include "ftp/dialogs/FtpDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ftp_ui {

namespace {
MessagePresenter& Presenter()
{
    static MessagePresenter presenter;
    return presenter;
}
}  // namespace

void SetMessagePresenter(MessagePresenter presenter) { Presenter() = std::move(presenter); }

void ShowMessage(QWidget* parent, const std::string& text, bool errorIcon)
{
    if (Presenter()) {
        Presenter()(parent, text, errorIcon);
        return;
    }
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, QString::fromUtf8(ftp_text::kProduct),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace ftp_ui

namespace {

constexpr int kItemData = Qt::UserRole;

// The tree's four images: blank (placeholder), closed folder, open folder, web page.
QIcon TreeImage(int image)
{
    QStyle* style = QApplication::style();
    switch (image) {
    case kFtpImageClosed:
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    case kFtpImageOpen:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    case kFtpImagePage:
        return style->standardIcon(QStyle::SP_FileIcon);
    default: {
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }
    }
}

QString Text(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string Std(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

CFtpBrowseDlg::CFtpBrowseDlg(CFtpBrowseLink& link, QWidget* parent) : QDialog(parent), m_model(link, *this)
{
    setWindowTitle(Text(ftp_text::kBrowseTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select the root directory of your Web site."), this));
    auto* row = new QHBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->installEventFilter(this);
    row->addWidget(m_tree, 1);
    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    m_home = new QPushButton(tr("H&ome"), this);
    m_home->setEnabled(false);
    auto* help = new QPushButton(tr("&Help"), this);
    for (QPushButton* b : {ok, cancel, m_home, help})
        buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);
    resize(380, 300);

    connect(ok, &QPushButton::clicked, this, &CFtpBrowseDlg::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_home, &QPushButton::clicked, this, [this] { m_model.home(); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (m_refreshing)
            return;
        FtpTreeItem* it = modelItem(item);
        if (!it)
            return;
        m_model.expand(it);
        fill(item, it);
        showSelection();
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (m_refreshing)
            return;
        FtpTreeItem* it = modelItem(item);
        m_model.collapse(it);
        if (it)
            item->setIcon(0, TreeImage(it->image));
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_refreshing)
            m_model.select(modelItem(item));
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (m_model.isUpItem(modelItem(item)))
            m_model.goUp();
    });
}

CFtpBrowseDlg::~CFtpBrowseDlg() { m_model.finish(); }

bool CFtpBrowseDlg::showWithoutLoop()
{
    if (!m_model.start())
        return false;
    refresh();
    show();
    return true;
}

int CFtpBrowseDlg::run()
{
    if (!m_model.start())
        return QDialog::Rejected;
    refresh();
    return exec();
}

void CFtpBrowseDlg::showMessage(const std::string& text, bool errorIcon) { ftp_ui::ShowMessage(this, text, errorIcon); }

// The 100 ms let the dialog show before the network work starts.
void CFtpBrowseDlg::startTimer() { QTimer::singleShot(100, this, &CFtpBrowseDlg::onTimer); }

// The wait child is painted before the network work blocks the window.
void CFtpBrowseDlg::listingStarts(const FtpTreeItem* item)
{
    if (QTreeWidgetItem* shown = treeItemOf(item)) {
        fill(shown, const_cast<FtpTreeItem*>(item));
        m_tree->repaint();
    }
}

void CFtpBrowseDlg::onTimer()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ready = m_model.tick();
    QApplication::restoreOverrideCursor();
    if (!ready) {
        reject();
        return;
    }
    m_home->setEnabled(m_model.homeEnabled());
    refresh();
    m_tree->setFocus();
}

FtpTreeItem* CFtpBrowseDlg::modelItem(QTreeWidgetItem* item) const
{
    return item ? static_cast<FtpTreeItem*>(item->data(0, kItemData).value<void*>()) : nullptr;
}

QTreeWidgetItem* CFtpBrowseDlg::treeItemOf(const FtpTreeItem* wanted) const
{
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        stack.push_back(m_tree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (modelItem(item) == wanted)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
    return nullptr;
}

// The tree widget mirrors the model: the whole tree after each rebuild, an
// item's children after it was expanded (the descent may open deeper ones).
void CFtpBrowseDlg::refresh()
{
    m_refreshing = true;
    m_tree->clear();
    if (FtpTreeItem* root = m_model.root()) {
        auto* shown = new QTreeWidgetItem(m_tree);
        shown->setText(0, Text(root->text));
        shown->setData(0, kItemData, QVariant::fromValue(static_cast<void*>(root)));
        fill(shown, root);
    }
    m_refreshing = false;
    showSelection();
}

void CFtpBrowseDlg::fill(QTreeWidgetItem* shown, FtpTreeItem* item)
{
    const bool was = m_refreshing;
    m_refreshing = true;
    shown->setIcon(0, TreeImage(item->image));
    qDeleteAll(shown->takeChildren());
    for (auto& child : item->children) {
        auto* line = new QTreeWidgetItem(shown);
        line->setText(0, Text(child->text));
        line->setData(0, kItemData, QVariant::fromValue(static_cast<void*>(child.get())));
        fill(line, child.get());
    }
    shown->setExpanded(item->expanded);
    m_refreshing = was;
}

void CFtpBrowseDlg::showSelection()
{
    if (QTreeWidgetItem* current = treeItemOf(m_model.selected())) {
        m_refreshing = true;
        m_tree->setCurrentItem(current);
        m_tree->scrollToItem(current);
        m_refreshing = false;
    }
}

void CFtpBrowseDlg::onOk()
{
    if (m_model.accept(modelItem(m_tree->currentItem())))
        accept();
}

bool CFtpBrowseDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Right && m_model.isUpItem(modelItem(m_tree->currentItem()))) {
            m_model.goUp();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onOk();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

CFtpInfoDlg::CFtpInfoDlg(CFtpInfoModel& info, CFtpBrowseLink& link, QWidget* parent)
    : QDialog(parent), m_info(info), m_link(link)
{
    setWindowTitle(Text(ftp_text::kInfoTitle));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* grid = new QGridLayout;
    auto field = [&](int row, const QString& label, QLineEdit*& edit) {
        edit = new QLineEdit(this);
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
    };
    field(0, tr("FTP &server:"), m_server);
    field(1, tr("&User name:"), m_user);
    field(2, tr("&Password:"), m_password);
    m_password->setEchoMode(QLineEdit::Password);
    field(3, tr("Starting p&ath:"), m_path);
    auto* browse = new QPushButton(tr("&Browse..."), this);
    grid->addWidget(browse, 4, 1, Qt::AlignRight);
    left->addLayout(grid);

    auto* noteRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    noteRow->addWidget(icon);
    auto* note = new QLabel(
        tr("In order for FTP updates to work on your site, the FTP server must exactly mirror your HTTP server.\n\n"
           "For example, a reference to /dira/mypage.htm must lead to the same file on both your FTP server and "
           "your HTTP server."),
        this);
    note->setWordWrap(true);
    noteRow->addWidget(note, 1);
    left->addLayout(noteRow);
    layout->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* clear = new QPushButton(tr("&Clear"), this);
    auto* help = new QPushButton(tr("&Help"), this);
    for (QPushButton* b : {ok, cancel, clear, help})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(480, 260);

    connect(ok, &QPushButton::clicked, this, &CFtpInfoDlg::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &CFtpInfoDlg::onClear);
    connect(browse, &QPushButton::clicked, this, &CFtpInfoDlg::onBrowse);
    writeControls();
}

int CFtpInfoDlg::run() { return exec() == QDialog::Accepted ? 1 : 2; }

void CFtpInfoDlg::showMessage(const std::string& text, bool errorIcon) { ftp_ui::ShowMessage(this, text, errorIcon); }

void CFtpInfoDlg::readControls()
{
    m_info.server = Std(m_server->text());
    m_info.userName = Std(m_user->text());
    m_info.password = Std(m_password->text());
    m_info.startingPath = Std(m_path->text());
}

void CFtpInfoDlg::writeControls()
{
    m_server->setText(Text(m_info.server));
    m_user->setText(Text(m_info.userName));
    m_password->setText(Text(m_info.password));
    m_path->setText(Text(m_info.startingPath));
}

void CFtpInfoDlg::onOk()
{
    readControls();
    if (m_info.ok(*this))
        accept();
}

void CFtpInfoDlg::onClear()
{
    m_info.clear();
    writeControls();
    accept();
}

void CFtpInfoDlg::onBrowse()
{
    readControls();
    CFtpBrowseDlg browse(m_link, this);
    browse.model().server = m_info.server;
    browse.model().userName = m_info.userName;
    browse.model().password = m_info.password;
    browse.model().currentPath = m_info.browseStartPath();
    if (browse.run() == QDialog::Accepted) {
        m_info.browseChose(browse.model().currentPath);
        writeControls();
    }
}
