#include "engine/nonvisual.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/file_times.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "engine/content_hash.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/exif.h"
#include "engine/imaging/decoder.h"

namespace sorvelin {

namespace {

// What every non-visual method sets like the visual one: the self-scan mark and the root folder.
void FillCommonFields(const TNonVisualContext& context, TDImage& image) {
  image.FCheckState = context.engine->InFlaggedFolder(image.FFolder, 1) ? 1 : 0;
  image.FRootIndex = context.engine->RootIndexOf(image.FullName());
}

// Sorts every record of the image's size by content, the first time one of them comes.
void SortSizeOf(TContentClasses& classes, const std::vector<TDImage*>& same_size,
                const TDImage& image) {
  if (!classes.sorted_sizes.insert(image.FFileSize).second) return;
  const TContentSorter::TSorted sorted = classes.sorter.Sort(same_size);
  for (size_t i : sorted.unreadable) classes.unreadable.insert(same_size[i]);
  for (const auto& set : sorted.sets) {
    for (size_t i : set) classes.number[same_size[i]] = classes.next;
    ++classes.next;
  }
}

bool PreprocessBySize(const TNonVisualContext& context, TDImage& image) {
  const auto list = context.engine->FSizeIndex.find(std::to_string(image.FFileSize));
  const bool shared = list != context.engine->FSizeIndex.end() && list->second.size() >= 2;
  // A size no other file shares cannot pair: the file is never read. A sample stays, to be
  // reported on its own when nothing matches it.
  if (!shared && !image.FIsSample) return false;
  if (LogEnabled) LogLine("Processing file: " + image.FullName());
  if (context.method.FindMode == 1 && context.classes) {
    if (shared)
      SortSizeOf(*context.classes, list->second, image);
    else
      SortSizeOf(*context.classes, {&image}, image);  // reads its first block: readable?
    if (context.classes->unreadable.count(&image)) return false;
  } else if (!ChunkHash(image, *context.buffers, 0)) {
    return false;  // chunk 0 doubles as the readability check
  }
  FillCommonFields(context, image);
  return true;
}

// Methods 3 and 4: the capture time or the chosen tag's text; a file without EXIF leaves.
bool PreprocessByExif(const TNonVisualContext& context, TDImage& image) {
  FillCommonFields(context, image);
  // One reader per scan thread, reset by every read like the platform's parameter reader.
  static thread_local TExifParams params;
  if (!params.ReadFile(image.FullName()) || !params.HasExif()) return false;
  if (context.method.FindMode == 3) {
    TDateTime taken;
    if (ParseExifDateTime(params.DateTimeOriginalText(), taken)) {
      // No time-zone conversion: the camera's clock is taken as it reads.
      image.FModified = DateTimeToFileTime(taken);
    }
    return true;
  }
  const std::string text = FormatExifTag(params, context.method.EXIFTagIndex);
  if (text.empty()) return false;  // values are trimmed already
  image.FTagValue = text;
  return true;
}

// Whole seconds between two file times, each taken as local time.
int64_t SecondsApart(TFileTime a, TFileTime b) {
  // A capture time went through a day-count double and may sit a tick below its whole second;
  // to the nearest millisecond first, so 10:00:03 is not read as 10:00:02.999.
  a = (a + 5000) / 10000 * 10000;
  b = (b + 5000) / 10000 * 10000;
  const int64_t ms_a = std::llround(LinearDays(FileTimeToDateTime(a)) * 86400000.0);
  const int64_t ms_b = std::llround(LinearDays(FileTimeToDateTime(b)) * 86400000.0);
  return std::llabs(ms_a - ms_b) / 1000;
}

// Methods 2 and 3 join on the scan thread alone; their similarity is always 1.
void JoinAsEqual(TDVezere& engine, TDImage& a, TDImage& b,
                 const TDVezere::TFounderMatch& founder_match = nullptr) {
  a.FSimilarity = 1.0f;
  b.FSimilarity = 1.0f;
  engine.AddMatch(1.0f, &a, &b, true, founder_match);
}

}  // namespace

void FillPixelSize(TDImage& image) {
  const std::string path = image.FullName();
  if (const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path)) {
    const imaging::DecodeResult info = decoder->ReadInfo(path);
    if (info.status == imaging::DecodeStatus::Ok) {
      image.FWidth = info.full_width;
      image.FHeight = info.full_height;
    }
  }
}

bool PreprocessNonVisual(const TNonVisualContext& context, TDImage& image) {
  switch (context.method.FindMode) {
    case 1:
    case 2:
      return PreprocessBySize(context, image);
    case 3:
    case 4:
      return PreprocessByExif(context, image);
    default:
      return false;
  }
}

void CompareNonVisual(const TNonVisualContext& context, TDImage& a, TDImage& b) {
  if (a.FGroup && a.FGroup == b.FGroup) return;  // already together
  if (SameFile(a, b)) return;                    // one file listed twice is no duplicate
  TDVezere& engine = *context.engine;
  const TResultMethod& s = context.method;
  switch (s.FindMode) {
    case 1: {
      if (context.classes) {
        const auto na = context.classes->number.find(&a);
        const auto nb = context.classes->number.find(&b);
        if (na != context.classes->number.end() && nb != context.classes->number.end() &&
            na->second == nb->second)
          engine.AddMatch(1.0f, &a, &b, true);
        break;
      }
      const auto list = engine.FSizeIndex.find(std::to_string(a.FFileSize));
      const bool only_pair = list != engine.FSizeIndex.end() && list->second.size() == 2;
      if (only_pair ? SameBytes(a, b, *context.buffers) : IsIdentical(a, b, *context.buffers))
        engine.AddMatch(1.0f, &a, &b, true);
      break;
    }
    case 2:
      if (a.FFileSize == b.FFileSize) JoinAsEqual(engine, a, b);
      break;
    case 3: {
      // Times within the window are not an equivalence (10:00:00 ~ :01 ~ :03 with 2 seconds):
      // a record joins a group only when its time is within the window of the first member's.
      auto within = [&s](const TDImage& x, const TDImage& y, float& c) {
        c = 1.0f;
        return x.FModified != 0 && y.FModified != 0 &&
               SecondsApart(x.FModified, y.FModified) <= static_cast<int64_t>(s.Duration);
      };
      float c = 0;
      if (within(a, b, c)) JoinAsEqual(engine, a, b, within);
      break;
    }
    case 4: {
      // Similar texts are not an equivalence ("abc" ~ "abd" ~ "abe"): a record joins a group
      // only when its text is similar enough to the first member's.
      auto similar = [&s](const TDImage& x, const TDImage& y, float& c) {
        if (x.FTagValue.empty() || y.FTagValue.empty()) return false;
        const double value = s.Similarity == 100.0f ? (x.FTagValue == y.FTagValue ? 1.0 : 0.0)
                                                    : TextSimilarity(x.FTagValue, y.FTagValue);
        c = static_cast<float>(value);
        return value >= static_cast<double>(s.Similarity) / 100.0;
      };
      float c = 0;
      if (similar(a, b, c)) engine.AddMatch(c, &a, &b, true, similar);
      break;
    }
    default:
      break;
  }
}

}  // namespace sorvelin
