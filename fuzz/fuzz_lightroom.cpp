// The Lightroom catalog reader: the input is the catalog file (an SQLite database).
#include <cstddef>
#include <cstdint>

#include "config/lightroom.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = sorvelin::fuzz::WriteWorkFile("catalog.lrcat", data, size);
  sorvelin::TCatalogFileList list;
  std::string error;
  sorvelin::ReadCatalogFiles(path, list, error);
  return 0;
}
