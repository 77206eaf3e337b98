// The project file reader. The first byte picks the input's form: odd, the bytes are the file as
// it lies on disk; even, they are the XML document, which is scrambled into a file first (the
// mutations of scrambled bytes seldom make a well-formed document). A project that reads is then
// put into an engine, as opening it in the window does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/project.h"
#include "engine/dvezere.h"
#include "fuzz_support.h"

using namespace sorvelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) bytes = EncodeProjectFile(bytes);
  const std::string path = fuzz::WriteWorkFile(
      "project.kvelt", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  TProjectContent content;
  std::string error;
  if (!ReadProjectFile(path, content, error)) return 0;
  TDVezere engine;
  ApplyProjectContent(std::move(content), engine);
  return 0;
}
