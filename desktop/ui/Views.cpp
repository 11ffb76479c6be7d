#include "desktop/ui/Views.h"

#include "desktop/ui/SiteTreeWidget.h"

#include "common/runtime/KirvaRunTime.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

TabViewContainer::TabViewContainer(QWidget* parent, bool tabsAtBottom)
    : QWidget(parent), m_rules(std::make_unique<KVTTabViewContainer>(0))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName("viewTabs");
    m_tabs->setShape(tabsAtBottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    m_tabs->setDrawBase(true);
    m_tabs->setExpanding(false);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    if (tabsAtBottom)
        layout->addWidget(m_tabs);
    else
        layout->insertWidget(0, m_tabs);
    m_rules->selectTab = [this](int index) {
        m_selecting = true;
        if (index >= 0 && index < m_tabs->count())
            m_tabs->setCurrentIndex(index);
        m_selecting = false;
    };
    m_rules->hasPageWindow = [this](int index) { return m_stack->widget(index) != nullptr; };
    m_rules->showPage = [this](int index) {
        m_stack->setCurrentIndex(index);
        if (QWidget* page = m_stack->widget(index); page && isVisible())
            page->setFocus(Qt::OtherFocusReason);
    };
    m_rules->hidePage = [](int) {};
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_selecting)
            m_rules->OnSelChange(index);
    });
}

void TabViewContainer::AddPage(QWidget* page, const QString& title)
{
    m_stack->addWidget(page);
    m_selecting = true;
    m_tabs->addTab(title);
    m_selecting = false;
    m_rules->SetPageCount(m_tabs->count());
    if (m_rules->GetActivePage() < 0)
        m_rules->SetActivePage(0);
}

QWidget* TabViewContainer::GetPage(int index) const
{
    return index >= 0 && index < m_tabs->count() ? m_stack->widget(index) : nullptr;
}

QWidget* TabViewContainer::GetActivePage() const
{
    return GetPage(m_rules->GetActivePage());
}

CFileViewBar::CFileViewBar(KVTTreeView& tree, QWidget* parent) : QDockWidget("File View", parent)
{
    setObjectName("FileView");
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_container = new TabViewContainer(this, true);
    m_tree = new SiteTreeWidget(tree, m_container);
    m_container->AddPage(m_tree, "File View");
    // One page: the tab of it says nothing the bar's title does not.
    m_container->tabBar()->hide();
    setWidget(m_container);
}

CFileViewBar* CFileViewBar::Create(KVTTreeView& tree, QWidget* parent, const std::function<void()>& step)
{
    std::unique_ptr<CFileViewBar> bar;
    try {
        if (step)
            step();
        bar = std::make_unique<CFileViewBar>(tree, parent);
        if (step)
            step();
    } catch (...) {
        CKirvaRunTime::Fatal(L"A Critical Failure has occured trying to create the File View");
        return nullptr;
    }
    return bar.release();
}

bool CFileViewBar::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && m_tree && m_tree->labelEditor()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Delete) {
            event->accept();
            return true;
        }
    }
    return QDockWidget::event(event);
}

void CFileViewBar::ClearTree()
{
    if (m_tree)
        m_tree->tree().DeleteAllItems();
}

int CFileViewBar::SetActivePage(int index)
{
    if (index != 0 && index != 1)
        return index;
    return m_container->SetActivePage(index) ? 1 : 0;
}

PopupFocusWnd::PopupFocusWnd(QWidget* parent) : QWidget(parent)
{
    m_font = font();
    m_font.setPointSize(12);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    hide();
}

void PopupFocusWnd::SetText(const QString& text)
{
    m_text = text;
    update();
}

QRect PopupFocusWnd::CalcRect() const
{
    QRect rect = QFontMetrics(m_font).boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, m_text);
    rect.setWidth(rect.width() + 4);
    return rect;
}

void PopupFocusWnd::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Background());
    painter.setFont(m_font);
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_text);
}

}  // namespace kirva::desktop::ui
