#include "engine/scan_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "app/known_folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/system_info.h"
#include "engine/comparer.h"
#include "engine/crop_stage.h"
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

using FileId = std::pair<uint64_t, uint64_t>;

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
  }
};

// The folders to walk: each folder once, whatever its spelling (a link to a listed folder, the
// same path written otherwise), and with subfolders none that lies inside another listed one.
// Every entry left out is a line of the engine's collapsed list and of the log.
std::vector<std::string> FoldersToWalk(TDVezere& e, bool recurse) {
  std::vector<std::string> list;
  for (const auto& entry : e.FFolders) list.push_back(entry.Path);
  std::vector<TCollapsedRoot> collapsed;
  list = CollapseRoots(list, recurse, &collapsed);
  for (const TCollapsedRoot& c : collapsed) {
    std::string line = c.Path + (c.Inside ? ": inside " : ": same as ") + c.Cover;
    LogLine("Folder " + line);
    e.FCollapsed.push_back(std::move(line));
  }
  return list;
}

// Keeps the first record of every file among the pre-listed ones (catalog files, samples): a
// file named twice (a link, a path spelled otherwise) would be its own duplicate. The identities
// kept go into ids.
void DropSecondNames(TDVezere& e, size_t from, std::unordered_set<FileId, FileIdHash>& ids) {
  std::unordered_map<FileId, const TDImage*, FileIdHash> first;
  std::unordered_set<const TDImage*> dropped;
  for (size_t i = from; i < e.FImages.size(); ++i) {
    const TDImage* image = e.FImages[i].get();
    if (image->FInode == 0) continue;
    const FileId id{image->FDevice, image->FInode};
    const auto [at, inserted] = first.emplace(id, image);
    if (inserted) {
      ids.insert(id);
      continue;
    }
    std::string line = image->FullName() + ": same as " + at->second->FullName();
    LogLine("File " + line);
    e.FCollapsed.push_back(std::move(line));
    dropped.insert(image);
  }
  if (!dropped.empty())
    e.RemoveImagesIf([&](const TDImage& image) { return dropped.count(&image) != 0; });
}

// The methods that read no pixels show the pixel size of the files they report, from the
// files' headers: only the grouped records are asked, once the groups are known. The members of
// an identical-files group hold the same bytes, so one header tells the size of them all.
void FillPixelSizes(TDVezere& e, bool identical) {
  for (const auto& group : e.FGroups) {
    const TDImage* known = nullptr;
    for (TDImage* image : *group) {
      if (image->FWidth != 0 || image->FHeight != 0) continue;
      if (identical && known) {
        image->FWidth = known->FWidth;
        image->FHeight = known->FHeight;
        continue;
      }
      FillPixelSize(*image);
      known = image;
    }
  }
}

}  // namespace

TDVezereThread::TDVezereThread(TDVezere& engine, TScanOptions options, TFindFile& finder)
    : engine_(engine), options_(std::move(options)), finder_(finder) {}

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
    SetCurrentThreadPriority(options_.Priority);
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
  finished_ = false;
  try {
    Scan();
  } catch (const std::exception& error) {
    Failed(error.what());
  } catch (...) {
    Failed("an error of an unknown kind");
  }
}

void TDVezereThread::Finish() {
  finished_ = true;
  running_ = false;
  if (OnTerminate) OnTerminate();
}

// Whatever was half built is dropped (tasks have ended: their pool went with the scan's frame),
// and the run ends through the error path like a cache that cannot be opened.
void TDVezereThread::Failed(const std::string& what) {
  TDVezere& e = engine_;
  // The handlers refer to the ended frame.
  finder_.OnNewPath = nullptr;
  finder_.OnNewFileEvent = nullptr;
  finder_.OnFolderError = nullptr;
  finder_.Folders.clear();
  finder_.Files.clear();
  const std::string message = "The scan was stopped by an unexpected error: " + what;
  LogLine(message);
  log_.reset();
  if (finished_) return;  // the termination handler itself failed
  try {
    e.FGroups.clear();
    e.FImages.clear();
    e.FSizeIndex.clear();
    {
      std::lock_guard<std::mutex> guard(e.FErrorLock);
      e.FCorruptRecords.clear();
    }
    e.FFileCount = 0;
    e.FProcessed = 0;
    e.FPhase = 3;
    if (OnError) OnError(message);
  } catch (...) {
    // Nothing more can be told; the run still ends.
  }
  running_ = false;
  try {
    Finish();
  } catch (...) {
  }
}

void TDVezereThread::Scan() {
  TDVezere& e = engine_;
  const TScanOptions& s = options_;

  // 1. A fresh result set.
  AbortRequested = false;
  e.ClearResults();
  e.FFileCount = 0;
  e.FProcessed = 0;

  auto finish = [this] { Finish(); };

  // 2.
  if (e.FFolders.empty() && !e.FLightroomScan) return finish();

  // 3.-6.
  e.FPhase = 0;
  const int processors = LogicalProcessorCount();
  // Neither the log's place nor the system's description is looked up for a log not kept.
  log_ = std::make_unique<ScopedProgramLog>(
      s.EnableLog, s.EnableLog ? SpecialFolder(kFolderDocuments) + kLogFileName : std::string());
  // Freed when the scan returns; a failure keeps it until the failure is logged.
  struct LogRelease {
    std::unique_ptr<ScopedProgramLog>& log;
    const int unwinding = std::uncaught_exceptions();
    ~LogRelease() {
      if (std::uncaught_exceptions() == unwinding) log.reset();
    }
  } log_release{log_};
  if (LogEnabled) LogLine(SystemDescription());
  const bool visual = s.Method.FindMode == 0;
  const int sample_size = s.Load.SampleSize;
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
    for (std::string& line : cache->TakeRepairs()) e.FCacheRepairs.push_back(std::move(line));
  }

  // 8.-9.
  LogLine("Retreiving file list...");
  e.FFileCount = 0;
  // Files already listed before the walk, by identity: the walk passes over them under any name.
  std::unordered_set<FileId, FileIdHash> listed;
  if (e.FLightroomScan) {
    for (const std::string& path : e.FCatalogFiles) {
      if (Aborted()) break;
      if (!FileExists(path)) continue;
      auto image = TDImage::Create(path, 0, 0, sample_size);
      if (s.Method.FindMode == 1 || s.Method.FindMode == 2) e.AddToSizeIndex(image.get());
      e.FImages.push_back(std::move(image));
      e.FFileCount = static_cast<int32_t>(e.FImages.size());
    }
    DropSecondNames(e, 0, listed);
  }

  // 10.-11.
  finder_.Recurse = s.Recurse;
  finder_.Aborted = false;
  finder_.OnNewPath = [this](const std::string&, int, bool& abort) {
    PausePoint();
    abort = Aborted();
  };
  std::unordered_set<std::string> sample_paths;
  if (e.FSampleSearch) {
    const size_t first_sample = e.FImages.size();
    std::vector<bool> missing(e.FSampleFiles.size());
    for (size_t i = e.FSampleFiles.size(); i-- > 0;) {
      const std::string& path = e.FSampleFiles[i];
      if (FileExists(path)) {
        auto image = TDImage::Create(path, 0, 0, sample_size);
        image->FIsSample = 1;
        e.AddToSizeIndex(image.get());
        e.FImages.push_back(std::move(image));
        sample_paths.insert(PathKey(path));
      } else {
        missing[i] = true;
      }
    }
    // In one pass: erasing each missing path on its own is quadratic in a long list.
    std::vector<std::string> found;
    found.reserve(e.FSampleFiles.size());
    for (size_t i = 0; i < e.FSampleFiles.size(); ++i)
      if (!missing[i]) found.push_back(std::move(e.FSampleFiles[i]));
    e.FSampleFiles = std::move(found);
    DropSecondNames(e, first_sample, listed);
  }

  // 12.-13.
  std::vector<std::string> roots;
  for (const std::string& folder : FoldersToWalk(e, s.Recurse))
    if (FolderExists(folder)) roots.push_back(folder);
  finder_.Filter = &s.Filter;
  finder_.SkipEmptyFiles = true;
  finder_.Attributes.Exclude(ffSystem);  // never hand a pipe or a device to a decoder
  finder_.OnFolderError = [&](const std::string& path, int error) {
    LogLine("Cannot read " + path + ": " + std::strerror(error));
    std::lock_guard<std::mutex> guard(e.FErrorLock);
    e.FAccessDenied.push_back(path);
  };
  finder_.OnNewFileEvent = [&](const std::string& folder, const TDirEntry& entry) {
    if (e.FLightroomScan || e.FSampleSearch) {
      const std::string path = folder + entry.Name;
      if (e.FLightroomScan && e.FCatalogFiles.count(path)) return;
      if (e.FSampleSearch && sample_paths.count(PathKey(path))) return;
    }
    if (entry.Inode != 0 && !listed.empty() && listed.count({entry.Device, entry.Inode})) return;
    auto image = TDImage::CreateFromEntry(folder, entry, sample_size);
    if (s.Method.FindMode == 1 || s.Method.FindMode == 2) e.AddToSizeIndex(image.get());
    e.FImages.push_back(std::move(image));
    e.FFileCount = static_cast<int32_t>(e.FImages.size());
  };
  finder_.Folders = roots;
  if (!roots.empty()) finder_.Execute();

  // 14.
  finder_.OnNewPath = nullptr;
  finder_.OnNewFileEvent = nullptr;
  finder_.OnFolderError = nullptr;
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
  const uint16_t enabled = s.Load.Variants;
  const TLoadContext load_context = TLoadContext::From(s.Load, &e, cache.get());
  TByteArrayPool buffers(processors + 1, 1048576);
  TContentClasses classes;
  const TNonVisualContext nonvisual{&e, s.Method, &buffers,
                                    s.Method.FindMode == 1 ? &classes : nullptr};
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
    {
      std::lock_guard<std::mutex> guard(cache->Lock());
      const TCacheWriteFailures failed = cache->WriteFailures();
      e.FCacheWriteFailures = failed.Count;
      e.FCacheWriteError = failed.First;
    }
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
    const TCompareOptions& options = s.Compare;
    auto crop_stage = [&](bool sample_search) {
      return TCropStageOptions{2 * processors, s.Priority, sample_search, [this] { PausePoint(); }};
    };
    if (e.FSampleSearch) {
      // Search by samples: each sample against every record.
      const int32_t n = static_cast<int32_t>(e.FImages.size());
      e.FFileCount = n;
      e.FPhase = 2;
      e.FProcessed = visual ? 0 : n;
      std::unique_ptr<TCompareTable> table;
      std::unique_ptr<TMatchWindow> window;
      std::unique_ptr<TCompareSubmitter> submitter;
      if (visual) {
        table = std::make_unique<TCompareTable>(e.FImages, options);
        table->BuildIndex(e.FImages.size());
        pool = std::make_unique<TThreadPool>(2 * processors, s.Priority);
        window = std::make_unique<TMatchWindow>(e, *table, options,
                                                kWindowRowsPerWorker * 2 * processors);
        submitter = std::make_unique<TCompareSubmitter>(*pool, *window, CompareBlockSize(*table));
      }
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
        submitter->Add(std::make_unique<TComparer>(a, -1, &e.FImages, true, &e, options,
                                                   table.get(), window.get(), submitter->Order(),
                                                   i));
      }
      if (submitter) submitter->Flush();
      pool.reset();
      if (window) window->Close();
      if (visual && !terminated_ && !RunCropStage(e, table.get(), options, crop_stage(true)))
        terminated_ = true;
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
      if (!visual) FillPixelSizes(e, s.Method.FindMode == 1);
      return finish();
    }

    const int32_t n = static_cast<int32_t>(e.FImages.size());
    e.FFileCount = n;
    e.FProcessed = n;
    e.FPhase = 2;
    std::unique_ptr<TCompareTable> table;
    std::unique_ptr<TMatchWindow> window;
    std::unique_ptr<TCompareSubmitter> submitter;
    if (visual) {
      table = std::make_unique<TCompareTable>(e.FImages, options);
      table->BuildIndex(e.FImages.size());
      pool = std::make_unique<TThreadPool>(2 * processors, s.Priority);
      window =
          std::make_unique<TMatchWindow>(e, *table, options, kWindowRowsPerWorker * 2 * processors);
      submitter = std::make_unique<TCompareSubmitter>(*pool, *window, CompareBlockSize(*table));
    }
    // Identical files and equal sizes pair only records of one size: each record meets the later
    // records of its size list, in list order, which are the pairs of the all-pairs loop that can
    // match, in the same order.
    const bool by_size = !visual && (s.Method.FindMode == 1 || s.Method.FindMode == 2);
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
        submitter->Add(std::make_unique<TComparer>(a, i, &e.FImages, true, &e, options, table.get(),
                                                   window.get(), submitter->Order(), i));
      } else if (!visual) {
        for (int32_t j = i + 1; j < n && !Aborted(); ++j) {
          TDImage* b = e.FImages[static_cast<size_t>(j)].get();
          if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex)
            continue;
          CompareNonVisual(nonvisual, *a, *b);
        }
      }
    }
    if (submitter) submitter->Flush();
    pool.reset();  // waits for every comparison task
    if (window) window->Close();
    if (visual && !terminated_ && !RunCropStage(e, table.get(), options, crop_stage(false)))
      terminated_ = true;

    e.FPhase = 3;
    // Groups of one member go first, so their member leaves with the other ungrouped records.
    for (size_t g = e.FGroups.size(); g-- > 0;) {
      if (e.FGroups[g]->Count() > 1) continue;
      for (TDImage* member : *e.FGroups[g]) member->FGroup = nullptr;
      e.FGroups.erase(e.FGroups.begin() + static_cast<std::ptrdiff_t>(g));
    }
    e.RemoveImagesIf([](const TDImage& image) { return image.FGroup == nullptr; });
    if (!visual) FillPixelSizes(e, s.Method.FindMode == 1);
  }

  // 19.
  e.FPhase = 3;
  if (Aborted()) LogLine("Aborted by user");
  finish();
}

}  // namespace sorvelin
