#include "monitor/ui/MonitorIcons.h"

#include "monitor/ui/TarnocDialog.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kirva::monitor::ui {

namespace {

QPixmap Blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A disc with a mark: the result images and the body of the icons.
QPixmap Disc(int size, const QColor& fill, const QString& mark, int sweep = -1)
{
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, size - 2, size - 2);
    p.setPen(QPen(fill.darker(160), size / 16.0 + 0.5));
    p.setBrush(fill);
    p.drawEllipse(box);
    if (sweep >= 0) {
        // The running animation: a white quarter that turns.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawPie(box.adjusted(size / 8.0, size / 8.0, -size / 8.0, -size / 8.0), (90 - sweep) * 16, -90 * 16);
    }
    if (!mark.isEmpty()) {
        QFont font;
        font.setBold(true);
        font.setPixelSize(size * 11 / 16);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, mark);
    }
    return pixmap;
}

const QColor kIdle(128, 128, 128);
const QColor kWarning(222, 160, 0);
const QColor kSuccess(40, 150, 60);
const QColor kFailure(200, 40, 40);
const QColor kRunning(40, 100, 200);

}  // namespace

QPixmap RowImage(int index)
{
    switch (index) {
    case 0: return Disc(16, kIdle, "");
    case 1: return Disc(16, kWarning, "!");
    case 2: return Disc(16, kSuccess, "");
    case 3: return Disc(16, kFailure, "x");
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return Disc(16, kRunning, "", (index - 4) * 90);
    default: return Disc(16, kIdle, "?");
    }
}

QIcon MonitorIcon(int number)
{
    // The frames of the two animations step the turning quarter.
    static const int normalFrames[] = {5027, 5023, 5029, 5030};
    static const int alertFrames[] = {5057, 5061, 5059, 5064};
    for (int i = 0; i < 4; ++i) {
        if (number == normalFrames[i])
            return QIcon(Disc(32, kRunning, "T", i * 90));
        if (number == alertFrames[i])
            return QIcon(Disc(32, kFailure, "T", i * 90));
    }
    if (number == 5066)
        return QIcon(Disc(32, kFailure, "T"));
    return QIcon(Disc(32, kRunning, "T"));
}

QIcon ToolImage(int command)
{
    QPixmap pixmap = Blank(23);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    switch (command) {
    case ID_ADD_EVENT:
        p.setBrush(kSuccess);
        p.drawEllipse(QRectF(2, 2, 19, 19));
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 17));
        p.drawLine(QPointF(6, 11.5), QPointF(17, 11.5));
        break;
    case ID_EDIT_EVENT:
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(QRectF(3, 2, 14, 18));
        p.setPen(QPen(kRunning, 3));
        p.drawLine(QPointF(9, 17), QPointF(20, 6));
        break;
    case ID_DELETE_EVENT:
        p.setPen(QPen(kFailure, 3.5));
        p.drawLine(QPointF(5, 5), QPointF(18, 18));
        p.drawLine(QPointF(18, 5), QPointF(5, 18));
        break;
    case ID_REPORT:
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(QRectF(4, 2, 15, 19));
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        for (int y = 7; y <= 16; y += 3)
            p.drawLine(QPointF(7, y), QPointF(16, y));
        break;
    case ID_STOP_NOW:
        p.setBrush(kFailure);
        p.drawRect(QRectF(4, 4, 15, 15));
        break;
    case ID_HELP_TOPICS: {
        p.setBrush(kRunning);
        p.drawEllipse(QRectF(2, 2, 19, 19));
        QFont font;
        font.setBold(true);
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 2, 19, 19), Qt::AlignCenter, "?");
        break;
    }
    default: break;
    }
    return QIcon(pixmap);
}

}  // namespace kirva::monitor::ui
