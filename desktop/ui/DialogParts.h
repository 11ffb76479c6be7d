// Pieces the program's small dialogs share.
#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace kirva::desktop::ui {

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
