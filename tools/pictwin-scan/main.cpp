// Headless scanner. The scan engine it drives arrives with the visual-scan work; until then it
// only answers --help.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: pictwin-scan [options] FOLDER...");
    return 0;
  }
  std::fputs("pictwin-scan: scanning is not available in this build yet\n", stderr);
  return 2;
}
