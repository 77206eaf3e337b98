// sorvelin-imaging-helper FAMILY PATH MIN_WIDTH MIN_HEIGHT
// FAMILY: emf, dicom, jxr (the picture) or dicom-info, jxr-info (its size only). Decodes one file
// and writes the reply of engine/imaging/helper_protocol.h to standard output. It runs under tight
// limits: a crash here costs one file, never the program.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dicom_render.h"
#include "emf_render.h"
#include "engine/imaging/helper_protocol.h"
#include "jxr_render.h"

namespace {

void SetLimit(int resource, rlim_t value) {
  rlimit lim{value, value};
  setrlimit(resource, &lim);
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// In a sanitizer build, memory the libraries keep until exit would turn every clean run of this
// short-lived process into a failure; a leak check belongs to the program, not to the helper.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
  using namespace sorvelin::imaging;
  SetLimit(RLIMIT_CORE, 0);  // a crash on a damaged file leaves no core file behind
  SetLimit(RLIMIT_CPU, 30);  // the caller kills it sooner; this holds even if the caller is gone
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves terabytes of address space, so the cap only applies to normal builds.
  SetLimit(RLIMIT_AS, rlim_t{4} << 30);
#endif
  // The reply keeps the original standard output to itself: jxrlib prints what it does not
  // understand with printf, which must not land in the middle of the pixels.
  const int reply = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (reply < 0 || null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) return 1;
  if (argc != 5) return 2;
  const std::string family = argv[1];
  const int min_width = std::atoi(argv[3]);
  const int min_height = std::atoi(argv[4]);

  helper::Picture picture;
  try {
    if (family == "emf") {
      picture = helper::RenderEmf(argv[2], min_width, min_height);
    } else if (family == "dicom") {
      picture = helper::RenderDicom(argv[2]);
    } else if (family == "dicom-info") {
      picture = helper::ReadDicomSize(argv[2]);
    } else if (family == "jxr") {
      picture = helper::RenderJxr(argv[2], min_width, min_height);
    } else if (family == "jxr-info") {
      picture = helper::ReadJxrSize(argv[2]);
    } else {
      return 2;
    }
  } catch (...) {
    picture = helper::Picture{};  // a library's exception: the file is corrupt
  }

  HelperReplyHeader header{};
  std::memcpy(header.magic, kHelperMagic, sizeof header.magic);
  header.status = static_cast<int32_t>(picture.status);
  header.full_width = picture.full_width;
  header.full_height = picture.full_height;
  header.width = picture.width;
  header.height = picture.height;
  if (!WriteAll(reply, &header, sizeof header)) return 1;
  if (!picture.rgb.empty() && !WriteAll(reply, picture.rgb.data(), picture.rgb.size())) return 1;
  return 0;
}
