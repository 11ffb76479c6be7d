#include "desktop/ui/Printing.h"

#include "desktop/grid/GridPrint.h"
#include "desktop/ui/grid/GridCellPainter.h"
#include "desktop/ui/grid/GridWidget.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace kirva::desktop::ui {

namespace {

// The frame's inset: 200 units of a 600 dots-per-inch printer.
int FrameInset(const QPrinter& printer)
{
    return std::max(1, printer.resolution() * 200 / 600);
}

// A font of the screen's pixel size, so that the page's scale sizes it.
QFont ScreenPixelFont(QFont font)
{
    if (font.pixelSize() <= 0 && font.pointSizeF() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
    return font;
}

}  // namespace

QString PrintDateText(const QDateTime& when)
{
    // English day and month names whatever the desktop's language.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(when, "dddd, MMMM dd, yyyy HH:mm");
}

QRect DrawPageFrame(QPainter& painter, const QRect& page, const QString& heading, const QString& subHeading,
                    int pageNumber, const QDateTime& when, bool footerCentred)
{
    QFont font("Helvetica");
    font.setPointSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font, painter.device());
    const int line = metrics.boundingRect("Ag").height();
    QRect area = page;
    QRect headingLine(area.left(), area.top(), area.width(), line);
    painter.drawText(headingLine, Qt::AlignHCenter | Qt::AlignVCenter, heading);
    int top = headingLine.bottom() + 1;
    if (!subHeading.isEmpty()) {
        painter.drawText(QRect(area.left(), top, area.width(), line), Qt::AlignHCenter | Qt::AlignVCenter, subHeading);
        top += line;
    }
    const int rule = std::max(1, line / 12);
    painter.fillRect(QRect(area.left(), top + line / 4, area.width(), rule), Qt::black);
    top += line / 2 + rule;

    const QRect footerLine(area.left(), area.bottom() - line + 1, area.width(), line);
    painter.fillRect(QRect(area.left(), footerLine.top() - line / 4 - rule, area.width(), rule), Qt::black);
    const QString number = QString("Page %1").arg(pageNumber);
    painter.drawText(footerLine, (footerCentred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, number);
    painter.drawText(footerLine, Qt::AlignRight | Qt::AlignVCenter, PrintDateText(when));
    return QRect(area.left(), top + line / 2, area.width(), footerLine.top() - line - (top + line / 2));
}

int PrintGrid(QPrinter& printer, GridWidget& widget, const QString& heading, const QString& subHeading,
              std::vector<QStringList>* frames)
{
    GridCtrl& grid = widget.Grid();
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QRect full(0, 0, printer.width(), printer.height());
    GridPrintDevice device;
    device.pixelsWide = printer.width();
    device.pixelsHigh = printer.height();
    device.millimetresWide = printer.widthMM();
    device.millimetresHigh = printer.heightMM();
    GridPrint& print = grid.Print();
    const long lastRow = std::max<long>(grid.GetRowCount() - 1, 0);
    const int lastColumn = std::max(grid.GetColumnCount() - 1, 0);
    const int pages = print.PreparePrint(device, 0, 0, lastColumn, lastRow);
    const QDateTime when = QDateTime::currentDateTime();
    GridFontCache fonts(ScreenPixelFont(widget.font()));
    const int divisor = std::max(print.Divisor(), 1);
    const double hs = print.HorizontalScale(), vs = print.VerticalScale();
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            printer.newPage();
        const int inset = FrameInset(printer);
        DrawPageFrame(painter, full.adjusted(inset, inset, -inset, -inset), heading, subHeading, page, when, true);
        if (frames)
            frames->push_back({heading, subHeading, QString("Page %1").arg(page), PrintDateText(when)});
        std::vector<GridPrintedCell> cells;
        if (print.PrintPage(page, cells) != 0)
            continue;
        painter.save();
        // Cells are laid out in logical units of `divisor` device pixels,
        // scaled from the screen's pixels: they are drawn in screen pixels.
        painter.scale(divisor * hs, divisor * vs);
        GridPaintContext context{painter, grid, fonts};
        context.printing = true;
        const GridSheetInfo& sheet = grid.Sheet();
        if (sheet.defaultFont)
            painter.setFont(fonts.Font(sheet.defaultFont));
        GridCell cell;
        for (const GridPrintedCell& placed : cells) {
            grid.GetCell(placed.originColumn, placed.originRow, cell);
            GridCellType* type =
                grid.GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
            if (!type)
                continue;
            const QRectF logical(placed.rect.left / hs, placed.rect.top / vs,
                                 (placed.rect.right - placed.rect.left) / hs, (placed.rect.bottom - placed.rect.top) / vs);
            const QRect rect = logical.toAlignedRect();
            painter.save();
            painter.setClipRect(rect);
            widget.PainterFor(type->GetIndex()).Draw(context, rect, placed.originColumn, placed.originRow, cell, *type, 0,
                                                     false);
            painter.restore();
        }
        painter.restore();
    }
    painter.end();
    return pages;
}

int PrintText(QPrinter& printer, const QString& caption, const QString& text)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QDateTime when = QDateTime::currentDateTime();
    const int inset = FrameInset(printer);
    const QRect page = QRect(0, 0, printer.width(), printer.height()).adjusted(inset, inset, -inset, -inset);
    // The body's area, from a frame drawn nowhere.
    QTextDocument document;
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(9);
    document.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(QFontMetrics(font, &printer).horizontalAdvance(' ') * 8);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.documentLayout()->setPaintDevice(&printer);
    // The body lies between the heading's and the foot's lines.
    QRect body = page;
    const int line = QFontMetrics(QFont("Helvetica", 9), &printer).boundingRect("Ag").height();
    body.adjust(0, line * 2, 0, -line * 2);
    document.setPageSize(body.size());
    const int pages = std::max(1, document.pageCount());
    for (int n = 0; n < pages; ++n) {
        if (n > 0)
            printer.newPage();
        DrawPageFrame(painter, page, caption, QString(), n + 1, when, false);
        painter.save();
        painter.translate(body.left(), body.top() - n * body.height());
        const QRectF clip(0, n * body.height(), body.width(), body.height());
        document.drawContents(&painter, clip);
        painter.restore();
    }
    painter.end();
    return pages;
}

}  // namespace kirva::desktop::ui
