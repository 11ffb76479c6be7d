// Pieces the program's small dialogs share.
#pragma once

#include <string>

#include <QBoxLayout>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace kirva::desktop::ui {

// A button named by its control id, added to `row`.
inline QPushButton* AddButton(QBoxLayout* row, QDialog* dialog, const char* text, int id)
{
    auto* button = new QPushButton(dialog->tr(text), dialog);
    button->setObjectName(QString::number(id));
    row->addWidget(button);
    return button;
}

// A read-only multi-line text named by its control id; the texts come with
// Windows line ends.
inline QPlainTextEdit* ReadOnlyText(const std::string& text, int id, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    QString shown = QString::fromStdString(text);
    shown.replace("\r\n", "\n");
    edit->setPlainText(shown);
    return edit;
}

// A label named by its control id.
inline QLabel* ControlLabel(const QString& text, int id, bool wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    label->setWordWrap(wrap);
    return label;
}

// The title line under its picture, in the dialog's title font.
inline QLabel* AddTitleLine(QBoxLayout* layout, QWidget* dialog, QStyle::StandardPixmap picture,
                            const QString& text, int id, const QFont& font)
{
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(dialog->style()->standardIcon(picture).pixmap(40, 40));
    header->addWidget(icon);
    auto* title = ControlLabel(text, id, false, dialog);
    title->setFont(font);
    header->addWidget(title, 1);
    layout->addLayout(header);
    return title;
}

}  // namespace kirva::desktop::ui
