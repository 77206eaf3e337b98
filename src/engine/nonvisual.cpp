#include "engine/nonvisual.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/file_times.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "config/settings.h"
#include "engine/content_hash.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/exif.h"
#include "engine/imaging/decoder.h"

namespace sorvelin {

namespace {

// What every non-visual method sets like the visual one: the self-scan mark, the root folder and
// the pixel size where the format gives it from its header.
void FillCommonFields(const TNonVisualContext& context, TDImage& image) {
  const std::string path = image.FullName();
  image.FCheckState = context.engine->InFlaggedFolder(image.FFolder, 1) ? 1 : 0;
  image.FRootIndex = context.engine->RootIndexOf(path);
  if (const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path)) {
    const imaging::DecodeResult info = decoder->ReadInfo(path);
    if (info.status == imaging::DecodeStatus::Ok) {
      image.FWidth = info.full_width;
      image.FHeight = info.full_height;
    }
  }
}

bool PreprocessBySize(const TNonVisualContext& context, TDImage& image) {
  const auto list = context.engine->FSizeIndex.find(std::to_string(image.FFileSize));
  // A size no other file shares cannot pair: the file is never read.
  if (list == context.engine->FSizeIndex.end() || list->second.size() < 2) return false;
  LogLine("Processing file: " + image.FullName());
  // Chunk 0 doubles as the readability check of both methods.
  if (!ChunkHash(image, *context.buffers, 0)) return false;
  FillCommonFields(context, image);
  return true;
}

// Methods 3 and 4: the capture time or the chosen tag's text; a file without EXIF leaves.
bool PreprocessByExif(const TNonVisualContext& context, TDImage& image) {
  FillCommonFields(context, image);
  // One reader per scan thread, reset by every read like the platform's parameter reader.
  static thread_local TExifParams params;
  if (!params.ReadFile(image.FullName()) || !params.HasExif()) return false;
  if (context.settings->FindMode == 3) {
    TDateTime taken;
    if (ParseExifDateTime(params.DateTimeOriginalText(), taken)) {
      // No time-zone conversion: the camera's clock is taken as it reads.
      image.FModified = DateTimeToFileTime(taken);
    }
    return true;
  }
  const std::string text = FormatExifTag(params, context.settings->EXIFTagIndex);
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
void JoinAsEqual(TDVezere& engine, TDImage& a, TDImage& b) {
  a.FSimilarity = 1.0f;
  b.FSimilarity = 1.0f;
  engine.AddMatch(1.0f, &a, &b, true);
}

}  // namespace

bool PreprocessNonVisual(const TNonVisualContext& context, TDImage& image) {
  switch (context.settings->FindMode) {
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
  const TSettings& s = *context.settings;
  switch (s.FindMode) {
    case 1: {
      const auto list = engine.FSizeIndex.find(std::to_string(a.FFileSize));
      const bool only_pair = list != engine.FSizeIndex.end() && list->second.size() == 2;
      if (only_pair ? SameBytes(a, b, *context.buffers) : IsIdentical(a, b, *context.buffers))
        engine.AddMatch(1.0f, &a, &b, true);
      break;
    }
    case 2:
      if (a.FFileSize == b.FFileSize) JoinAsEqual(engine, a, b);
      break;
    case 3:
      if (a.FModified != 0 && b.FModified != 0 &&
          SecondsApart(a.FModified, b.FModified) <= static_cast<int64_t>(s.Duration))
        JoinAsEqual(engine, a, b);
      break;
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
