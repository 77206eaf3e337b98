// The preview's cost against the bare decoder, on the inputs bench/make_preview_inputs.py makes.
//
// Panels: for a 12-megapixel JPEG, a 24-megapixel RAW (DNG) and a 12-megapixel HEIC, the time
// from the moment a panel asks for a picture (the selection's pause has run out) to the panel
// painted with it: the loader thread's request, the decode at the panel's size with the
// "Image Information" rows, the hand-over to the window thread, the copy into the view and a
// paint. Beside it, the bare reduced decode of the same file at the same size. Medians of
// several runs after a warm-up; the ratio is panel / bare.
//
// Strip: a group of 50 twelve-megapixel JPEGs shown in the thumbnail strip, scrolled a page
// every 100 ms until every thumbnail is made; a 2 ms timer on the window thread records the
// longest gap between its ticks (the longest frame the window could not draw).
//
// Usage: preview_bench INPUT_FOLDER [runs]. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/power.h"
#include "engine/dimage.h"
#include "engine/imaging/decoder.h"
#include "gui/preview_panels.h"
#include "gui/thumb_strip_view.h"
#include "ui/dialogs.h"
#include "ui/main_controller.h"
#include "ui/preview_panel.h"
#include "ui/results_grid.h"

namespace {

using namespace sorvelin;
using Clock = std::chrono::steady_clock;

constexpr int kPanelWidth = 640;
constexpr int kPanelHeight = 480;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double BareDecode(const std::string& path) {
  const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path);
  imaging::DecodeRequest request;
  request.min_width = kPanelWidth;
  request.min_height = kPanelHeight;
  imaging::Bitmap bitmap;
  const auto start = Clock::now();
  if (!decoder || decoder->Decode(path, request, bitmap).status != imaging::DecodeStatus::Ok) {
    std::fprintf(stderr, "cannot decode %s\n", path.c_str());
    std::exit(1);
  }
  return Ms(Clock::now() - start);
}

double PanelDraw(const std::string& path, gui::TPictureView& view) {
  ui::TPreviewLoader loader;
  std::mutex lock;
  std::condition_variable ready;
  bool has_result = false;
  loader.OnResultReady = [&] {
    std::lock_guard<std::mutex> hold(lock);
    has_result = true;
    ready.notify_one();
  };
  view.SetPicture(nullptr);
  view.repaint();
  ui::TPreviewRequest request;
  request.path = path;
  request.width = kPanelWidth;
  request.height = kPanelHeight;
  request.want_exif = true;
  const auto start = Clock::now();
  loader.LoadFile(request);
  {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [&] { return has_result; });
  }
  std::optional<ui::TPreviewResult> result = loader.Poll();
  if (!result || !result->ok) {
    std::fprintf(stderr, "the panel could not load %s\n", path.c_str());
    std::exit(1);
  }
  view.SetPicture(&result->picture.bitmap);
  view.repaint();
  const double took = Ms(Clock::now() - start);
  loader.StopLoader();
  return took;
}

void Panels(const std::filesystem::path& inputs, int runs) {
  gui::TPictureView view;
  view.resize(kPanelWidth, kPanelHeight);
  view.SetOptions(true, false, true);
  view.show();
  QApplication::processEvents();
  std::printf("%-18s %10s %10s %7s\n", "file", "bare ms", "panel ms", "ratio");
  for (const char* name : {"photo-12mp.jpg", "photo-24mp.dng", "photo-12mp.heic"}) {
    const std::string path = (inputs / name).string();
    BareDecode(path);  // warm-up: the decoder's library loads, the file is cached
    PanelDraw(path, view);
    std::vector<double> bare, panel;
    for (int i = 0; i < runs; ++i) {
      bare.push_back(BareDecode(path));
      panel.push_back(PanelDraw(path, view));
    }
    const double b = Median(bare), p = Median(panel);
    std::printf("%-18s %10.1f %10.1f %7.2f\n", name, b, p, p / b);
  }
}

void Strip(const std::filesystem::path& inputs) {
  const auto store = std::filesystem::temp_directory_path() / "sorvelin-preview-bench";
  std::filesystem::create_directories(store);
  setenv("SORVELIN_CONFIG_HOME", store.c_str(), 1);
  ui::ScriptedDialogs dialogs;
  ui::TMainController main(ui::TMainControllerDeps(dialogs, SystemPowerActions()));
  TDVezere& engine = main.Engine();
  const std::string folder = (inputs / "strip").string() + "/";
  engine.FFolders = {{folder, 0}};
  auto group = std::make_unique<TDGroup>();
  for (int i = 0; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%02d.jpg", i);
    auto image = TDImage::Create(folder + name);
    image->FWidth = 4000;
    image->FHeight = 3000;
    image->FSimilarity = i == 0 ? 1.0f : 0.97f;
    image->FGroup = group.get();
    group->Add(image.get());
    engine.FImages.push_back(std::move(image));
  }
  AppendGroup(engine.FGroups, std::move(group));
  ui::TResultsGrid grid(main);
  main.SetResultsView(&grid);
  grid.DoAutoSelect2(ui::TRebuildSender::ScanThread);

  gui::TThumbStripView view(grid);
  view.resize(1300, 200);
  view.show();
  QApplication::processEvents();
  ui::TThumbStrip& strip = view.Strip();

  double longest = 0;
  auto last = Clock::now();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  });
  const auto start = Clock::now();
  ticker.start(2);
  strip.ShowGroupInStrip(engine.FImages[0].get());
  QScrollBar* bar = view.horizontalScrollBar();
  auto made = [&strip] {
    int n = 0;
    for (int i = 0; i < strip.Count(); ++i) n += strip.Thumbnail(i) != nullptr;
    return n;
  };
  auto next_page = Clock::now();
  while (made() < strip.Count() && Ms(Clock::now() - start) < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (Clock::now() >= next_page && strip.LoaderIdle()) {
      bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
      next_page = Clock::now() + std::chrono::milliseconds(100);
    }
  }
  ticker.stop();
  std::printf("strip: %d of %d thumbnails in %.0f ms, longest frame %.1f ms\n", made(),
              strip.Count(), Ms(Clock::now() - start), longest);
  main.SetResultsView(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: preview_bench INPUT_FOLDER [runs]\n");
    return 2;
  }
  const std::filesystem::path inputs = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Panels(inputs, runs);
  Strip(inputs);
  return 0;
}
