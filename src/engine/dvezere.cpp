#include "engine/dvezere.h"

#include <algorithm>

#include "app/paths.h"
#include "app/text_utils.h"

namespace sorvelin {

bool PathLess::operator()(const std::string& a, const std::string& b) const {
  return PathKey(a) < PathKey(b);
}

void TDVezere::ClearResults() {
  FGroups.clear();
  FImages.clear();
  FSizeIndex.clear();
  FDecodeCount = 0;
  std::lock_guard<std::mutex> guard(FErrorLock);
  FCorruptImages.clear();
  FAccessDenied.clear();
  FCorruptRecords.clear();
  FCacheRepairs.clear();
  FCollapsed.clear();
}

void TDVezere::Clear() {
  FFolders.clear();
  ClearResults();
  FSampleFiles.clear();
  FCatalogFiles.clear();
  FLightroomScan = false;
  FMethod = {};
}

void TDVezere::AddMatch(float s, TDImage* a, TDImage* b, bool exclusive,
                        const TFounderMatch& founder_match) {
  std::lock_guard<std::mutex> guard(FLock);
  // x joins group g, found matching member m with similarity s.
  auto join = [&](TDImage* x, const TDImage* m, TDGroup* g, bool set_group) {
    const TDImage* founder = g->Count() > 0 ? (*g)[0] : m;
    float similarity = s;
    if (founder != m && founder_match && !founder_match(*founder, *x, similarity)) return;
    x->FSimilarity = similarity;
    g->Add(x);
    if (set_group) x->FGroup = g;
  };
  if (b->FGroup) {
    if (!a->FGroup) join(a, b, b->FGroup, true);
    // Both grouped: groups are never merged.
    return;
  }
  if (a->FGroup) {
    join(b, a, a->FGroup, exclusive);
    return;
  }
  auto group = std::make_unique<TDGroup>();
  a->FSimilarity = 1.0f;
  b->FSimilarity = s;
  a->FGroup = group.get();
  if (exclusive) b->FGroup = group.get();
  group->Add(a);
  group->Add(b);
  AppendGroup(FGroups, std::move(group));
}

void TDVezere::AddToSizeIndex(TDImage* image) {
  FSizeIndex[std::to_string(image->FFileSize)].push_back(image);
}

void TDVezere::TakeOutOfSizeIndex(TDImage* image) {
  auto it = FSizeIndex.find(std::to_string(image->FFileSize));
  if (it == FSizeIndex.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), image), list.end());
}

void TDVezere::RemoveImage(TDImage* image) {
  RemoveImagesIf([image](const TDImage& candidate) { return &candidate == image; });
}

namespace {

// Ascending comparison of two records by a sort mode: negative, zero or positive. Every key is
// totally ordered, so the sorts below get a strict weak ordering; where the grid shows values as
// equal (similarities less than 0.01 apart, times within one millisecond) their order is free.
int CompareBy(int mode, const TDImage& a, const TDImage& b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  switch (mode) {
    case smFileName:
      return LowerCaseText(a.FName).compare(LowerCaseText(b.FName));
    case smFolder:
      return LowerCaseText(a.FFolder).compare(LowerCaseText(b.FFolder));
    case smDimensions:
      return sign(int64_t(a.FWidth) * a.FHeight, int64_t(b.FWidth) * b.FHeight);
    case smFileSize:
      return sign(a.FFileSize, b.FFileSize);
    case smDateTime:
      // Calendar fields down to the millisecond order like the time in whole milliseconds.
      return sign(a.FModified / 10000, b.FModified / 10000);
    case smSimilarity: {
      float sa = a.FSimilarity == 0 ? 1.0f : a.FSimilarity;
      float sb = b.FSimilarity == 0 ? 1.0f : b.FSimilarity;
      return sign(sa, sb);
    }
    default:
      return 0;
  }
}

}  // namespace

void TDVezere::SortGroups(int mode, bool descending) {
  FSortDescending = descending;
  auto less = [mode, descending](const TDImage* a, const TDImage* b) {
    int c = CompareBy(mode, *a, *b);
    return descending ? c > 0 : c < 0;
  };
  if (mode >= smFileName && mode <= smSimilarity) {
    for (auto& group : FGroups) std::sort(group->FItems.begin(), group->FItems.end(), less);
    // Groups order by their first members; empty groups go first.
    std::sort(FGroups.begin(), FGroups.end(),
              [&less](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
                if (a->FItems.empty() || b->FItems.empty())
                  return a->FItems.empty() && !b->FItems.empty();
                return less(a->FItems.front(), b->FItems.front());
              });
  } else if (mode == smGroup) {
    std::sort(FGroups.begin(), FGroups.end(),
              [descending](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
                return descending ? a->FNumber > b->FNumber : a->FNumber < b->FNumber;
              });
  }
}

TTotals TDVezere::GetTotals() const {
  TTotals t;
  for (const auto& group : FGroups) {
    t.MemberCount += static_cast<int32_t>(group->Count());
    for (const TDImage* image : *group) {
      t.TotalSize += image->FFileSize;
      if (image->FCheckState != 0) {
        ++t.CheckedCount;
        t.CheckedSize += image->FFileSize;
      }
    }
  }
  return t;
}

bool TDVezere::HasUserChecked() const {
  return std::any_of(FImages.begin(), FImages.end(),
                     [](const auto& image) { return image->FCheckState == 2; });
}

int32_t TDVezere::DuplicateCount() const {
  int32_t n = 0;
  for (const auto& group : FGroups) n += static_cast<int32_t>(group->Count());
  return n;
}

bool TDVezere::InFlaggedFolder(const std::string& folder, int bit) const {
  const uint32_t mask = 1u << bit;
  return std::any_of(FFolders.begin(), FFolders.end(), [&](const TFolderEntry& entry) {
    return (entry.Flags & mask) != 0 && PathStartsWith(folder, entry.Path);
  });
}

int32_t TDVezere::RootIndexOf(const std::string& path) const {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (size_t i = 0; i < FFolders.size(); ++i)
    if (PathStartsWith(folder, FFolders[i].Path)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace sorvelin
