// The list file of the command-line search (-src_list, -target_list).
#include <cstddef>
#include <cstdint>

#include "engine/batch_search.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = sorvelin::fuzz::WriteWorkFile("list.txt", data, size);
  sorvelin::ReadImageList(path);
  return 0;
}
