// The site tree of 100,000 files in 500 folders, filled from a scripted
// engine and expanded whole, beside the same items put straight into a
// QTreeWidget (the floor); and a deep file selected by its URL.
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "DesktopTestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace kirva::desktop;
using kirva::desktop::testing::TestEngine;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 200;

QApplication& Application()
{
    return kirva::desktop::testing::OffscreenApplication();
}

std::wstring FolderUrl(int f)
{
    return L"/site/folder" + std::to_wstring(f);
}

std::wstring FileName(int i)
{
    return L"page" + std::to_wstring(i) + L".html";
}

// A document on a scripted engine that holds the whole site.
struct Site
{
    Site()
    {
        TestEngine& engine = factory.prototype;
        engine.AddFolder(L"", {TestEngine::Entry(L"site", L"/site", true)});
        std::vector<tagFileViewInfo> folders;
        for (int f = 0; f < kFolders; ++f) {
            folders.push_back(TestEngine::Entry(L"folder" + std::to_wstring(f), FolderUrl(f), true));
            std::vector<tagFileViewInfo> files;
            files.reserve(kFilesPerFolder);
            for (int i = 0; i < kFilesPerFolder; ++i)
                files.push_back(TestEngine::Entry(FileName(i), FolderUrl(f) + L"/" + FileName(i), false, i % 3));
            engine.AddFolder(FolderUrl(f), std::move(files));
        }
        engine.AddFolder(L"/site", std::move(folders));
        document = std::make_unique<KVTLDoc>(DocumentPorts{&box, &exit, &poster, &factory});
        document->SetupScanner();
        document->params().case_sensitive = false;
        document->SetScanStatus(kSiteMapLoaded);
    }
    kirva::desktop::testing::RecordingMessageBox box;
    kirva::desktop::testing::RecordingExit exit;
    kirva::desktop::testing::QueuePoster poster;
    kirva::desktop::testing::TestEngineFactory factory;
    std::unique_ptr<KVTLDoc> document;
};

Site& TheSite()
{
    static Site* site = new Site();
    return *site;
}

void BM_TreeWidgetFloor(benchmark::State& state)
{
    Application();
    for (auto _ : state) {
        QTreeWidget widget;
        auto* site = new QTreeWidgetItem(QStringList("site"));
        widget.addTopLevelItem(site);
        QList<QTreeWidgetItem*> folders;
        for (int f = 0; f < kFolders; ++f) {
            auto* folder = new QTreeWidgetItem(QStringList(QString("folder%1").arg(f)));
            QList<QTreeWidgetItem*> files;
            for (int i = 0; i < kFilesPerFolder; ++i)
                files.push_back(new QTreeWidgetItem(QStringList(QString("page%1.html").arg(i))));
            folder->addChildren(files);
            folders.push_back(folder);
        }
        site->addChildren(folders);
        widget.expandAll();
        benchmark::DoNotOptimize(widget.topLevelItemCount());
    }
    state.counters["items"] = kFolders * (kFilesPerFolder + 1) + 1;
}
BENCHMARK(BM_TreeWidgetFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SiteTreeExpandAll(benchmark::State& state)
{
    Application();
    Site& site = TheSite();
    for (auto _ : state) {
        KVTTreeView tree(site.document.get());
        site.document->SetTreeView(&tree);
        {
            std::unique_ptr<ui::SiteTreeWidget> widget;
            if (state.range(0) == 1)
                widget = std::make_unique<ui::SiteTreeWidget>(tree);
            tree.OnUpdate(7);
            tree.ExpandAll();
            benchmark::DoNotOptimize(tree.ItemCount());
            state.counters["items"] = static_cast<double>(tree.ItemCount());
        }
        site.document->SetTreeView(nullptr);
    }
}
BENCHMARK(BM_SiteTreeExpandAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// A deep file chosen in a fresh tree: the search fetches its folder on the
// way; then chosen again in the whole expanded tree.
void BM_SelectDeepItem(benchmark::State& state)
{
    Application();
    Site& site = TheSite();
    const std::string deep = "/site/folder" + std::to_string(kFolders - 1) + "/page" +
                             std::to_string(kFilesPerFolder - 1) + ".html";
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<KVTTreeView>(site.document.get());
        KVTTreeView& tree = *owned;
        site.document->SetTreeView(&tree);
        auto widget = std::make_unique<ui::SiteTreeWidget>(tree);
        tree.OnUpdate(7);
        if (state.range(0) == 1)
            tree.ExpandAll();
        // The tree is laid out (shown) before the user picks in it.
        widget->resize(300, 700);
        widget->doItemsLayout();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        TreeItem* item = tree.TreeViewSearch(deep);
        if (!item) {
            state.SkipWithError("not found");
            break;
        }
        const auto found = std::chrono::steady_clock::now();
        tree.OnLButtonDown(item, false, false);
        const auto down = std::chrono::steady_clock::now();
        tree.OnLButtonUp(item);
        const auto up = std::chrono::steady_clock::now();
        state.counters["search_ms"] = std::chrono::duration<double, std::milli>(found - start).count();
        state.counters["down_ms"] = std::chrono::duration<double, std::milli>(down - found).count();
        state.counters["up_ms"] = std::chrono::duration<double, std::milli>(up - down).count();
        state.PauseTiming();
        widget.reset();
        site.document->SetTreeView(nullptr);
        owned.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectDeepItem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
