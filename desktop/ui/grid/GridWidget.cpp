#include "desktop/ui/grid/GridWidget.h"

#include "desktop/ui/grid/GridDropList.h"
#include "desktop/ui/grid/GridEditBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace kirva::desktop::ui {

// ---------------------------------------------------------------- hint window

GridHintWindow::GridHintWindow(QWidget* grid)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_grid(grid)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(grid->font());
}

void GridHintWindow::SetText(const QString& text)
{
    m_text = text;
    if (isVisible())
        repaint();
}

void GridHintWindow::ShowAt(QPoint at, int minimumWidth)
{
    const QFontMetrics metrics(font());
    const int width = std::max(minimumWidth, metrics.horizontalAdvance(m_text) + 4);
    const int height = metrics.height() + 2;
    int x = at.x(), y = at.y();
    if (m_placement & kCentreX)
        x -= width / 2;
    else if (m_placement & kRightAtX)
        x -= width;
    if (m_placement & kCentreY)
        y -= height / 2;
    else if (m_placement & kBottomAtY)
        y -= height;
    const QRect client = m_grid->rect();
    x = std::max(x, client.left());
    y = std::max(y, client.top());
    x = std::min(x, client.right() + 1 - width);
    y = std::min(y, client.bottom() + 1 - height);
    hide();
    setGeometry(QRect(m_grid->mapToGlobal(QPoint(x, y)), QSize(width, height)));
    show();
    repaint();
}

void GridHintWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_backColour);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(m_textColour);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// ---------------------------------------------------------------- the control

GridWidget::GridWidget(GridCtrl& grid, QWidget* parent)
    : QWidget(parent), m_grid(grid), m_fonts(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPalette pal = palette();
    auto colour = [](const QColor& c) { return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16)); };
    GridSystemColours& sys = GridSysColours();
    sys.window = colour(pal.color(QPalette::Base));
    sys.windowText = colour(pal.color(QPalette::Text));
    sys.highlight = colour(pal.color(QPalette::Highlight));
    sys.highlightText = colour(pal.color(QPalette::HighlightedText));
    sys.buttonFace = colour(pal.color(QPalette::Button));
    sys.buttonShadow = colour(pal.color(QPalette::Dark));
    sys.buttonHighlight = colour(pal.color(QPalette::Light));
    m_grid.SystemColoursChanged();

    m_grid.SetFontMetrics(&m_fonts);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_grid.Sheet().vScrollWidth = extent;
    m_grid.Sheet().hScrollHeight = extent;
    static_cast<GridDropListType*>(m_grid.GetCellTypeByIndex(GRID_TYPE_DROPLIST))->SetButtonWidth(extent);

    m_pane = new GridPane(*this);
    m_top = new GridHeading(*this, GRID_SECTION_TOP_HEADING);
    m_side = new GridHeading(*this, GRID_SECTION_SIDE_HEADING);
    m_corner = new GridCornerButton(*this);
    m_tabs = new QWidget(this);
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_vbar->setFocusPolicy(Qt::NoFocus);
    m_hbar->setFocusPolicy(Qt::NoFocus);
    m_hint = new GridHintWindow(this);
    m_edit = new GridEditBox(*this, this);
    m_maskEdit = new GridMaskEdit(*this, this);
    m_edit->hide();
    m_maskEdit->hide();
    m_dropList = std::make_unique<GridDropList>(*this);
    m_menu = new QMenu(this);
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
        m_grid.OnMenuCommand(action->data().toInt());
        Update();
    });
    setFocusProxy(m_pane);

    m_painters = {&m_normalPainter, new GridDropListPainter, &m_checkBoxPainter, &m_sideArrowPainter};
    // A right click on a bar opens the grid's menu for its section, not the bar's own.
    for (auto [bar, section] : {std::pair{m_vbar, GRID_SECTION_VSCROLL}, std::pair{m_hbar, GRID_SECTION_HSCROLL}}) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this, [this, bar = bar, section = section](QPoint at) {
            showPopupMenu(0, 0, bar->mapToGlobal(at), section);
        });
    }
    connect(m_vbar, &QScrollBar::actionTriggered, this, [this](int action) { barAction(true, action); });
    connect(m_hbar, &QScrollBar::actionTriggered, this, [this](int action) { barAction(false, action); });
    connect(m_vbar, &QScrollBar::sliderMoved, this, &GridWidget::vbarMoved);
    connect(m_hbar, &QScrollBar::sliderMoved, this, &GridWidget::hbarMoved);
    connect(m_vbar, &QScrollBar::sliderReleased, this, &GridWidget::vbarReleased);
    connect(m_hbar, &QScrollBar::sliderReleased, this, &GridWidget::hbarReleased);

    m_grid.CreateGrid(GridRect{0, 0, width(), height()});
    layOut();
    syncScrollBars(true);
}

GridWidget::~GridWidget()
{
    m_grid.SetFontMetrics(nullptr);
    delete m_painters[GRID_TYPE_DROPLIST];
    delete m_hint;
}

QWidget* GridWidget::Part(int section) const
{
    switch (section) {
    case GRID_SECTION_PANE: return m_pane;
    case GRID_SECTION_TOP_HEADING: return m_top;
    case GRID_SECTION_SIDE_HEADING: return m_side;
    case GRID_SECTION_CORNER_BUTTON: return m_corner;
    case GRID_SECTION_HSCROLL: return m_hbar;
    case GRID_SECTION_VSCROLL: return m_vbar;
    case GRID_SECTION_TAB_BAR: return m_tabs;
    default: return nullptr;
    }
}

int GridWidget::SectionAt(QPoint point) const
{
    for (int section = GRID_SECTION_PANE; section <= GRID_SECTION_TAB_BAR; ++section) {
        const QWidget* part = Part(section);
        if (part && part->isVisible() && part->geometry().contains(point))
            return section;
    }
    return 0;
}

void GridWidget::SetCellPainter(int typeIndex, GridCellPainter* painter)
{
    if (typeIndex < 0 || typeIndex == GRID_TYPE_DROPLIST)
        return;
    if (static_cast<std::size_t>(typeIndex) >= m_painters.size())
        m_painters.resize(static_cast<std::size_t>(typeIndex) + 1, nullptr);
    m_painters[static_cast<std::size_t>(typeIndex)] = painter;
}

GridCellPainter& GridWidget::PainterFor(int typeIndex)
{
    // The model's lookup first: an index without a registered type is the normal one.
    const GridCellType* type = m_grid.GetCellTypeByIndex(typeIndex);
    typeIndex = type->GetIndex();
    if (typeIndex > 0 && static_cast<std::size_t>(typeIndex) < m_painters.size() && m_painters[typeIndex])
        return *m_painters[static_cast<std::size_t>(typeIndex)];
    return m_normalPainter;
}

GridCellType& GridWidget::typeOf(int column, long row, GridCell& cell)
{
    m_grid.GetCell(column, row, cell);
    return *m_grid.GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
}

void GridWidget::resizeEvent(QResizeEvent* event)
{
    m_grid.OnSize(event->size().width(), event->size().height());
    Update();
}

void GridWidget::paintEvent(QPaintEvent*)
{
    // The area between the parts (none unless a part is hidden).
    QPainter p(this);
    p.fillRect(rect(), ToQColor(GridSysColours().buttonFace));
}

void GridWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_fonts.SetBaseFont(font());
        m_grid.RedrawGrid();
        Update();
    } else if (event->type() == QEvent::PaletteChange) {
        m_grid.SystemColoursChanged();
        Update();
    }
    QWidget::changeEvent(event);
}

void GridWidget::layOut()
{
    const GridSheetInfo& s = m_grid.Sheet();
    const std::array<GridRect, 7> rects{s.paneRect,   s.topHeadingRect, s.sideHeadingRect, s.cornerRect,
                                        s.hScrollRect, s.vScrollRect,   s.tabRect};
    if (rects == m_laidOut)
        return;
    m_laidOut = rects;
    for (int i = 0; i < 7; ++i) {
        QWidget* part = Part(i + 1);
        const QRect r = ToQRect(rects[static_cast<std::size_t>(i)]);
        part->setGeometry(r);
        part->setVisible(r.width() > 0 && r.height() > 0);
    }
    m_pane->ForgetShownView();
}

void GridWidget::Update()
{
    GridRedrawRequests& requests = m_grid.Redraws();
    layOut();
    m_pane->Refresh(requests.IsSectionRedrawn(GRID_SECTION_PANE));
    if (requests.IsSectionRedrawn(GRID_SECTION_TOP_HEADING))
        m_top->update();
    if (requests.IsSectionRedrawn(GRID_SECTION_SIDE_HEADING))
        m_side->update();
    if (requests.IsSectionRedrawn(GRID_SECTION_CORNER_BUTTON))
        m_corner->update();
    syncScrollBars(false);
    requests.Clear();
    syncEditBox();
}

// ---------------------------------------------------------------- scroll bars

void GridWidget::syncScrollBars(bool force)
{
    const GridSheetInfo& s = m_grid.Sheet();
    m_settingBars = true;
    if (force || s.maxTopRow != m_rangeMaxTop || s.vScrollMode != m_rangeMode || s.lockedRows != m_rangeLocked) {
        m_rangeMaxTop = s.maxTopRow;
        m_rangeMode = s.vScrollMode;
        m_rangeLocked = s.lockedRows;
        const int rowHeight = std::max(1, s.defaultRowHeight);
        const int page = std::max(1, s.paneHeight / rowHeight);
        if (s.vScrollMode == 2) {
            m_rowToPosition = m_positionToRow = 1;
            m_vbar->setRange(0, 2);
            m_vbar->setPageStep(0);
        } else if (s.maxTopRow > 1000) {
            m_rowToPosition = 1000.0 / static_cast<double>(s.maxTopRow);
            m_positionToRow = static_cast<double>(s.maxTopRow) / 1000.0;
            m_vbar->setRange(0, 1000);
            // The thumb keeps the share of the rows a page shows.
            m_vbar->setPageStep(std::max(1, static_cast<int>(1000.0 * page / (s.maxTopRow + page))));
        } else {
            m_rowToPosition = m_positionToRow = 1;
            m_vbar->setRange(static_cast<int>(s.lockedRows), static_cast<int>(std::max(s.maxTopRow, s.lockedRows)));
            m_vbar->setPageStep(page);
        }
    }
    if (!m_vbar->isSliderDown()) {
        const int position = s.vScrollMode == 2 ? 1 : static_cast<int>(static_cast<double>(s.topRow) * m_rowToPosition);
        m_vbar->setSliderPosition(position);
    }
    if (force || s.maxLeftCol != m_rangeMaxLeft || s.lockedCols != m_rangeLockedCols) {
        m_rangeMaxLeft = s.maxLeftCol;
        m_rangeLockedCols = s.lockedCols;
        const int page = std::max(1, (s.paneWidth - s.lockedWidth) / std::max(1, s.defaultColumnWidth));
        m_hbar->setRange(0, std::max(0, s.maxLeftCol - s.lockedCols));
        m_hbar->setPageStep(page);
    }
    if (!m_hbar->isSliderDown())
        m_hbar->setSliderPosition(s.leftCol - s.lockedCols);
    m_settingBars = false;
}

namespace {
int StepFor(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return GRID_STEP_BACK;
    case QAbstractSlider::SliderSingleStepAdd: return GRID_STEP_FORWARD;
    case QAbstractSlider::SliderPageStepSub: return GRID_STEP_PAGE_BACK;
    case QAbstractSlider::SliderPageStepAdd: return GRID_STEP_PAGE_FORWARD;
    case QAbstractSlider::SliderToMinimum: return GRID_STEP_FIRST;
    case QAbstractSlider::SliderToMaximum: return GRID_STEP_LAST;
    default: return -1;
    }
}
}  // namespace

void GridWidget::barAction(bool vertical, int action)
{
    const int step = StepFor(action);
    if (step < 0 || m_settingBars)
        return;
    if (!m_pane->hasFocus())
        m_pane->setFocus();
    m_grid.SetLatestInput(GRID_INPUT_SCROLL_BAR, 0);
    vertical ? m_grid.StepTopRow(step) : m_grid.StepLeftColumn(step);
    m_grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    Update();
    // The bar shows where the view went, not where the action put the thumb.
    const GridSheetInfo& s = m_grid.Sheet();
    if (vertical)
        m_vbar->setSliderPosition(s.vScrollMode == 2 ? 1 : static_cast<int>(static_cast<double>(s.topRow) * m_rowToPosition));
    else
        m_hbar->setSliderPosition(s.leftCol - s.lockedCols);
}

void GridWidget::vbarMoved(int position)
{
    if (m_settingBars)
        return;
    const GridSheetInfo& s = m_grid.Sheet();
    if (s.vScrollMode == 1) {
        m_grid.SetLatestInput(GRID_INPUT_SCROLL_BAR, 0);
        m_grid.SetTopRow(std::lround(position * m_positionToRow));
        m_grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
        Update();
    }
    if (!s.vThumbHints)
        return;
    // Positions of a bar of 1000 steps start at 0, below the locked rows.
    const long row = static_cast<long>(position * m_positionToRow) + (m_vbar->minimum() == 0 ? s.lockedRows : 0);
    std::wstring text;
    if (!m_grid.OnVerticalThumbHint(row, text))
        return;
    QStyleOptionSlider option;
    option.initFrom(m_vbar);
    option.orientation = Qt::Vertical;
    option.minimum = m_vbar->minimum();
    option.maximum = m_vbar->maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    option.pageStep = m_vbar->pageStep();
    option.upsideDown = false;
    const QRect thumb = m_vbar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, m_vbar);
    m_hint->SetText(QString::fromStdWString(text));
    m_hint->SetPlacement(GridHintWindow::kRightAtX | GridHintWindow::kCentreY);
    m_hint->ShowAt(QPoint(m_vbar->x(), m_vbar->y() + thumb.center().y()), 40);
}

void GridWidget::hbarMoved(int position)
{
    if (m_settingBars)
        return;
    const GridSheetInfo& s = m_grid.Sheet();
    if (s.hScrollMode == 1) {
        m_grid.SetLatestInput(GRID_INPUT_SCROLL_BAR, 0);
        m_grid.SetLeftColumn(s.lockedCols + position);
        m_grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
        Update();
    }
    if (!s.hThumbHints)
        return;
    std::wstring text;
    if (!m_grid.OnHorizontalThumbHint(position + s.lockedCols, text))
        return;
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    m_hint->SetText(QString::fromStdWString(text));
    m_hint->SetPlacement(GridHintWindow::kCentreX | GridHintWindow::kBottomAtY);
    m_hint->ShowAt(QPoint(mouse.x(), m_hbar->y()), 20);
}

void GridWidget::vbarReleased()
{
    if (m_grid.Sheet().vThumbHints)
        m_hint->hide();
    m_grid.SetLatestInput(GRID_INPUT_SCROLL_BAR, 0);
    if (m_grid.Sheet().vScrollMode == 2) {
        m_grid.StepTopRow(m_vbar->sliderPosition() == 0 ? GRID_STEP_PAGE_BACK : GRID_STEP_PAGE_FORWARD);
    } else {
        m_grid.SetTopRow(std::lround(m_vbar->sliderPosition() * m_positionToRow));
    }
    m_grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    Update();
    syncScrollBars(false);
}

void GridWidget::hbarReleased()
{
    if (m_grid.Sheet().hThumbHints)
        m_hint->hide();
    m_grid.SetLatestInput(GRID_INPUT_SCROLL_BAR, 0);
    m_grid.SetLeftColumn(m_grid.Sheet().lockedCols + m_hbar->sliderPosition());
    m_grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    Update();
    syncScrollBars(false);
}

// ---------------------------------------------------------------- editing

void GridWidget::showPopupMenu(int column, long row, QPoint global, int section)
{
    if (m_grid.ShowPopupMenu(column, row, GridPoint{global.x(), global.y()}, section) != GRID_OK)
        return;
    if (!m_menu->isEmpty())
        m_menu->popup(global);
}

int GridWidget::StartEdit(int column, long row, QChar first)
{
    const int result = m_grid.StartEdit(column, row, first.isNull() ? 0u : first.unicode());
    Update();
    return result;
}

QWidget* GridWidget::EditBox() const { return m_openBox.data(); }

void GridWidget::syncEditBox()
{
    const GridEditState& state = m_grid.GetEditState();
    if (!state.editing) {
        if (m_openBox && !m_finishing) {
            m_openBox->hide();
            m_openBox = nullptr;
        }
        return;
    }
    if (m_openBox)
        return;
    GridCell cell;
    GridCellType& type = typeOf(state.column, state.row, cell);
    const QWidget* part = Part(state.section);
    QRect rect = ToQRect(state.rect).translated(part ? part->pos() : QPoint());
    rect = rect.intersected(part ? part->geometry() : this->rect());
    const bool readOnly = cell.GetReadOnly() != 0;
    const QString text = QString::fromStdWString(state.text);
    QFont font = m_fonts.Font(state.font);
    if (state.editId == GRID_MASK_EDIT_ID) {
        m_maskEdit->setFont(font);
        m_maskEdit->Begin(rect, text, QString::fromStdWString(cell.GetMask()), readOnly);
        m_openBox = m_maskEdit;
    } else {
        m_edit->setFont(font);
        m_edit->Begin(rect, text, readOnly,
                      m_grid.Sheet().textOverlap && type.AllowsOverflow(cell) && state.section == GRID_SECTION_PANE);
        m_openBox = m_edit;
    }
    if (state.firstChar != 0 && !readOnly) {
        const QString typed(QChar(static_cast<char16_t>(state.firstChar)));
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(m_openBox, &press);
    }
}

bool GridWidget::endingKey(QKeyEvent* event, const QString& text)
{
    int nextColumn = 0;
    long nextRow = 0;
    switch (event->key()) {
    case Qt::Key_Tab: nextColumn = (event->modifiers() & Qt::ShiftModifier) ? -1 : 1; break;
    case Qt::Key_Backtab: nextColumn = -1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: nextRow = 1; break;
    case Qt::Key_Up: nextRow = -1; break;
    case Qt::Key_Escape: finishEdit(text, true, false, 0, 0); return true;
    default: return false;
    }
    finishEdit(text, false, true, nextColumn, nextRow);
    return true;
}

void GridWidget::boxLostFocus(QWidget* box, const QString& text)
{
    if (!box->isVisible() || m_finishing || m_openBox != box)
        return;
    const QWidget* focus = QApplication::focusWidget();
    const bool left = !focus || !(focus == this || isAncestorOf(focus));
    const bool cancel = m_grid.Sheet().cancelEditOnLeave && left;
    // Decided once the focus has settled: a refused finish takes it back.
    QTimer::singleShot(0, this, [this, text, cancel, watched = QPointer<QWidget>(box)] {
        if (watched && m_openBox == watched && !watched->hasFocus())
            finishEdit(text, cancel, false, 0, 0);
    });
}

int GridWidget::finishEdit(const QString& text, bool cancel, bool continueEditing, int nextColumn, long nextRow)
{
    if (m_finishing || !m_openBox)
        return 2;
    m_finishing = true;
    QPointer<QWidget> box = m_openBox;
    const int result = m_grid.FinishEdit(text.toStdWString(), cancel, continueEditing, nextColumn, nextRow);
    if (result == GRID_ERROR) {
        // Refused: editing goes on where it was.
        m_finishing = false;
        box->setFocus();
        return result;
    }
    m_openBox = nullptr;
    box->hide();
    m_pane->setFocus();
    m_finishing = false;
    Update();
    return result;
}

}  // namespace kirva::desktop::ui
