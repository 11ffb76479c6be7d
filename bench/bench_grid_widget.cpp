// Page-down through the demo grid (100,000 rows of 10 columns) on the grid
// widget, beside a QTableView over a plain model giving the same texts (the
// peer), offscreen, from the top, the middle and near the end; and one whole
// repaint of each. A step is the key sent and the paint it causes; one row
// down scrolls the pixels shown and paints the row moved in.
#include "desktop/ui/grid/GridWidget.h"
#include "desktop/ui/grid/demo/GridDemoSheet.h"
#include "UiTestSupport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

using kirva::desktop::ui::GridDemoSheet;
using kirva::desktop::ui::GridWidget;

constexpr long kRows = 100000;
constexpr int kWidth = 900;
constexpr int kHeight = 560;
constexpr long kStretch = 600;  // rows paged through before going back to the start

void Flush()
{
    QCoreApplication::processEvents();
}

void Press(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    Flush();
}

class PlainModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(kRows); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : GridDemoSheet::kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString::fromStdWString(GridDemoSheet::MadeText(index.column(), index.row()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return orientation == Qt::Horizontal ? QVariant(QStringLiteral("Column %1").arg(section)) : QVariant(section + 1);
    }
};

struct Grid
{
    Grid()
    {
        sheet.Build(kRows);
        widget = std::make_unique<GridWidget>(sheet);
        widget->resize(kWidth, kHeight);
        widget->show();
        widget->Pane()->setFocus();
        Flush();
    }
    void GoTo(long row)
    {
        sheet.MoveToCell(GridDemoSheet::kPhoneColumn, row);
        widget->Update();
        Flush();
    }
    long Row() const { return sheet.GetCurrentRow(); }
    GridDemoSheet sheet;
    std::unique_ptr<GridWidget> widget;
};

struct Peer
{
    Peer()
    {
        view.setModel(&model);
        view.verticalHeader()->setDefaultSectionSize(20);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.horizontalHeader()->setDefaultSectionSize(75);
        view.resize(kWidth, kHeight);
        view.show();
        view.setFocus();
        Flush();
    }
    void GoTo(long row)
    {
        view.setCurrentIndex(model.index(static_cast<int>(row), GridDemoSheet::kPhoneColumn));
        Flush();
    }
    long Row() const { return view.currentIndex().row(); }
    PlainModel model;
    QTableView view;
};

template <class Subject>
Subject& The()
{
    kirva::desktop::testing::OffscreenApplication();
    static Subject* subject = new Subject();
    return *subject;
}

template <class Subject>
void Steps(benchmark::State& state, QWidget* (*target)(Subject&), int key)
{
    Subject& s = The<Subject>();
    const long start = state.range(0) * (kRows - kStretch - 100) / 2;
    s.GoTo(start);
    for (auto _ : state) {
        Press(target(s), key);
        if (s.Row() > start + kStretch) {
            state.PauseTiming();
            s.GoTo(start);
            state.ResumeTiming();
        }
    }
    state.counters["row"] = static_cast<double>(start);
}

QWidget* GridPane(Grid& g) { return g.widget->Pane(); }
QWidget* PeerView(Peer& p) { return &p.view; }

void BM_PageDown_Grid(benchmark::State& state) { Steps<Grid>(state, GridPane, Qt::Key_PageDown); }
void BM_PageDown_QTableView(benchmark::State& state) { Steps<Peer>(state, PeerView, Qt::Key_PageDown); }
// One row down: past the first page every step scrolls the view by one row.
void BM_RowDown_Grid(benchmark::State& state) { Steps<Grid>(state, GridPane, Qt::Key_Down); }
void BM_RowDown_QTableView(benchmark::State& state) { Steps<Peer>(state, PeerView, Qt::Key_Down); }

void BM_FullRepaint_Grid(benchmark::State& state)
{
    Grid& g = The<Grid>();
    g.GoTo(state.range(0) * (kRows - kStretch - 100) / 2);
    for (auto _ : state)
        g.widget->Pane()->repaint();
}

void BM_FullRepaint_QTableView(benchmark::State& state)
{
    Peer& p = The<Peer>();
    p.GoTo(state.range(0) * (kRows - kStretch - 100) / 2);
    for (auto _ : state)
        p.view.viewport()->repaint();
}

// Arguments 0, 1, 2: the top, the middle and near the end of the sheet.
BENCHMARK(BM_PageDown_Grid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDown_QTableView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowDown_Grid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowDown_QTableView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint_Grid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint_QTableView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
