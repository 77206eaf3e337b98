#include "report.h"

#include <mutex>

#include "app/app_info.h"
#include "engine/batch_result.h"
#include "engine/dvezere.h"
#include "json_writer.h"
#include "options.h"

namespace sorvelin::scan {

std::string TextReport(const TDVezere& engine, std::string_view line_end) {
  return JoinResultLines(BatchResultLines(engine.FGroups), line_end);
}

std::string JsonReport(TDVezere& engine, const ReportInfo& info) {
  std::string out;
  JsonWriter json(out);
  auto string_list = [&](const char* key, const std::vector<std::string>& list) {
    json.Key(key);
    json.BeginArray();
    for (const auto& item : list) json.String(item);
    json.EndArray();
  };

  json.BeginObject();
  json.Key("version");
  json.String(GetAppVersion());
  json.Key("method");
  json.String(MethodName(info.method));
  json.Key("similarity");
  json.Number(info.similarity);
  json.Key("aborted");
  json.Bool(info.outcome.aborted);
  string_list("folders", info.folders);

  json.Key("groups");
  json.BeginArray();
  for (const auto& group : engine.FGroups) {
    json.BeginObject();
    json.Key("number");
    json.Int(group->FNumber);
    json.Key("members");
    json.BeginArray();
    for (const TDImage* image : *group) {
      json.BeginObject();
      json.Key("path");
      json.String(image->FullName());
      json.Key("size");
      json.Int(image->FFileSize);
      json.Key("width");
      json.Int(image->FWidth);
      json.Key("height");
      json.Int(image->FHeight);
      json.Key("similarity");
      json.Number(image->FSimilarity * 100.0f);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();

  {
    std::lock_guard<std::mutex> guard(engine.FErrorLock);
    string_list("corrupt", engine.FCorruptImages);
    string_list("access_denied", engine.FAccessDenied);
  }

  json.Key("counts");
  json.BeginObject();
  json.Key("files");
  json.Int(info.outcome.files);
  json.Key("groups");
  json.Int(static_cast<int64_t>(engine.FGroups.size()));
  json.Key("duplicates");
  json.Int(engine.DuplicateCount());
  json.Key("decoded");
  json.Int(engine.FDecodeCount.load());
  json.EndObject();

  const ScanTimings& t = info.outcome.timings;
  json.Key("timings");
  json.BeginObject();
  json.Key("list_ms");
  json.Int(t.list_ms);
  json.Key("preprocess_ms");
  json.Int(t.preprocess_ms);
  json.Key("compare_ms");
  json.Int(t.compare_ms);
  json.Key("total_ms");
  json.Int(t.total_ms);
  json.EndObject();
  json.EndObject();
  return out;
}

}  // namespace sorvelin::scan
