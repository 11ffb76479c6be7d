// The window parts around the views: the tab container (a tab bar over a
// stack of pages, its switches decided by KVTTabViewContainer), the "File
// View" bar with the site tree, and the small popup text window.
#pragma once

#include "desktop/SiteTree.h"
#include "desktop/TabContainer.h"

#include <QDockWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;
class QTabBar;

namespace kirva::desktop::ui {

class SiteTreeWidget;

class TabViewContainer final : public QWidget
{
    Q_OBJECT
public:
    explicit TabViewContainer(QWidget* parent = nullptr, bool tabsAtBottom = true);
    void AddPage(QWidget* page, const QString& title);
    KVTTabViewContainer& rules() { return *m_rules; }
    QTabBar* tabBar() const { return m_tabs; }
    QWidget* GetPage(int index) const;
    QWidget* GetActivePage() const;
    bool SetActivePage(int index) { return m_rules->SetActivePage(index); }

private:
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::unique_ptr<KVTTabViewContainer> m_rules;
    bool m_selecting = false;
};

class CFileViewBar final : public QDockWidget
{
    Q_OBJECT
public:
    CFileViewBar(KVTTreeView& tree, QWidget* parent);
    // The main frame's creation step: null, and the FATAL record, when any
    // part failed (`step` runs between the parts; tests fail it).
    static CFileViewBar* Create(KVTTreeView& tree, QWidget* parent, const std::function<void()>& step = {});
    SiteTreeWidget* GetTreeView() const { return m_tree; }
    void ClearTree();
    // Page 0 or 1 of the bar's own container; any other index is answered as it is.
    int SetActivePage(int index);
    TabViewContainer* container() const { return m_container; }

protected:
    // Return, Escape and Delete while a label is edited go to the label's
    // editor, not to the main window's commands (Delete would delete the file).
    bool event(QEvent* event) override;

private:
    SiteTreeWidget* m_tree = nullptr;
    TabViewContainer* m_container = nullptr;
};

class PopupFocusWnd final : public QWidget
{
    Q_OBJECT
public:
    explicit PopupFocusWnd(QWidget* parent = nullptr);
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The rectangle that holds the text, 4 pixels wider.
    QRect CalcRect() const;
    static QColor Background() { return QColor(250, 250, 230); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
};

}  // namespace kirva::desktop::ui
