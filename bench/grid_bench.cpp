// The results grid over 100,000 records in 20,000 groups of five.
//
// BM_Rebuild: DoAutoSelect2 as the end of a scan runs it: rule 3 ("Smaller dimensions or smaller
// file sizes if dimensions are equal") with a do-not-mark rule on, every group checked and every
// row rebuilt. BM_GroupSort: one header click with group integrity (the engine sorts its groups,
// the rows are rebuilt without rule), alternating between "File size" and "Group".
// BM_HeaderClick/<column>/<integrity>: a click on a column header of the Qt view in a 1200 x 800
// window (the header's own signal, so the view's reset, selection and sort indicator follow, then
// one paint), for every sortable column, with group integrity (the engine sorts its groups) and
// without (the grid sorts its rows); each click flips the direction, five clicks, their median.
// BM_ScrollView: the Qt view in a 1200 x 800 window scrolled from top to bottom a page at a time,
// each page painted at once; frame_max_ms is the longest page. bytes_per_row is the heap the grid
// holds beyond the engine's records, divided by the rows (mallinfo2 before and after the first
// rebuild).
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app_info.h"
#include "app/power.h"
#include "gui/results_view.h"
#include "ui/dialogs.h"
#include "ui/main_controller.h"
#include "ui/results_grid.h"

namespace {

using namespace sorvelin;

constexpr int kGroups = 20000;
constexpr int kPerGroup = 5;

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Fixture {
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<ui::TMainController> main;
  std::unique_ptr<ui::TResultsGrid> grid;
  double bytes_per_row = 0;

  Fixture() {
    const auto store = std::filesystem::temp_directory_path() / "sorvelin-grid-bench";
    std::filesystem::create_directories(store);
    setenv("SORVELIN_CONFIG_HOME", store.c_str(), 1);
    main = std::make_unique<ui::TMainController>(
        ui::TMainControllerDeps(dialogs, SystemPowerActions()));
    TSettings& s = main->Settings();
    s.AutoCheckType = 3;
    s.PreserveGroupOrder = true;
    s.RemoveSingleFileGroups = false;
    s.DoNotMarkFileNames = true;
    s.SetExcludeFileNameWords("keep|backup*");
    TDVezere& e = main->Engine();
    e.FFolders = {{"/photos/", 0}};
    uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int g = 0; g < kGroups; ++g) {
      auto group = std::make_unique<TDGroup>();
      const bool same_size = g % 2 == 0;
      for (int i = 0; i < kPerGroup; ++i) {
        const std::string folder = "/photos/" + std::to_string(g % 97) + "/";
        auto image =
            TDImage::Create(folder + "IMG_" + std::to_string(g) + "_" + std::to_string(i) + ".jpg",
                            100000 + next() % 5000000, 133000000000000000ULL + next(), 8);
        image->FWidth = same_size ? 4000 : 1000 + static_cast<int>(next() % 3000);
        image->FHeight = same_size ? 3000 : 800 + static_cast<int>(next() % 2000);
        image->FSimilarity = i == 0 ? 1.0f : 0.9f + (next() % 100) / 1000.0f;
        image->FGroup = group.get();
        group->Add(image.get());
        e.FImages.push_back(std::move(image));
      }
      AppendGroup(e.FGroups, std::move(group));
    }
    grid = std::make_unique<ui::TResultsGrid>(*main);
    main->SetResultsView(grid.get());
    const size_t before = HeapInUse();
    grid->DoAutoSelect2(ui::TRebuildSender::ScanThread);
    bytes_per_row = double(HeapInUse() - before) / grid->RowCount();
  }
  ~Fixture() { main->SetResultsView(nullptr); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_Rebuild(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) f.grid->DoAutoSelect2(ui::TRebuildSender::ScanThread);
  state.counters["rows"] = f.grid->RowCount();
  state.counters["checked"] = f.main->Engine().GetTotals().CheckedCount;
  state.counters["bytes_per_row"] = f.bytes_per_row;
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

void BM_GroupSort(benchmark::State& state) {
  Fixture& f = TheFixture();
  f.main->Engine().FPhase = -1;  // no hint box
  bool by_size = true;
  for (auto _ : state) {
    f.grid->HeaderClick(by_size ? 4 : 7);
    by_size = !by_size;
  }
  state.counters["rows"] = f.grid->RowCount();
}
BENCHMARK(BM_GroupSort)->Unit(benchmark::kMillisecond);

void BM_HeaderClick(benchmark::State& state) {
  Fixture& f = TheFixture();
  f.main->Engine().FPhase = -1;  // no hint box
  const int column = static_cast<int>(state.range(0));
  const bool integrity = state.range(1) != 0;
  f.main->Settings().PreserveGroupOrder = integrity;
  gui::TResultsView view(*f.grid);
  view.resize(1200, 800);
  view.show();
  QApplication::processEvents();
  f.grid->SelectRow(f.grid->RowCount() / 2);
  QHeaderView* header = view.horizontalHeader();
  for (auto _ : state) {
    emit header->sectionClicked(column);
    view.viewport()->repaint();
  }
  state.counters["rows"] = f.grid->RowCount();
  f.main->Settings().PreserveGroupOrder = true;
}
BENCHMARK(BM_HeaderClick)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7}, {1, 0}})
    ->ArgNames({"column", "integrity"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ScrollView(benchmark::State& state) {
  Fixture& f = TheFixture();
  gui::TResultsView view(*f.grid);
  view.resize(1200, 800);
  view.show();
  QApplication::processEvents();
  QScrollBar* bar = view.verticalScrollBar();
  double longest = 0, total = 0;
  int pages = 0, frames = 0;
  for (auto _ : state) {
    pages = 0;
    for (int value = 0;; value += bar->pageStep()) {
      const auto start = std::chrono::steady_clock::now();
      bar->setValue(std::min(value, bar->maximum()));
      view.viewport()->repaint();
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      longest = std::max(longest, took.count());
      total += took.count();
      ++pages;
      ++frames;
      if (value >= bar->maximum()) break;
    }
  }
  state.counters["pages"] = pages;
  state.counters["frame_max_ms"] = longest;
  state.counters["frame_mean_ms"] = frames > 0 ? total / frames : 0;
}
BENCHMARK(BM_ScrollView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InitAppInfo();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
