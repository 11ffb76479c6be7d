// Printing of the views: a grid over as many pages as its layout takes (the
// List View, the Page View), and the Source View's text. Each page carries
// its view's heading above a rule and, below a rule at its foot, "Page %d"
// and the time of printing.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;
class QPrinter;

namespace kirva::desktop::ui {

class GridWidget;

// "%A, %B %d, %Y %H:%M" of a time.
QString PrintDateText(const QDateTime& when);

// The page frame: the heading (and a second line when not empty) centred at
// the top, the page number and `when` at the foot. `footerCentred` puts the
// page number in the middle (the list) instead of at the left (the source).
// The area left for the page's content.
QRect DrawPageFrame(QPainter& painter, const QRect& page, const QString& heading, const QString& subHeading,
                    int pageNumber, const QDateTime& when, bool footerCentred);

// Prints the whole grid; the number of pages (0 when the printer could not start).
// `frames` (when given) gets each page's frame texts: heading, sub-heading,
// "Page %d" and the time.
int PrintGrid(QPrinter& printer, GridWidget& grid, const QString& heading, const QString& subHeading,
              std::vector<QStringList>* frames = nullptr);

// Prints a text word-wrapped over pages under its caption; the number of pages.
int PrintText(QPrinter& printer, const QString& caption, const QString& text);

}  // namespace kirva::desktop::ui
