/*
 * Builds and keeps the engine's result set: clearing inputs and results, recording matches into
 * groups, keeping the file-size index in step with FImages, sorting groups for the grid and
 * summing totals. AddMatch is the only code here that builds groups, and it runs under FLock. A
 * record's FGroup is always set when it is the a of a match, but as the b it is set only with
 * exclusive, so a non-exclusive b can still be taken into other groups by later matches. Groups
 * and FSizeIndex hold raw pointers into FImages, so records are removed only through
 * RemoveImagesIf, before any group exists.
 */
#include "engine/dvezere.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/paths.h"
#include "app/text_utils.h"

namespace sorvelin {

// Compares the PathKey forms rather than the raw strings, so a std::set ordered by this holds one
// entry for spellings PathKey maps to the same key.
bool PathLess::operator()(const std::string& a, const std::string& b) const {
  return PathKey(a) < PathKey(b);
}

void TDVezere::ClearResults() {
  // Groups and the size index point into FImages' records; all three are emptied together, so no
  // pointer to a freed record is left.
  FGroups.clear();
  FImages.clear();
  FSizeIndex.clear();
  FDecodeCount = 0;
  // Only the error lists, repairs, collapsed paths and cache-write counters are taken under
  // FErrorLock; the fields above are cleared without it.
  std::lock_guard<std::mutex> guard(FErrorLock);
  FCorruptImages.clear();
  FAccessDenied.clear();
  FCorruptRecords.clear();
  FCacheRepairs.clear();
  FCollapsed.clear();
  FCacheWriteFailures = 0;
  FCacheWriteError.clear();
}

// Empty when no store failed; otherwise, with 3 failures, the text reads "could not store 3
// signatures (" followed by FCacheWriteError, and 1 failure takes the singular noun.
std::string TDVezere::CacheWriteFailureText() const {
  if (FCacheWriteFailures <= 0) return {};
  return "The signature cache could not store " + std::to_string(FCacheWriteFailures) +
         (FCacheWriteFailures == 1 ? " signature" : " signatures") + " (" + FCacheWriteError +
         "); those images are decoded again next time.";
}

// Also resets the inputs (folders, samples, catalog files, FLightroomScan, method); FSampleSearch,
// FPSwitch, FSortDescending and the command-line fields keep their values.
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
    // An empty group takes m as its founder, so founder == m and the founder check is skipped.
    const TDImage* founder = g->Count() > 0 ? (*g)[0] : m;
    float similarity = s;
    // When x came in through a member other than the founder, founder_match decides entry and may
    // overwrite similarity with x's similarity to the founder; a refusal leaves x outside this
    // group.
    if (founder != m && founder_match && !founder_match(*founder, *x, similarity)) return;
    x->FSimilarity = similarity;
    g->Add(x);
    if (set_group) x->FGroup = g;
  };
  // b already grouped: a joins b's group and always links to it; b's own similarity is left as it
  // was.
  if (b->FGroup) {
    if (!a->FGroup) join(a, b, b->FGroup, true);
    // Both grouped: groups are never merged.
    return;
  }
  // Only a grouped: b joins a's group, but keeps a link to it only when exclusive.
  if (a->FGroup) {
    join(b, a, a->FGroup, exclusive);
    return;
  }
  // Neither grouped: a founds a new group with similarity 1.0 and b carries s, e.g. 0.97; a always
  // links to the group, b only when exclusive.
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
  // The key is the size's decimal text, so a 2048-byte record lands in the list under "2048" and
  // only records of equal size share a list.
  FSizeIndex[std::to_string(image->FFileSize)].push_back(image);
}

void TDVezere::TakeOutOfSizeIndex(TDImage* image) {
  // A size with no list is ignored, and a list emptied by the erase stays in the map.
  auto it = FSizeIndex.find(std::to_string(image->FFileSize));
  if (it == FSizeIndex.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), image), list.end());
}

void TDVezere::RemoveImage(TDImage* image) {
  // Goes through RemoveImagesIf by address, so the size index, FImages and FFileCount change
  // together as in a batch removal.
  RemoveImagesIf([image](const TDImage& candidate) { return &candidate == image; });
}

namespace {

// Sorts the members of every group by a key made once per record (not in every comparison),
// then the groups by their first members' keys; empty groups go first. Every key is totally
// ordered; where the grid shows values as equal (similarities less than 0.01 apart, times within
// one millisecond) their order is free.
template <class KeyOf>
void SortGroupsByKey(std::vector<std::unique_ptr<TDGroup>>& groups, bool descending, KeyOf key_of) {
  using Key = decltype(key_of(std::declval<const TDImage&>()));
  // descending swaps the arguments and stays a strict weak order, so stable_sort keeps equal keys
  // in input order in both directions.
  auto less = [descending](const Key& a, const Key& b) { return descending ? b < a : a < b; };
  std::vector<std::pair<Key, TDImage*>> members;
  // The first member's key of each non-empty group, with the group's position.
  std::vector<std::pair<Key, size_t>> firsts;
  firsts.reserve(groups.size());
  std::vector<std::unique_ptr<TDGroup>> sorted;
  sorted.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    auto& items = groups[g]->FItems;
    // Empty groups are moved first, in their original order.
    if (items.empty()) {
      sorted.push_back(std::move(groups[g]));
      continue;
    }
    members.clear();
    for (TDImage* image : items) members.emplace_back(key_of(*image), image);
    std::stable_sort(members.begin(), members.end(),
                     [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (size_t i = 0; i < members.size(); ++i) items[i] = members[i].second;
    // After the member sort the front holds the group's extreme key, e.g. descending sizes 500,
    // 900, 200 give 900; it is moved out because members is cleared for the next group.
    firsts.emplace_back(std::move(members.front().first), g);
  }
  std::stable_sort(firsts.begin(), firsts.end(),
                   [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
  // Each non-empty group is moved exactly once, by its recorded position.
  for (auto& first : firsts) sorted.push_back(std::move(groups[first.second]));
  groups = std::move(sorted);
}

// File times count 100-nanosecond ticks.
constexpr TFileTime kTicksPerMillisecond = 10000;

}  // namespace

void TDVezere::SortGroups(int mode, bool descending) {
  // The direction is kept even for an unknown mode, which leaves FGroups untouched.
  FSortDescending = descending;
  switch (mode) {
    case smFileName:
      SortGroupsByKey(FGroups, descending,
                      [](const TDImage& image) { return LowerCaseText(image.FName); });
      break;
    case smFolder: {
      // Records of one folder share its lower-cased text.
      std::unordered_map<std::string_view, std::string> lowered;
      SortGroupsByKey(FGroups, descending, [&lowered](const TDImage& image) {
        auto it = lowered.find(image.FFolder);
        if (it == lowered.end())
          it = lowered.emplace(image.FFolder, LowerCaseText(image.FFolder)).first;
        return std::string_view(it->second);
      });
      break;
    }
    case smDimensions:
      SortGroupsByKey(FGroups, descending,
                      [](const TDImage& image) { return int64_t{image.FWidth} * image.FHeight; });
      break;
    case smFileSize:
      SortGroupsByKey(FGroups, descending, [](const TDImage& image) { return image.FFileSize; });
      break;
    case smDateTime:
      SortGroupsByKey(FGroups, descending,
                      [](const TDImage& image) { return image.FModified / kTicksPerMillisecond; });
      break;
    case smSimilarity:
      SortGroupsByKey(FGroups, descending, [](const TDImage& image) {
        // A similarity of 0 sorts as 1.0, the value AddMatch gives a group's founder.
        return image.FSimilarity == 0 ? 1.0f : image.FSimilarity;
      });
      break;
    case smGroup:
      std::stable_sort(
          FGroups.begin(), FGroups.end(),
          [descending](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
            return descending ? a->FNumber > b->FNumber : a->FNumber < b->FNumber;
          });
      break;
    default:
      break;
  }
}

// Sums over group members, so a record in two groups is counted twice; any non-zero FCheckState
// counts as checked.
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
  // Looks at every record, grouped or not, and counts only state 2.
  return std::any_of(FImages.begin(), FImages.end(),
                     [](const auto& image) { return image->FCheckState == 2; });
}

int32_t TDVezere::DuplicateCount() const {
  int32_t n = 0;
  for (const auto& group : FGroups) n += static_cast<int32_t>(group->Count());
  return n;
}

bool TDVezere::InFlaggedFolder(const std::string& folder, int bit) const {
  // bit is a shift count from 0 to 31, e.g. 1 gives mask 2, the value of kFolderSelfScanDisabled.
  const uint32_t mask = 1u << bit;
  return std::any_of(FFolders.begin(), FFolders.end(), [&](const TFolderEntry& entry) {
    return (entry.Flags & mask) != 0 && PathStartsWith(folder, entry.Path);
  });
}

int32_t TDVezere::RootIndexOf(const std::string& path) const {
  // Keeps the slash, so "/a/b/c.jpg" gives "/a/b/" and matches entries that end with the
  // delimiter; a path without '/' gives an empty folder. The first match wins, so with nested
  // roots FFolders' order decides.
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (size_t i = 0; i < FFolders.size(); ++i)
    if (PathStartsWith(folder, FFolders[i].Path)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace sorvelin
