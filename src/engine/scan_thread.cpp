#include "engine/scan_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/known_folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/system_info.h"
#include "config/settings.h"
#include "engine/comparer.h"
#include "engine/find_file.h"
#include "engine/loader.h"
#include "engine/mem_pools.h"
#include "engine/nonvisual.h"
#include "engine/scan_flags.h"
#include "engine/signature.h"
#include "engine/signature_cache.h"
#include "engine/thread_pool.h"
#include "engine/thread_priority.h"

namespace sorvelin {

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Aborted() {
  return AbortRequested.load(std::memory_order_relaxed);
}

// The folders to walk: each listed folder once, and none that lies inside another listed one.
std::vector<std::string> FoldersToWalk(const std::vector<TFolderEntry>& folders) {
  std::vector<std::string> list;
  for (const auto& entry : folders) list.push_back(entry.Path);
  for (size_t i = list.size(); i-- > 0;) {
    const std::string resolved = ResolveFinalPath(list[i]);
    if (SamePath(resolved, list[i])) continue;
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const std::string& p) { return SamePath(p, resolved); });
    if (known)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else
      list[i] = resolved;
  }
  for (size_t i = list.size(); i-- > 0;) {
    for (size_t j = 0; j < list.size(); ++j) {
      // Of two equal entries the later one goes; a folder inside another is walked with it.
      if (j != i && PathStartsWith(list[i], list[j]) && (!SamePath(list[i], list[j]) || j < i)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  return list;
}

}  // namespace

TDVezereThread::TDVezereThread(TDVezere& engine, const TSettings& settings, TFindFile& finder)
    : engine_(engine), settings_(settings), finder_(finder) {}

TDVezereThread::~TDVezereThread() {
  if (thread_.joinable()) {
    Terminate();
    Resume();
    thread_.join();
  }
}

void TDVezereThread::Start() {
  running_ = true;
  thread_ = std::thread([this] {
    SetCurrentThreadPriority(settings_.Priority);
    Run();
  });
}

void TDVezereThread::Execute() {
  running_ = true;
  Run();
}

void TDVezereThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

bool TDVezereThread::Running() const {
  return running_;
}

void TDVezereThread::Terminate() {
  terminated_ = true;
  pause_changed_.notify_all();
}

void TDVezereThread::Pause() {
  std::lock_guard<std::mutex> guard(pause_lock_);
  paused_ = true;
}

void TDVezereThread::Resume() {
  {
    std::lock_guard<std::mutex> guard(pause_lock_);
    paused_ = false;
  }
  pause_changed_.notify_all();
}

bool TDVezereThread::Paused() const {
  std::lock_guard<std::mutex> guard(pause_lock_);
  return paused_;
}

void TDVezereThread::PausePoint() {
  std::unique_lock<std::mutex> lock(pause_lock_);
  held_ = paused_;
  // A stop request ends a pause, so a paused scan can always be stopped.
  pause_changed_.wait(lock, [this] { return !paused_ || Aborted() || terminated_; });
  held_ = false;
}

bool TDVezereThread::Stopping() const {
  return Aborted() || terminated_;
}

void TDVezereThread::Run() {
  TDVezere& e = engine_;
  const TSettings& s = settings_;

  // 1. A fresh result set.
  AbortRequested = false;
  e.ClearResults();
  e.FFileCount = 0;
  e.FProcessed = 0;

  auto finish = [this] {
    running_ = false;
    if (OnTerminate) OnTerminate();
  };

  // 2.
  if (e.FFolders.empty() && !e.FLightroomScan) return finish();

  // 3.-6.
  e.FPhase = 0;
  const int processors = LogicalProcessorCount();
  ScopedProgramLog log(s.EnableLog, SpecialFolder(kFolderDocuments) + kLogFileName);
  LogLine(SystemDescription());
  const bool visual = s.FindMode == 0;
  const int sample_size = s.SampleSize();
  SetCurrentSampleSize(sample_size);
  std::unique_ptr<TThreadPool> pool;
  if (visual) pool = std::make_unique<TThreadPool>(2 * processors, s.Priority);

  // 7.
  std::unique_ptr<ISignatureCache> cache;
  const TCacheOpener opener = OpenCache ? OpenCache : DefaultCacheOpener();
  if (visual && !FCacheName.empty() && opener) {
    std::string error;
    cache = opener(FCacheName, sample_size, error);
    if (!cache) {
      if (OnError) OnError(error);
      pool.reset();
      return finish();
    }
  }

  // 8.-9.
  LogLine("Retreiving file list...");
  e.FFileCount = 0;
  if (e.FLightroomScan) {
    for (const std::string& path : e.FCatalogFiles) {
      if (Aborted()) break;
      if (!FileExists(path)) continue;
      auto image = TDImage::Create(path, 0, 0, sample_size);
      if (s.FindMode == 1 || s.FindMode == 2) e.AddToSizeIndex(image.get());
      e.FImages.push_back(std::move(image));
      e.FFileCount = static_cast<int32_t>(e.FImages.size());
    }
  }

  // 10.-11.
  finder_.Recurse = s.Recurse;
  finder_.Aborted = false;
  finder_.OnNewPath = [this](const std::string&, int, bool& abort) {
    PausePoint();
    abort = Aborted();
  };
  if (e.FSampleSearch) {
    for (size_t i = e.FSampleFiles.size(); i-- > 0;) {
      const std::string& path = e.FSampleFiles[i];
      if (FileExists(path)) {
        auto image = TDImage::Create(path, 0, 0, sample_size);
        image->FIsSample = 1;
        e.AddToSizeIndex(image.get());
        e.FImages.push_back(std::move(image));
      } else {
        e.FSampleFiles.erase(e.FSampleFiles.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  // 12.-13.
  std::vector<std::string> roots;
  for (const std::string& folder : FoldersToWalk(e.FFolders))
    if (FolderExists(folder)) roots.push_back(folder);
  finder_.Filter = &s.Filter;
  finder_.SkipEmptyFiles = true;
  finder_.Attributes.Exclude(ffSystem);  // never hand a pipe or a device to a decoder
  finder_.OnNewFileEvent = [&](const std::string& folder, const TDirEntry& entry) {
    const std::string path = folder + entry.Name;
    if (e.FLightroomScan && e.FCatalogFiles.count(path)) return;
    if (e.FSampleSearch && std::any_of(e.FSampleFiles.begin(), e.FSampleFiles.end(),
                                       [&](const std::string& p) { return SamePath(p, path); }))
      return;
    auto image = TDImage::CreateFromEntry(folder, entry, sample_size);
    if (s.FindMode == 1 || s.FindMode == 2) e.AddToSizeIndex(image.get());
    e.FImages.push_back(std::move(image));
    e.FFileCount = static_cast<int32_t>(e.FImages.size());
  };
  finder_.Folders = roots;
  if (!roots.empty()) finder_.Execute();

  // 14.
  finder_.OnNewPath = nullptr;
  finder_.OnNewFileEvent = nullptr;
  finder_.Folders.clear();
  finder_.Files.clear();
  LogLine("File list retreived.");

  // 15.-16. Preprocessing.
  e.FFileCount = static_cast<int32_t>(e.FImages.size());
  e.FFilesConsidered = e.FFileCount.load();
  e.FProcessed = 0;
  e.FDecodeCount = 0;
  if (!Aborted()) LogLine("Starting scan...");
  e.FPhase = 1;
  const uint16_t enabled = EnabledVariants(s);
  const TLoadContext load_context = TLoadContext::From(s, &e, cache.get());
  TByteArrayPool buffers(processors + 1, 1048576);
  const TNonVisualContext nonvisual{&e, &s, &buffers};
  if (visual) {
    for (size_t w = 0; w < e.FImages.size() && !Aborted(); ++w) {
      PausePoint();
      if (Aborted()) break;
      TDImage* image = e.FImages[w].get();
      try {
        uint16_t missing = enabled;
        if (cache) missing = ServeFromCache(*cache, e, *image, sample_size, enabled);
        if (missing == 0 || Aborted()) continue;
        auto resampler = std::make_unique<TResampler>(image, sample_size, missing, load_context);
        if (!resampler->FImage) continue;
        ++e.FDecodeCount;
        pool->Submit(MakeLoadImageTask(std::move(resampler)));
      } catch (...) {
        // The record stays with zero dimensions and takes part in no comparison.
      }
    }
  } else {
    // Dropped records are taken out in one pass afterwards; the walk visits each record once,
    // in list order, as if each had been removed on the spot.
    std::unordered_set<const TDImage*> dropped;
    for (size_t w = 0; w < e.FImages.size() && !Aborted(); ++w) {
      PausePoint();
      if (Aborted()) break;
      TDImage& image = *e.FImages[w];
      e.FProcessed = static_cast<int32_t>(w - dropped.size());
      try {
        if (!PreprocessNonVisual(nonvisual, image)) dropped.insert(&image);
      } catch (...) {
        // The record stays.
      }
    }
    if (!dropped.empty())
      e.RemoveImagesIf([&](const TDImage& image) { return dropped.count(&image) != 0; });
  }

  // 17.
  if (Aborted()) LogLine("Aborted by user");
  pool.reset();  // waits for every loading task
  if (cache) {
    std::string error;
    if (!cache->Flush(error) && OnError) OnError(error);
  }
  cache.reset();
  {
    // Records found undecodable leave the scan now that no task runs.
    std::unordered_set<const TDImage*> corrupt;
    {
      std::lock_guard<std::mutex> guard(e.FErrorLock);
      corrupt.insert(e.FCorruptRecords.begin(), e.FCorruptRecords.end());
      e.FCorruptRecords.clear();
    }
    if (!corrupt.empty())
      e.RemoveImagesIf([&](const TDImage& image) { return corrupt.count(&image) != 0; });
  }

  // 18.
  if (!terminated_) {
    const TCompareOptions options = TCompareOptions::From(s);
    if (e.FSampleSearch) {
      // Search by samples: each sample against every record.
      const int32_t n = static_cast<int32_t>(e.FImages.size());
      e.FFileCount = n;
      e.FPhase = 2;
      e.FProcessed = visual ? 0 : n;
      std::unique_ptr<TCompareTable> table;
      if (visual) {
        table = std::make_unique<TCompareTable>(e.FImages, options);
        pool = std::make_unique<TThreadPool>(2 * processors, s.Priority);
      }
      TMatchLog matches;
      for (int32_t i = 0; i + 1 < n; ++i) {
        PausePoint();
        if (Aborted()) {
          terminated_ = true;
          break;
        }
        TDImage* a = e.FImages[static_cast<size_t>(i)].get();
        if (!a->FIsSample) continue;
        if (!visual) {
          e.FProcessed += 1;
          for (int32_t j = i + 1; j < n && !Aborted(); ++j)
            CompareNonVisual(nonvisual, *a, *e.FImages[static_cast<size_t>(j)]);
          continue;
        }
        if (a->FWidth == 0 || a->FHeight == 0) continue;
        pool->Submit(
            [c = std::make_unique<TComparer>(a, -1, &e.FImages, true, &e, options, table.get(),
                                             &matches, i, i)](TTaskContext& context) mutable {
              CompareImageTask(std::move(c), context);
            });
      }
      pool.reset();
      matches.Replay(e, VisualFounderMatch(options));
      for (auto& image : e.FImages) {
        if (!image->FIsSample || image->FGroup) continue;
        for (const auto& folder : e.FFolders) {
          if (PathStartsWith(image->FullName(), folder.Path)) {
            auto group = std::make_unique<TDGroup>();
            image->FSimilarity = 1.0f;
            image->FGroup = group.get();
            group->Add(image.get());
            AppendGroup(e.FGroups, std::move(group));
            break;
          }
        }
      }
      running_ = false;
      if (OnTerminate) OnTerminate();
      return;
    }

    const int32_t n = static_cast<int32_t>(e.FImages.size());
    e.FFileCount = n;
    e.FProcessed = n;
    e.FPhase = 2;
    std::unique_ptr<TCompareTable> table;
    if (visual) {
      table = std::make_unique<TCompareTable>(e.FImages, options);
      pool = std::make_unique<TThreadPool>(2 * processors, s.Priority);
    }
    TMatchLog matches;
    // Identical files and equal sizes pair only records of one size: each record meets the later
    // records of its size list, in list order, which are the pairs of the all-pairs loop that can
    // match, in the same order.
    const bool by_size = !visual && (s.FindMode == 1 || s.FindMode == 2);
    std::unordered_map<const TDImage*, int32_t> position;
    // A record no longer in the list (none should be) is never a candidate.
    auto position_of = [&](const TDImage* image) {
      const auto found = position.find(image);
      return found == position.end() ? -1 : found->second;
    };
    if (by_size) {
      position.reserve(e.FImages.size());
      for (int32_t i = 0; i < n; ++i) position[e.FImages[static_cast<size_t>(i)].get()] = i;
      for (auto& [size, list] : e.FSizeIndex)
        std::sort(list.begin(), list.end(), [&](const TDImage* x, const TDImage* y) {
          return position_of(x) < position_of(y);
        });
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      PausePoint();
      if (Aborted()) {
        terminated_ = true;
        break;
      }
      e.FProcessed += 1;
      TDImage* a = e.FImages[static_cast<size_t>(i)].get();
      if (by_size) {
        const auto list = e.FSizeIndex.find(std::to_string(a->FFileSize));
        if (list == e.FSizeIndex.end()) continue;
        for (TDImage* b : list->second) {
          if (Aborted()) break;
          if (position_of(b) <= i) continue;
          if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex)
            continue;
          CompareNonVisual(nonvisual, *a, *b);
        }
      } else if (visual && a->FWidth != 0 && a->FHeight != 0) {
        pool->Submit(
            [c = std::make_unique<TComparer>(a, i, &e.FImages, true, &e, options, table.get(),
                                             &matches, i)](TTaskContext& context) mutable {
              CompareImageTask(std::move(c), context);
            });
      } else if (!visual) {
        for (int32_t j = i + 1; j < n && !Aborted(); ++j) {
          TDImage* b = e.FImages[static_cast<size_t>(j)].get();
          if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex)
            continue;
          CompareNonVisual(nonvisual, *a, *b);
        }
      }
    }
    pool.reset();  // waits for every comparison task
    matches.Replay(e, VisualFounderMatch(options));

    e.FPhase = 3;
    // Groups of one member go first, so their member leaves with the other ungrouped records.
    for (size_t g = e.FGroups.size(); g-- > 0;) {
      if (e.FGroups[g]->Count() > 1) continue;
      for (TDImage* member : *e.FGroups[g]) member->FGroup = nullptr;
      e.FGroups.erase(e.FGroups.begin() + static_cast<std::ptrdiff_t>(g));
    }
    e.RemoveImagesIf([](const TDImage& image) { return image.FGroup == nullptr; });
  }

  // 19.
  e.FPhase = 3;
  if (Aborted()) LogLine("Aborted by user");
  finish();
}

}  // namespace sorvelin
