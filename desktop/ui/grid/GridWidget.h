// GridWidget: the grid control on screen. It shows a GridCtrl (the model, or
// an owner's class derived from it whose hooks decide what clicks and keys
// mean) in seven parts, numbered as the hooks name them: 1 the cells
// (GridPane), 2 the top heading, 3 the side heading, 4 the corner button,
// 5 and 6 the horizontal and vertical scroll bars, 7 the (empty) sheet tabs.
//
// Use: make the model, shape it, wrap it:
//     MyGrid grid;                 // derives from GridCtrl
//     grid.SetColumnCount(10); grid.SetRowCount(1000);
//     GridWidget widget(grid);
//     widget.show();
// After changing the model from outside an input handler (texts, sizes,
// moves), call Update(): it paints what the model listed, scrolling the
// pixels already shown when only the view moved. An edit the model starts
// (GridCtrl::StartEdit, from a hook or by the owner) is shown by Update().
#pragma once

#include "desktop/grid/GridCtrl.h"
#include "desktop/ui/grid/GridCellPainter.h"

#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <set>
#include <vector>

class QKeyEvent;
class QMenu;
class QScrollBar;

namespace kirva::desktop::ui {

class GridWidget;
class GridEditBox;
class GridMaskEdit;
class GridDropList;

// One cell drawn by a pass of the pane or a heading, as the painter got it.
struct GridDrawnCell
{
    int column = 0;
    long row = 0;
    int selected = 0;
    bool current = false;
    QRect rect;
};

// Section 1: the cells.
class GridPane : public QWidget
{
    Q_OBJECT
public:
    explicit GridPane(GridWidget& owner);

    // The cells the passes drew since the log was last cleared, in order.
    const std::vector<GridDrawnCell>& PassLog() const { return m_log; }
    void ClearPassLog() { m_log.clear(); }
    // The ranges the latest update listed to be drawn (the moved-in part of a
    // scroll, the old and new current cells, the model's requests).
    const GridRedrawList& LastRedrawList() const { return m_lastList; }
    // Whether the latest update had to repaint the whole pane.
    bool LastUpdateWasFull() const { return m_lastFull; }
    // The rectangle of the focus frame the last pass drew, empty when none.
    QRect FocusFrame() const { return m_focusFrame; }

    // Brings the pane up to date after a change (the model's requests).
    void Refresh(bool full);
    // The view the pixels on screen show; a full repaint makes it the model's.
    void ForgetShownView() { m_shownValid = false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class GridWidget;
    void addRangeRegion(QRegion& region, const GridRange& range) const;
    // A press or release as the cell's type takes it, then the owner's hook
    // (column and row -1 when nothing was hit); what the type answered.
    int click(bool left, int upDown, QPoint point, bool hit, int column, long row, GridRect rect);
    void dragTo(QPoint point, unsigned flags);
    void autoscroll();
    void handleKey(unsigned key, Qt::KeyboardModifiers modifiers);

    GridWidget& m_owner;
    GridRedrawList m_lastList;
    std::vector<GridDrawnCell> m_log;
    bool m_lastFull = true;
    QRect m_focusFrame;
    // What the pixels on screen show.
    bool m_shownValid = false;
    long m_shownTop = 0;
    int m_shownLeft = 0;
    int m_shownColumn = -1;
    long m_shownRow = -1;
    // Input state.
    bool m_typeHasMouse = false;
    int m_keyRepeats = 0;
    QTimer m_autoscroll;
    QPoint m_dragPoint;
    unsigned m_dragFlags = 0;
};

// Sections 2 and 3: the top heading (rows -1 ...) and the side heading
// (columns -1 ...), with sizing of columns, rows and the headings, and
// moving columns by their top heading.
class GridHeading : public QWidget
{
    Q_OBJECT
public:
    GridHeading(GridWidget& owner, int section);
    int Section() const { return m_section; }
    const std::vector<GridDrawnCell>& PassLog() const { return m_log; }
    void ClearPassLog() { m_log.clear(); }
    // The line shown over the pane while sizing or moving, hidden otherwise.
    QWidget* TrackingLine() const { return m_line; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    enum class Sizing { None, Column, Row, HeadingRow, HeadingColumn };
    bool top() const { return m_section == GRID_SECTION_TOP_HEADING; }
    // The edge under the point: what it sizes and which column or row.
    Sizing edgeAt(QPoint point, long& index) const;
    bool cellAt(QPoint point, int& column, long& row, QRect& rect) const;
    // A press or release on a heading cell: its type's hook, then the
    // section's; false off the cells.
    bool click(bool left, int upDown, QPoint point, int& column, long& row);
    void showLine(int at);
    void sizeTo(QPoint point);
    void endSizing();
    void moveTo(QPoint point);
    void endMove();
    void stepWhileOutside();

    GridWidget& m_owner;
    int m_section;
    std::vector<GridDrawnCell> m_log;
    QWidget* m_line = nullptr;
    Sizing m_sizing = Sizing::None;
    long m_sizingIndex = 0;
    int m_startSize = 0;
    int m_startPos = 0;
    long m_rowsAbove = 1;
    int m_movingColumn = -1;
    int m_insertAt = -1;
    QTimer m_moveScroll;
    int m_moveDirection = 0;
};

// Section 4: the corner button; its right edge sizes the side heading, its
// bottom edge the top heading.
class GridCornerButton : public QWidget
{
    Q_OBJECT
public:
    explicit GridCornerButton(GridWidget& owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    enum class Edge { None, Right, Bottom };
    Edge edgeAt(QPoint point) const;
    GridWidget& m_owner;
    Edge m_edge = Edge::None;
};

// The hint shown beside a scroll bar while its thumb is dragged: a frameless
// tool window, light yellow, one line of text.
class GridHintWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCentreX = 4;
    static constexpr int kRightAtX = 2;
    static constexpr int kCentreY = 0x20;
    static constexpr int kBottomAtY = 0x10;

    explicit GridHintWindow(QWidget* grid);
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetPlacement(int flags) { m_placement = flags; }
    // Shows the hint at a point of the grid with at least the width given,
    // kept inside the grid's client area.
    void ShowAt(QPoint gridPoint, int minimumWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_grid;
    QString m_text;
    int m_placement = 0;
    QColor m_textColour{Qt::black};
    QColor m_backColour{255, 255, 224};
};

class GridWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GridWidget(GridCtrl& grid, QWidget* parent = nullptr);
    ~GridWidget() override;

    GridCtrl& Grid() { return m_grid; }
    // Applies what the model listed to be redrawn, and shows or hides the
    // edit box as the model's edit state says.
    void Update();

    // The parts, by section number (1..7), and the section under a point of
    // this widget (0 outside every part).
    QWidget* Part(int section) const;
    int SectionAt(QPoint point) const;
    GridPane* Pane() const { return m_pane; }
    GridHeading* TopHeading() const { return m_top; }
    GridHeading* SideHeading() const { return m_side; }
    GridCornerButton* CornerButton() const { return m_corner; }
    QScrollBar* VerticalBar() const { return m_vbar; }
    QScrollBar* HorizontalBar() const { return m_hbar; }
    GridHintWindow* Hint() const { return m_hint; }

    // In-place editing: the model starts the edit, the widget shows the box.
    // 0 when a box is open; the model's result otherwise.
    int StartEdit(int column, long row, QChar first = QChar());
    // The box open over a cell, none when no edit is open.
    QWidget* EditBox() const;
    GridEditBox* TextEdit() const { return m_edit; }
    GridMaskEdit* MaskEdit() const { return m_maskEdit; }
    // The drop list of the drop-list cells.
    GridDropList& DropList() const { return *m_dropList; }

    // Draws the cells of a cell-type index (owners register their own types'
    // drawing here; the painter is not owned and must outlive the widget); a
    // type without a painter draws as the normal type. The drop list's
    // painter is the widget's own and cannot be replaced.
    void SetCellPainter(int typeIndex, GridCellPainter* painter);
    GridCellPainter& PainterFor(int typeIndex);
    const GridFontCache& Fonts() const { return m_fonts; }
    // The picture a bitmap of the model shows (the model keeps only its size).
    void SetBitmapPicture(const GridBitmap* bitmap, const QPixmap& picture) { m_pictures[bitmap] = picture; }
    bool HasBitmapPicture(const GridBitmap* bitmap) const { return m_pictures.count(bitmap) != 0; }

    // The popup menu a right click opens when the sheet's popup menus are on
    // and OnMenuOpening agrees. Owners add actions whose data() is a command
    // id of 1000 or more; choosing one calls OnMenuChosen with the clicked cell.
    QMenu* PopupMenu() const { return m_menu; }

    // The vertical bar's scale: rows per thumb position.
    double RowsPerPosition() const { return m_positionToRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class GridPane;
    friend class GridHeading;
    friend class GridCornerButton;
    friend class GridEditBox;
    friend class GridMaskEdit;
    void layOut();
    void syncScrollBars(bool force);
    void barAction(bool vertical, int action);
    void vbarMoved(int position);
    void hbarMoved(int position);
    void vbarReleased();
    void hbarReleased();
    void syncEditBox();
    // Opens the popup menu at a screen point when the model agrees.
    void showPopupMenu(int column, long row, QPoint global, int section);
    // Hands the open box's text to the model's finish-editing operation;
    // the model's result (1: refused, the box stays open).
    int finishEdit(const QString& text, bool cancel, bool continueEditing, int nextColumn, long nextRow);
    // A key that ends the edit (Tab, Shift+Tab, Enter, Down and Up go on in
    // the next cell, Escape keeps the old text); false for other keys.
    bool endingKey(QKeyEvent* event, const QString& text);
    // The open box lost the focus: the edit ends unless the focus comes back.
    void boxLostFocus(QWidget* box, const QString& text);
    bool m_finishing = false;
    // A key or character handled the way a cell of the type wants.
    GridCellType& typeOf(int column, long row, GridCell& cell);

    GridCtrl& m_grid;
    GridFontCache m_fonts;
    std::map<const GridBitmap*, QPixmap> m_pictures;
    GridPane* m_pane = nullptr;
    GridHeading* m_top = nullptr;
    GridHeading* m_side = nullptr;
    GridCornerButton* m_corner = nullptr;
    QScrollBar* m_vbar = nullptr;
    QScrollBar* m_hbar = nullptr;
    QWidget* m_tabs = nullptr;
    GridHintWindow* m_hint = nullptr;
    GridEditBox* m_edit = nullptr;
    GridMaskEdit* m_maskEdit = nullptr;
    std::unique_ptr<GridDropList> m_dropList;
    QPointer<QWidget> m_openBox;
    QMenu* m_menu = nullptr;

    GridCellPainter m_normalPainter;
    GridCheckBoxPainter m_checkBoxPainter;
    GridSideArrowPainter m_sideArrowPainter;
    std::vector<GridCellPainter*> m_painters;

    // The scroll bars' state when their ranges were last set.
    long m_rangeMaxTop = -1;
    int m_rangeMode = -1;
    long m_rangeLocked = -1;
    int m_rangeMaxLeft = -1;
    int m_rangeLockedCols = -1;
    double m_rowToPosition = 1;
    double m_positionToRow = 1;
    bool m_settingBars = false;
    std::array<GridRect, 7> m_laidOut{};
};

}  // namespace kirva::desktop::ui
