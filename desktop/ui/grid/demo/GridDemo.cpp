// The grid widget over a sheet of 100,000 rows: two locked columns, joined
// cells, check boxes, masked cells, a drop list and side arrows. Double click
// or type to edit. With --shot FILE and --scene NAME it sets up a scene,
// saves a picture of the screen and ends (for screenshots under Xvfb):
//   droplist   a drop list open near the bottom and the vertical thumb hint
//   headings   columns and the top heading sized by dragging their edges
//   hidden     column 3 hidden (width 0)
#include "desktop/ui/grid/demo/GridDemoSheet.h"
#include "desktop/ui/grid/GridDropList.h"
#include "desktop/ui/grid/GridWidget.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

using namespace kirva::desktop;
using namespace kirva::desktop::ui;

namespace {

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags an edge of a heading from one point to another, as a user would.
void Drag(QWidget* target, QPoint from, QPoint to)
{
    SendMouse(target, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    SendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void SetUpScene(GridWidget& widget, GridDemoSheet& grid, const char* scene)
{
    if (std::strcmp(scene, "droplist") == 0) {
        // A drop-list cell in the last whole row shown: the list opens above the pane's bottom.
        grid.SetTopRow(480);
        widget.Update();
        const long row = grid.GetBottomRow();
        grid.MoveToCell(GridDemoSheet::kStatusColumn, row);
        widget.Update();
        widget.DropList().Open();
        if (QListWidget* box = widget.DropList().Box())
            box->setCurrentRow(1);
        // The vertical hint as while the thumb is dragged.
        QScrollBar* bar = widget.VerticalBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->sliderPosition() + 120);
    } else if (std::strcmp(scene, "headings") == 0) {
        GridHeading* top = widget.TopHeading();
        GridRect r;
        grid.GetCellRect(GridDemoSheet::kNoteColumn, -1, r);
        Drag(top, QPoint(r.right - 1, 8), QPoint(r.right + 80, 8));
        grid.GetCellRect(GridDemoSheet::kNameColumn, -1, r);
        Drag(top, QPoint(r.right - 1, 8), QPoint(r.right - 30, 8));
        // The heading row's bottom edge, pulled down.
        Drag(top, QPoint(40, grid.GetTopHeadingHeight() - 1), QPoint(40, grid.GetTopHeadingHeight() + 14));
    } else if (std::strcmp(scene, "hidden") == 0) {
        GridHeading* top = widget.TopHeading();
        GridRect r;
        grid.GetCellRect(GridDemoSheet::kCodeColumn, -1, r);
        // The edge dragged past the column's left edge: width 0.
        Drag(top, QPoint(r.right - 1, 8), QPoint(r.left - 20, 8));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* shot = nullptr;
    const char* scene = "droplist";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0)
            shot = argv[++i];
        else if (std::strcmp(argv[i], "--scene") == 0)
            scene = argv[++i];
    }
    GridDemoSheet grid;
    grid.Build(100000);
    GridWidget widget(grid);
    grid.SetWidget(&widget);
    widget.setWindowTitle(QStringLiteral("Grid demo"));
    widget.resize(900, 560);
    widget.move(20, 20);
    widget.show();
    widget.activateWindow();
    widget.setFocus();
    if (!shot)
        return app.exec();
    QTimer::singleShot(300, [&] {
        SetUpScene(widget, grid, scene);
        QTimer::singleShot(400, [&] {
            const QPixmap picture = widget.screen()->grabWindow(0);
            const bool saved = picture.save(QString::fromLocal8Bit(shot));
            std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", shot);
            app.exit(saved ? 0 : 1);
        });
    });
    return app.exec();
}
