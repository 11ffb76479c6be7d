// Manage Orphans with 100,000 orphans, offscreen: the dialog opened (its
// lists filled and shown), "Add All" and Apply, beside the floor of filling
// the same list model alone and showing it in a list view. Sizes 25,000 to
// 100,000 show whether it stays linear.
#include "desktop/ui/FileOpsDialogs.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kirva::desktop;

std::vector<std::string> Paths(long count)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        paths.push_back("/srv/site/folder" + std::to_string(i % 500) + "/page" + std::to_string(i) + ".html");
    return paths;
}

void BM_ManageOrphansOpenAddAllApply(benchmark::State& state)
{
    testing::OffscreenApplication();
    const std::vector<std::string> orphans = Paths(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> adopted;
        CManageOrphansDlg rules(&adopted);
        rules.m_lstDisplayed.reserve(orphans.size());
        rules.m_lstAll.reserve(orphans.size());
        for (const std::string& path : orphans) {
            rules.m_lstDisplayed.push_back({path, {}, {}});
            rules.m_lstAll.push_back({path, {}, {}});
        }
        rules.OnInitDialog();
        ui::ManageOrphansWindow window(rules, nullptr);
        window.show();
        QCoreApplication::processEvents();
        window.findChild<QPushButton*>(QString::number(CManageOrphansDlg::kIdAddAll))->click();
        QCoreApplication::processEvents();
        window.findChild<QPushButton*>(QString::number(CManageOrphansDlg::kIdApply))->click();
        benchmark::DoNotOptimize(adopted.size());
        if (adopted.size() != orphans.size())
            state.SkipWithError("not every orphan was adopted");
    }
    state.SetComplexityN(state.range(0));
}

// The floor: the same model filled once and shown in one list view.
void BM_OrphanListModelAlone(benchmark::State& state)
{
    testing::OffscreenApplication();
    const std::vector<std::string> orphans = Paths(state.range(0));
    for (auto _ : state) {
        OrphanList list;
        list.reserve(orphans.size());
        for (const std::string& path : orphans)
            list.push_back(path);
        ui::OrphanListModel model(list, nullptr);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(300, 300);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ManageOrphansOpenAddAllApply)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_OrphanListModelAlone)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
