#include "desktop/ui/ProgressWindows.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace kirva::desktop::ui {

namespace {

// One frame of the "working" animation: a page travelling to a globe.
QPixmap AnimationFrame(int frame)
{
    QPixmap pixmap(180, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon globe = QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    const QIcon page = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    painter.drawPixmap(QRect(4, 2, 32, 32), globe.pixmap(32, 32));
    painter.drawPixmap(QRect(144, 2, 32, 32),
                       QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    painter.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
    painter.drawLine(40, 18, 140, 18);
    const int x = 40 + (frame % 10) * 9;
    painter.drawPixmap(QRect(x, 8, 20, 20), page.pixmap(20, 20));
    return pixmap;
}

}  // namespace

ScanProgressWindow::ScanProgressWindow(CScanProgressDlg& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName("scanProgress");
    setWindowTitle("KIRVA Vantrel - Progress");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_box = new QGroupBox(this);
    auto* boxLayout = new QHBoxLayout(m_box);
    m_animation = new QLabel(m_box);
    m_animation->setPixmap(AnimationFrame(0));
    boxLayout->addWidget(m_animation, 0, Qt::AlignLeft | Qt::AlignVCenter);
    boxLayout->addStretch(1);
    layout->addWidget(m_box);
    m_status = new QLabel(this);
    m_status->setObjectName("statusLine");
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(m_status->fontMetrics().height() * 2);
    layout->addWidget(m_status);
    m_rows = new QTreeWidget(this);
    m_rows->setObjectName("connections");
    m_rows->setRootIsDecorated(false);
    m_rows->setHeaderLabels({"Connection", "File", "State"});
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setFocusPolicy(Qt::NoFocus);
    m_rows->setTextElideMode(Qt::ElideMiddle);
    m_rows->header()->setStretchLastSection(false);
    m_rows->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_rows->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_rows->header()->setSectionResizeMode(2, QHeaderView::Interactive);
    m_rows->header()->resizeSection(2, 140);
    layout->addWidget(m_rows, 1);
    m_stage = new QLabel(this);
    m_stage->setObjectName("stageLine");
    layout->addWidget(m_stage);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout();
    m_resume = new QPushButton("&Resume", this);
    m_pause = new QPushButton("&Pause", this);
    m_cancel = new QPushButton("&Cancel", this);
    m_help = new QPushButton("&Help", this);
    m_help->setEnabled(false);  // the help topics are not installed
    m_pause->setDefault(true);
    buttons->addStretch(1);
    for (QPushButton* button : {m_resume, m_pause, m_cancel, m_help})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_pause, &QPushButton::clicked, this, [this] { m_model.OnPause(); });
    connect(m_resume, &QPushButton::clicked, this, [this] { m_model.OnResume(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.OnCancel(); });
    resize(620, 400);
    setMinimumSize(480, 220);

    // Engine events come many times a second: the window redraws at most
    // every 100 ms.
    m_model.onChange = [this] {
        if (m_syncQueued)
            return;
        m_syncQueued = true;
        QTimer::singleShot(100, this, [this] {
            m_syncQueued = false;
            Sync();
        });
    };
    m_model.onEnd = [this](int result) { done(result); };
    m_animationTimer = startTimer(150);
    Sync();
}

ScanProgressWindow::~ScanProgressWindow()
{
    m_model.onChange = nullptr;
    m_model.onEnd = nullptr;
}

void ScanProgressWindow::Sync()
{
    const bool stage = m_model.mode() == CScanProgressDlg::kStage;
    m_status->setText(QString::fromStdString(m_model.statusLine()));
    m_rows->setVisible(!stage);
    for (QPushButton* button : {m_resume, m_pause, m_cancel, m_help})
        button->setVisible(!stage);
    m_stage->setVisible(stage);
    m_bar->setVisible(stage);
    m_stage->setText(QString::fromStdString(m_model.stageLine()));
    m_bar->setValue(m_model.barPosition());
    m_resume->setEnabled(m_model.resumeEnabled());
    m_pause->setEnabled(m_model.pauseEnabled());
    m_cancel->setEnabled(m_model.cancelEnabled());
    const auto& rows = m_model.rows();
    while (m_rows->topLevelItemCount() > static_cast<int>(rows.size()))
        delete m_rows->takeTopLevelItem(m_rows->topLevelItemCount() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(static_cast<int>(i));
        if (!item)
            item = new QTreeWidgetItem(m_rows);
        item->setText(0, QString::fromStdString(rows[i].connection));
        item->setText(1, QString::fromStdString(rows[i].file));
        item->setText(2, QString::fromStdString(rows[i].state));
        item->setToolTip(1, item->text(1));
    }
    // The stage form is the compact one; the worker list needs the room back.
    if (stage && height() > 260)
        resize(width(), 200);
    else if (!stage && height() < 300)
        resize(width(), 400);
}

void ScanProgressWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_animationTimer)
        return QDialog::timerEvent(event);
    if (m_model.animationPlaying())
        m_animation->setPixmap(AnimationFrame(++m_frame));
}

void ScanProgressWindow::reject()
{
    // Escape is the Cancel button; the window closes when the engine ends.
    if (m_cancel->isEnabled() && m_cancel->isVisible())
        m_model.OnCancel();
}

ProgressWindow::ProgressWindow(CDlgProgress& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName("progress");
    setWindowTitle("Progress");
    auto* layout = new QVBoxLayout(this);
    m_text1 = new QLabel(this);
    m_text2 = new QLabel(this);
    for (QLabel* line : {m_text1, m_text2}) {
        line->setTextFormat(Qt::PlainText);
        line->setMinimumWidth(360);
        layout->addWidget(line);
    }
    m_bar = new QProgressBar(this);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.OnCancel(); });
    m_model.onChange = [this] { Sync(); };
    Sync();
}

void ProgressWindow::Sync()
{
    m_text1->setText(QString::fromStdString(m_model.text1()));
    m_text2->setText(QString::fromStdString(m_model.text2()));
    m_bar->setRange(m_model.low(), m_model.high());
    m_bar->setValue(m_model.position());
    m_cancel->setEnabled(m_model.cancelEnabled());
}

void ProgressWindow::reject()
{
    m_model.OnCancel();  // Escape: as Cancel; the user of the window closes it
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter does nothing
        return;
    }
    QDialog::keyPressEvent(event);
}

void InstallProgressWindow(QWidget* owner)
{
    static std::map<CDlgProgress*, QPointer<ProgressWindow>> windows;
    QPointer<QWidget> parent(owner);
    SetProgressWindowHooks({
        [parent](CDlgProgress& model) {
            auto* window = new ProgressWindow(model, parent);
            windows[&model] = window;
            window->show();
        },
        [](CDlgProgress& model) {
            if (const auto it = windows.find(&model); it != windows.end()) {
                if (it->second) {
                    // The window's Escape only cancels: its user ends it here.
                    model.onChange = nullptr;
                    it->second->hide();
                    it->second->deleteLater();
                }
                windows.erase(it);
            }
        },
    });
}

}  // namespace kirva::desktop::ui
