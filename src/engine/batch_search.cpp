#include "engine/batch_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "app/known_folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/system_info.h"
#include "app/text_utils.h"
#include "engine/batch_result.h"
#include "engine/comparer.h"
#include "engine/loader.h"
#include "engine/scan_flags.h"
#include "engine/signature.h"
#include "engine/signature_cache.h"
#include "engine/thread_pool.h"

namespace sorvelin {

namespace {

struct FileIdHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& id) const {
    return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
  }
};

std::string DecodeText(const std::string& bytes) {
  auto utf16 = [&](bool big_endian) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
      text.push_back(static_cast<char16_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
    }
    // A name that is not UTF-8 comes as lone surrogates from a program that keeps such bytes.
    return Utf16ToPath(text);
  };
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return utf16(false);
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return utf16(true);
  return bytes;
}

std::string Unquoted(const std::string& line) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return line;
  std::string out;
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    out += line[i];
    if (line[i] == '"' && line[i + 1] == '"' && i + 2 < line.size()) ++i;
  }
  return out;
}

}  // namespace

std::vector<std::string> ReadImageList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text =
      DecodeText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (!ec && !cwd.empty()) cwd += kPathDelimiter;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      const std::string name = Unquoted(line);
      lines.push_back(
          AbsolutePathText(name.empty() || name.front() == kPathDelimiter ? name : cwd + name));
    }
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

void LoadImageList(TDVezere& engine, const TBatchOptions& options, ISignatureCache* cache,
                   std::vector<std::string>& lines, TImageList& target) {
  const int s = options.Load.SampleSize;
  const uint16_t enabled = options.Load.Variants;
  const TLoadContext context = TLoadContext::From(options.Load, &engine, cache);
  if (cache)
    for (std::string& line : cache->TakeRepairs()) engine.FCacheRepairs.push_back(std::move(line));
  // The lines that give a record, gathered in one pass: erasing each dropped line on its own
  // moves every later line and is quadratic in a long list.
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  // The first line of each file: a later line naming the same file (another spelling, a link)
  // would pair the file with itself.
  std::unordered_map<std::pair<uint64_t, uint64_t>, size_t, FileIdHash> first;
  {
    TThreadPool pool(2 * LogicalProcessorCount(), options.Priority);
    for (size_t k = 0; k < lines.size(); ++k) {
      try {
        auto image = TDImage::Create(lines[k], 0, 0, s);
        if (image->FFileSize <= 0) continue;
        const std::pair<uint64_t, uint64_t> id{image->FDevice, image->FInode};
        if (id.second != 0) {
          if (const auto at = first.find(id); at != first.end()) {
            std::string note = lines[k] + ": same as " + kept[at->second];
            LogLine("File " + note);
            engine.FCollapsed.push_back(std::move(note));
            continue;
          }
        }
        uint16_t missing = enabled;
        if (cache) missing = ServeFromCache(*cache, engine, *image, s, enabled);
        std::unique_ptr<TResampler> resampler;
        if (missing != 0) {
          resampler = std::make_unique<TResampler>(image.get(), s, missing, context);
          if (!resampler->FImage) resampler.reset();
        }
        // Listed before its task runs: the record must outlive the task whatever happens next.
        {
          std::lock_guard<std::mutex> guard(engine.FErrorLock);
          target.push_back(std::move(image));
        }
        if (id.second != 0) first.emplace(id, kept.size());
        kept.push_back(std::move(lines[k]));
        if (resampler) {
          ++engine.FDecodeCount;
          pool.Submit(MakeLoadImageTask(std::move(resampler)));
        }
      } catch (const std::exception& error) {
        LogLine(std::string("*** Error: ") + error.what());
      }
    }
  }  // waits for every loading task
  lines = std::move(kept);
  std::unordered_set<const TDImage*> corrupt;
  {
    std::lock_guard<std::mutex> guard(engine.FErrorLock);
    corrupt.insert(engine.FCorruptRecords.begin(), engine.FCorruptRecords.end());
    engine.FCorruptRecords.clear();
  }
  if (!corrupt.empty())
    target.erase(std::remove_if(target.begin(), target.end(),
                                [&](const auto& image) { return corrupt.count(image.get()) != 0; }),
                 target.end());
}

std::vector<std::string> SearchImageLists(TDVezere& engine, const TBatchOptions& batch,
                                          TImageList& sources, bool with_targets) {
  const TCompareOptions& options = batch.Compare;
  // One packed table: the targets' rows first (the candidates of a task), then the sources'.
  const bool against_targets = with_targets && !engine.FImages.empty();
  std::vector<const TDImage*> rows;
  const TImageList& candidates = against_targets ? engine.FImages : sources;
  for (const auto& image : candidates) rows.push_back(image.get());
  if (against_targets)
    for (const auto& image : sources) rows.push_back(image.get());
  TCompareTable table(rows, options);
  // Sources against targets: the index holds the targets only.
  table.BuildIndex(candidates.size());
  const int workers = 2 * LogicalProcessorCount();
  TMatchWindow window(engine, table, options, kWindowRowsPerWorker * static_cast<size_t>(workers));
  {
    TThreadPool pool(workers, batch.Priority);
    TCompareSubmitter submitter(pool, window, CompareBlockSize(table));
    for (size_t i = 0; i < sources.size(); ++i) {
      TDImage* a = sources[i].get();
      if (a->FWidth == 0 || a->FHeight == 0) continue;
      if (against_targets) {
        const auto row = static_cast<int32_t>(candidates.size() + i);
        submitter.Add(std::make_unique<TComparer>(a, -1, &engine.FImages, false, &engine, options,
                                                  &table, &window, submitter.Order(), row));
      } else if (!with_targets) {
        const auto row = static_cast<int32_t>(i);
        submitter.Add(std::make_unique<TComparer>(a, row, &sources, true, &engine, options, &table,
                                                  &window, submitter.Order(), row));
      }
    }
    submitter.Flush();
  }  // waits for every comparison task
  window.Close();

  // A target under several sources holds only its last join's similarity; every line shows the
  // similarity to its own group's source instead.
  std::map<std::pair<const TDGroup*, const TDImage*>, float> similarity;
  for (const auto& group : engine.FGroups) {
    if (group->Count() == 0) continue;
    const TDImage* source = (*group)[0];
    for (size_t m = 1; m < group->Count(); ++m) {
      const TDImage* member = (*group)[m];
      float value = 0;
      if (!MatchVariants(*source, *member, options, value)) value = member->FSimilarity;
      similarity[{group.get(), member}] = value;
    }
  }
  // The engine owns every record from here, so its groups stay valid after the search.
  for (auto& source : sources) engine.FImages.push_back(std::move(source));

  return BatchResultLines(engine.FGroups, [&](const TDGroup& group, const TDImage& member) {
    const auto it = similarity.find({&group, &member});
    return it == similarity.end() ? member.FSimilarity : it->second;
  });
}

}  // namespace sorvelin
