#include "desktop/ui/grid/GridEditBoxes.h"

#include "desktop/ui/grid/GridWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace kirva::desktop::ui {

// ---------------------------------------------------------------- the mask

GridInputMask::GridInputMask(const QString& mask)
{
    static const QString kMaskCharacters = QStringLiteral("09#L?Aa&C");
    for (int i = 0; i < mask.size(); ++i) {
        QChar ch = mask.at(i);
        if (ch == QLatin1Char('\\') && i + 1 < mask.size()) {
            ch = mask.at(++i);
            m_input.append(QChar(0));
            m_display.append(ch);
        } else if (kMaskCharacters.contains(ch)) {
            m_input.append(ch);
            m_display.append(QChar(0));
        } else {
            m_input.append(QChar(0));
            m_display.append(ch);
        }
    }
}

bool GridInputMask::IsLiteral(int position) const { return position >= 0 && position < Length() && m_input.at(position).isNull(); }

bool GridInputMask::Accepts(QChar m, QChar ch)
{
    const bool digit = ch.isDigit(), letter = ch.isLetter(), space = ch == QLatin1Char(' ');
    switch (m.unicode()) {
    case '0': return digit;
    case '9': return digit || space;
    case '#': return digit || space || ch == QLatin1Char('+') || ch == QLatin1Char('-');
    case 'L': return letter;
    case '?': return letter || space;
    case 'A': return letter || digit;
    case 'a': return letter || digit || space;
    case '&':
    case 'C': return ch.isPrint();
    default: return false;
    }
}

bool GridInputMask::AcceptsAt(int position, QChar ch) const
{
    if (position < 0 || position >= Length())
        return false;
    return IsLiteral(position) || Accepts(m_input.at(position), ch);
}

QString GridInputMask::Reformat(const QString& text) const
{
    if (!IsActive() || text.isEmpty())
        return text;
    QString out;
    int from = 0;
    for (int pos = 0; pos < Length() && from < text.size(); ++pos) {
        if (IsLiteral(pos)) {
            out.append(Literal(pos));
            if (text.at(from) == Literal(pos))
                ++from;
            continue;
        }
        while (from < text.size() && !Accepts(m_input.at(pos), text.at(from)))
            ++from;
        if (from < text.size())
            out.append(text.at(from++));
    }
    return out;
}

// ---------------------------------------------------------------- shared key handling

namespace {
// Keys the box takes before Qt does: Tab and Shift+Tab (which would move the
// focus), and Escape (which a dialog around the grid would take); true when
// the event is one of them, answered or to be passed to keyPressEvent.
bool BoxKey(QEvent* event, bool& press)
{
    press = false;
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    press = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    return press;
}
}  // namespace

// ---------------------------------------------------------------- plain box

GridEditBox::GridEditBox(GridWidget& owner, QWidget* parent) : QPlainTextEdit(parent), m_owner(owner)
{
    setFrameShape(QFrame::Box);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    document()->setDocumentMargin(1);
    connect(this, &QPlainTextEdit::textChanged, this, &GridEditBox::grow);
}

void GridEditBox::Begin(const QRect& rect, const QString& text, bool readOnly, bool grow)
{
    m_startRect = rect;
    m_grow = grow;
    setGeometry(rect);
    setPlainText(text);
    setReadOnly(readOnly);
    selectAll();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    this->grow();
}

void GridEditBox::grow()
{
    if (!m_grow || !isVisible())
        return;
    // Wider to the edge of the cell under the text's end, then taller, never
    // past the pane and never smaller than at the start.
    const QWidget* pane = m_owner.Pane();
    const QRect area = pane->geometry();
    const QFontMetrics metrics(font());
    const int left = m_startRect.left() + 2;
    const QRect needed = metrics.boundingRect(QRect(left, m_startRect.top(), area.right() - left, 100000),
                                              Qt::TextWordWrap, toPlainText());
    QRect r = geometry();
    auto cellEdge = [&](int x, int y, bool right) {
        int column = 0;
        long row = 0;
        GridRect cell;
        const QPoint p = pane->mapFromParent(QPoint(x, y));
        if (m_owner.Grid().GetCellFromPoint(p.x(), p.y(), column, row, cell) != GRID_OK)
            return right ? area.right() : area.bottom();
        return (right ? cell.right : cell.bottom) + (right ? area.left() : area.top()) - 1;
    };
    if (needed.width() + 6 > r.width())
        r.setRight(std::min(area.right() - 1, cellEdge(left + needed.width() + 6, r.top() + 1, true)));
    if (needed.height() + 4 > r.height())
        r.setBottom(std::min(area.bottom() - 1, cellEdge(r.left() + 1, m_startRect.top() + needed.height() + 4, false)));
    r = r.united(m_startRect);
    if (r != geometry())
        setGeometry(r);
}

bool GridEditBox::event(QEvent* event)
{
    bool press = false;
    if (BoxKey(event, press)) {
        if (press)
            keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QPlainTextEdit::event(event);
}

void GridEditBox::keyPressEvent(QKeyEvent* event)
{
    if (m_owner.endingKey(event, Text()))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void GridEditBox::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    setReadOnly(false);
    m_owner.boxLostFocus(this, Text());
}

// ---------------------------------------------------------------- mask box

GridMaskEdit::GridMaskEdit(GridWidget& owner, QWidget* parent) : QLineEdit(parent), m_owner(owner)
{
    setFrame(true);
}

void GridMaskEdit::Begin(const QRect& rect, const QString& text, const QString& mask, bool readOnly)
{
    m_mask = GridInputMask(mask);
    setMaxLength(m_mask.IsActive() ? m_mask.Length() : 32767);
    setGeometry(rect);
    setText(m_mask.Reformat(text));
    setReadOnly(readOnly);
    selectAll();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

bool GridMaskEdit::event(QEvent* event)
{
    bool press = false;
    if (BoxKey(event, press)) {
        if (press)
            keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QLineEdit::event(event);
}

bool GridMaskEdit::typeMasked(QChar ch)
{
    if (!m_mask.IsActive() || !ch.isPrint())
        return true;
    if (hasSelectedText())
        del();
    int pos = cursorPosition();
    if (pos >= m_mask.Length())
        return false;
    if (m_mask.IsLiteral(pos)) {
        // One literal per keystroke goes in ahead of the character.
        insert(QString(m_mask.Literal(pos)));
        pos = cursorPosition();
        if (pos >= m_mask.Length())
            return false;
    }
    if (!m_mask.AcceptsAt(pos, ch))
        return false;
    const GridEditState& state = m_owner.Grid().GetEditState();
    unsigned key = ch.unicode();
    if (!m_owner.Grid().OnEditCheck(state.column, state.row, state.editId, key) || key == 0)
        return false;
    insert(QString(QChar(static_cast<char16_t>(key))));
    return false;
}

void GridMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_owner.endingKey(event, Text()))
        return;
    const QString text = event->text();
    if (!isReadOnly() && text.size() == 1 && text.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
        if (typeMasked(text.at(0)))
            QLineEdit::keyPressEvent(event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void GridMaskEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    setReadOnly(false);
    m_owner.boxLostFocus(this, Text());
}

}  // namespace kirva::desktop::ui
