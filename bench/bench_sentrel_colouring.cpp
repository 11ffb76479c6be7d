// The Sentrel centre colouring every match of a test on a 1 MB page with
// 10,000 matches (its progress dialog included), beside a bare
// setExtraSelections of the same ranges on the same editor (the floor).
// Offscreen; each iteration ends with the repaint it causes. The paints
// counter is the viewport's paint events per colouring: one, not one per match.
#include "desktop/ui/SentrelCenterWindow.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMatches = 10000;
constexpr int kLineLength = 104;  // 10,000 lines of about 100 characters: 1 MB

QString Page()
{
    QString text;
    text.reserve(kMatches * kLineLength);
    const QString filler(kLineLength - 12, QChar('a'));
    for (int n = 0; n < kMatches; ++n)
        text += QStringLiteral("<b>x</b> ") + filler + QStringLiteral("\n");
    return text;
}

struct PaintCounter : QObject
{
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

struct Scene
{
    Scene()
    {
        editor.setPlainText(Page());
        editor.resize(900, 600);
        editor.show();
        editor.viewport()->installEventFilter(&counter);
        QApplication::processEvents();
    }
    QTextEdit editor;
    PaintCounter counter;
};

Scene& TheScene()
{
    static Scene* scene = (kirva::desktop::testing::OffscreenApplication(), new Scene);
    return *scene;
}

void Clear(Scene& scene)
{
    scene.editor.setExtraSelections({});
    QApplication::processEvents();
    scene.counter.paints = 0;
}

void BM_BareExtraSelections(benchmark::State& state)
{
    Scene& scene = TheScene();
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat format;
    format.setForeground(QColor(0, 0, 0));
    format.setBackground(QColor(0, 255, 0));
    for (int n = kMatches - 1; n >= 0; --n) {
        QTextCursor cursor(scene.editor.document());
        cursor.setPosition(n * kLineLength);
        cursor.setPosition(n * kLineLength + 3, QTextCursor::KeepAnchor);
        selections.append({cursor, format});
    }
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clear(scene);
        state.ResumeTiming();
        scene.editor.setExtraSelections(selections);
        QApplication::processEvents();
        paints = scene.counter.paints;
    }
    state.counters["paints"] = paints;
}

void BM_CentreColouring(benchmark::State& state)
{
    Scene& scene = TheScene();
    CStartupParms2 params;
    kirva::desktop::ui::CSentrelCenterDialog centre(
        &params, std::make_unique<kirva::desktop::ui::QtSentrelEditor>(&scene.editor), nullptr);
    auto& page = centre.centre().testPage();
    page.fields().expression = "<b>";
    page.fields().count = "20000";  // every match is counted
    page.OnTest();
    if (page.matches().at(0).size() != kMatches)
        state.SkipWithError("the test did not find every match");
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clear(scene);
        state.ResumeTiming();
        page.ColourMatches(static_cast<std::size_t>(kMatches) * kLineLength);
        QApplication::processEvents();
        paints = scene.counter.paints;
    }
    state.counters["paints"] = paints;
}

BENCHMARK(BM_BareExtraSelections)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CentreColouring)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
