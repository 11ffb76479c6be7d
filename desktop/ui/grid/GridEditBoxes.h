// The in-place edit boxes: GridEditBox (the plain box, several lines, growing
// over its neighbours while the text gets longer) and GridMaskEdit (one line,
// taking only characters that fit the cell's input mask). Tab, Shift+Tab,
// Enter, Down and Up end the edit and go on in the next cell; Escape ends it
// keeping the old text; leaving the box ends it keeping the typed text.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace kirva::desktop::ui {

class GridWidget;

// An input mask: per shown position either a mask character or a literal.
// Mask characters: 0 digit; 9 digit or space; # digit, space, + or -;
// L letter; ? letter or space; A letter or digit; a letter, digit or space;
// & and C any printable character. Any other character, and one after a
// backslash, is a literal.
class GridInputMask
{
public:
    explicit GridInputMask(const QString& mask = QString());
    bool IsActive() const { return !m_input.isEmpty(); }
    int Length() const { return static_cast<int>(m_input.size()); }
    bool IsLiteral(int position) const;
    QChar Literal(int position) const { return m_display.at(position); }
    static bool Accepts(QChar maskCharacter, QChar ch);
    // Whether the character may stand at the position (any at a literal).
    bool AcceptsAt(int position, QChar ch) const;
    // The literals in place and the old characters that fit, in order.
    QString Reformat(const QString& text) const;

private:
    QString m_input;    // the mask character, or 0 at a literal
    QString m_display;  // the literal, or 0 at an input position
};

class GridEditBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit GridEditBox(GridWidget& owner, QWidget* parent);
    // Shown over the rectangle (pane coordinates) for the cell's text.
    void Begin(const QRect& rect, const QString& text, bool readOnly, bool grow);
    QString Text() const { return toPlainText(); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void grow();
    GridWidget& m_owner;
    QRect m_startRect;
    bool m_grow = true;
};

class GridMaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit GridMaskEdit(GridWidget& owner, QWidget* parent);
    void Begin(const QRect& rect, const QString& text, const QString& mask, bool readOnly);
    QString Text() const { return text(); }
    const GridInputMask& Mask() const { return m_mask; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The typed character as the mask takes it; false when refused.
    bool typeMasked(QChar ch);
    GridWidget& m_owner;
    GridInputMask m_mask;
};

}  // namespace kirva::desktop::ui
