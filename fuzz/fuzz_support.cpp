/*
 * Gives the fuzz targets one private scratch folder per process, made on first use under TMPDIR or
 * /tmp and removed at exit by the static's destructor. WriteWorkFile drops an input's bytes there
 * under a fixed name, overwriting the last run's file. Any failure aborts, so the fuzzer stops on
 * a setup error rather than fuzzing nothing.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace sorvelin::fuzz {

namespace {
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvelin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& WorkFolder() {
  static Folder folder;
  return folder.path;
}

std::string WriteWorkFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = WorkFolder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  // An empty input still creates an empty file.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

void UseBuiltHelper() {
#ifdef SORVELIN_FUZZ_HELPER
  setenv("SORVELIN_IMAGING_HELPER", SORVELIN_FUZZ_HELPER, 1);
#endif
}

}  // namespace sorvelin::fuzz
