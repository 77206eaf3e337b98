// The command-line search over list files of real images: groups, result lines and the cache that
// makes a second run decode nothing.
#include "engine/batch_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/engine_options.h"
#include "config/settings.h"
#include "engine/codec_probe.h"
#include "pictwin/batch_road.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

using test::Convert;

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallEmbeddedCodecProbe();
    settings_.Similarity = 90;
    ASSERT_TRUE(Convert("-seed 7 -size 120x80 plasma:fractal " + a_));
    ASSERT_TRUE(Convert(a_ + " \"" + a2_ + "\""));
    ASSERT_TRUE(Convert("-seed 3 -size 120x80 plasma:fractal " + c_));
  }
  std::string List(const std::string& name, const std::string& bytes) {
    return dir_.write(name, bytes);
  }
  // Runs the search; returns the result file and sets decoded to the number of loading tasks.
  std::string Run(const std::string& sources, const std::string& targets, int* decoded = nullptr) {
    TDVezere engine;
    engine.FSourceListFile = sources;
    engine.FTargetListFile = targets;
    engine.FOutputFile = dir_.file("out.txt");
    fs::remove(engine.FOutputFile);
    BatchSearch(engine, settings_, dir_.file("db/cache.db"));
    if (decoded) *decoded = engine.FProcessed.load();
    return ReadAll(engine.FOutputFile);
  }

  test::TempDir dir_{"batch"};
  TSettings settings_;
  std::string a_ = dir_.file("a.jpg"), a2_ = dir_.file("a copy.png"), c_ = dir_.file("c.jpg");
};

TEST_F(Batch, IdenticalSourcesWithoutTargetsMakeOneGroupAndTheCacheServesTheSecondRun) {
  const std::string sources = List("src.txt", a_ + "\n" + a2_ + "\n" + c_ + "\n");
  int decoded = -1;
  const std::string first = Run(sources, "", &decoded);
  EXPECT_EQ(decoded, 3);  // served records count too; all three were loaded
  EXPECT_EQ(first, "* DUPLICATES OF SOURCE IMAGE * : " + a_ +
                       "\r\n*** DUPLICATE 1 (SIMILARITY 100.0) *** : " + a2_ + "\r\n");
  EXPECT_TRUE(fs::exists(dir_.file("db/cache_1.idx")));
  EXPECT_EQ(fs::file_size(dir_.file("db/cache_1.dat")), 4u + 3u * 5u * 568u);
  // Files that no longer decode but keep their size and time: served from the cache, they give
  // the same result, which they could not if any were decoded.
  for (const std::string& p : {a_, a2_, c_}) {
    const auto time = fs::last_write_time(p);
    const auto size = fs::file_size(p);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
    fs::last_write_time(p, time);
  }
  EXPECT_EQ(Run(sources, ""), first);
  EXPECT_EQ(fs::file_size(dir_.file("db/cache_1.dat")), 4u + 3u * 5u * 568u);
}

TEST_F(Batch, TargetUnderTwoSourcesIsListedUnderEach) {
  const std::string b = dir_.file("b.png");
  ASSERT_TRUE(Convert(a_ + " " + b));
  const std::string sources = List("src.txt", a_ + "\r\n\r\n\"" + a2_ + "\"\r\n" + c_ + "\r\n");
  const std::string targets = List("dst.txt", b + "\n" + dir_.file("missing.jpg") + "\n");
  const std::string out = Run(sources, targets);
  // Which source's group comes first depends on the order the comparison tasks end.
  const std::string under_a = "* DUPLICATES OF SOURCE IMAGE * : " + a_ +
                              "\r\n*** DUPLICATE 1 (SIMILARITY 100.0) *** : " + b + "\r\n";
  const std::string under_a2 = "* DUPLICATES OF SOURCE IMAGE * : " + a2_ +
                               "\r\n*** DUPLICATE 1 (SIMILARITY 100.0) *** : " + b + "\r\n";
  EXPECT_TRUE(out == under_a + under_a2 || out == under_a2 + under_a) << out;
  // Targets that name only missing files: nothing compared, the file written empty.
  EXPECT_EQ(Run(sources, List("none.txt", dir_.file("missing.jpg") + "\n")), "");
}

// A list naming one file several times (spelled otherwise, through a link) holds it once: no file
// is its own duplicate.
TEST_F(Batch, OneFileNamedThriceIsLoadedOnce) {
  fs::create_directory_symlink(dir_.path(), dir_.file("link"));
  std::vector<std::string> lines = {c_, dir_.file("./missing.jpg"), dir_.file("link/c.jpg"),
                                    dir_.file("./c.jpg"), a_};
  TDVezere engine;
  TImageList records;
  LoadImageList(engine, BatchOptionsFrom(settings_), nullptr, lines, records);
  EXPECT_EQ(lines, (std::vector<std::string>{c_, a_}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->FullName(), c_);
  EXPECT_EQ(engine.FCollapsed,
            (std::vector<std::string>{dir_.file("link/c.jpg") + ": same as " + c_,
                                      dir_.file("./c.jpg") + ": same as " + c_}));

  // End to end: the sources are one file twice, and nothing is reported.
  EXPECT_EQ(Run(List("src.txt", c_ + "\n" + dir_.file("link/c.jpg") + "\n"), ""), "");
}

}  // namespace
}  // namespace sorvelin
