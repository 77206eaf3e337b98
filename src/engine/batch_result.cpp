#include "engine/batch_result.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sorvelin {

float JoinSimilarity(const TDGroup&, const TDImage& member) {
  return member.FSimilarity;
}

std::string SimilarityPercentText(float similarity) {
  double percent = static_cast<double>(similarity) * 100.0;
  // NaN and -0.0 fail this test too.
  if (!(percent > 0.0)) percent = 0.0;
  percent = std::min(percent, 100.0);
  char text[16];
  // to_chars ignores the locale, so the decimal separator is always a point.
  auto result = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::vector<std::string> BatchResultLines(const TDGroupList& groups,
                                          const TMemberSimilarity& similarity) {
  std::vector<std::string> lines;
  for (const auto& group : groups) {
    if (group->Count() == 0) continue;
    lines.push_back("* DUPLICATES OF SOURCE IMAGE * : " + (*group)[0]->FullName());
    for (size_t k = 1; k < group->Count(); ++k) {
      const TDImage& member = *(*group)[k];
      lines.push_back("*** DUPLICATE " + std::to_string(k) + " (SIMILARITY " +
                      SimilarityPercentText(similarity(*group, member)) +
                      ") *** : " + member.FullName());
    }
  }
  return lines;
}

std::string JoinResultLines(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += line_end;
  }
  return text;
}

bool WriteResultFile(const std::string& path, std::string_view text, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && !closed) saved = errno;
  if (!written || !closed) {
    error = path + ": " + std::strerror(saved);
    return false;
  }
  return true;
}

}  // namespace sorvelin
