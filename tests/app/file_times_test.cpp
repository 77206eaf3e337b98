/*
 * Tests file sizes and times, and the conversions between Unix seconds, TFileTime ticks and
 * TDateTime. The sample constants show that a tick is 100 ns counted from 1601-01-01. Sizes count
 * links' targets, go past 4 GiB, and give 0 for folders, empty paths and missing files. A missing
 * path's time falls back to the local now, a broken link reports its own times, and a file behind
 * an unreadable folder gives zero. Table tests fix the conversions, the field-by-field comparison
 * and the local text form.
 */
#include "app/file_times.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>

#include "scoped_env.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

// 2020-01-02 03:04:05 UTC.
constexpr int64_t kUnixSample = 1577934245;
// (1577934245 + 11644473600) seconds × 10000000 ticks per second.
constexpr TFileTime kFileTimeSample = 132224078450000000ULL;

// A UTC calendar time as an exact file time.
TFileTime Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  // timegm reads the fields as UTC, so the result does not depend on TZ; milliseconds are passed
  // on as nanoseconds.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return UnixToFileTime(timegm(&tm), ms * 1000000LL);
}

void SetTimes(const std::string& path, int64_t access, int64_t write, long nsec) {
  const timespec times[2] = {{static_cast<time_t>(access), nsec},
                             {static_cast<time_t>(write), nsec}};
  // Flags 0 follow a link, and the same nanoseconds go to both the access and the write time.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST(FileSizeOf, SizesOfFilesFoldersAndMissingFiles) {
  test::TempDir dir;
  EXPECT_EQ(11u, FileSizeOf(dir.write("a.jpg", "hello world")));
  EXPECT_EQ(0u, FileSizeOf(dir.write("empty.jpg", "")));
  // A missing file, an empty path and a folder all report size 0 instead of failing.
  EXPECT_EQ(0u, FileSizeOf(dir.file("missing.jpg")));
  EXPECT_EQ(0u, FileSizeOf(""));
  EXPECT_EQ(0u, FileSizeOf(dir.path().string()));
  std::filesystem::create_symlink(dir.file("a.jpg"), dir.file("link.jpg"));
  EXPECT_EQ(11u, FileSizeOf(dir.file("link.jpg")));
}

TEST(FileSizeOf, FullSizeAbove4GiB) {
  test::TempDir dir;
  const std::string path = dir.write("big.tif", "");
  // 5 GiB + 7 does not fit in 32 bits, so a size cut to 32 bits would show up here.
  const uint64_t size = (uint64_t{5} << 30) + 7;
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size)));  // sparse: no disk space used
  EXPECT_EQ(size, FileSizeOf(path));
}

TEST(FileTimeOf, ReadsWriteAndAccessTimes) {
  test::TempDir dir;
  const std::string path = dir.write("a.png", "x");
  SetTimes(path, kUnixSample + 60, kUnixSample, 500000000);
  // The 500000000 ns become 5000000 ticks.
  EXPECT_EQ(kFileTimeSample + 5000000, FileTimeOf(path, ftLastWrite));
  // The access time is 60 s later, which is 600000000 ticks.
  EXPECT_EQ(kFileTimeSample + 60 * 10000000ULL + 5000000, FileTimeOf(path, ftLastAccess));
  // A link gives its target's times.
  std::filesystem::create_symlink(path, dir.file("link.png"));
  EXPECT_EQ(kFileTimeSample + 5000000, FileTimeOf(dir.file("link.png"), ftLastWrite));
}

TEST(FileTimeOf, CreationIsTheBirthTimeOrZero) {
  test::TempDir dir;
  // Taken a second early so that a birth time rounded down still passes.
  const TFileTime before = UnixToFileTime(time(nullptr) - 1, 0);
  const std::string path = dir.write("new.gif", "x");
  SetTimes(path, kUnixSample, kUnixSample, 0);  // birth time cannot be set back
  const TFileTime created = FileTimeOf(path, ftCreation);
  // Zero means the file system gave no birth time, and the test accepts that.
  if (created != 0) {
    EXPECT_GE(created, before);
    EXPECT_LT(created, UnixToFileTime(time(nullptr) + 3600, 0));
  }
}

TEST(FileTimeOf, MissingFileGivesNowAsLocalTime) {
  test::TempDir dir;
  dir.write("a.jpg", "not a folder");
  test::ScopedEnv tz("TZ", "EST5");
  const TFileTime expected = DateTimeToFileTime(NowDateTime());
  const TFileTime got = FileTimeOf(dir.file("missing.jpg"), ftLastWrite);
  // Local time (UTC-5) taken as if it were UTC: five hours before the real instant.
  EXPECT_GE(got, expected);
  EXPECT_LT(got, expected + 3600 * 10000000ULL);
  EXPECT_LT(got, UnixToFileTime(time(nullptr), 0));
  // A path under a missing folder, a path under a regular file, an over-long name and an empty
  // path all fall back to the same local now.
  EXPECT_GE(FileTimeOf(dir.file("no/such/folder/x.jpg"), ftCreation), expected);
  EXPECT_GE(FileTimeOf(dir.file("a.jpg/x.jpg"), ftCreation), expected);
  EXPECT_GE(FileTimeOf(dir.file(std::string(300, 'n')), ftLastAccess), expected);
  EXPECT_GE(FileTimeOf("", ftLastWrite), expected);
}

TEST(FileTimeOf, BrokenLinkGivesItsOwnTimes) {
  test::TempDir dir;
  const std::string link = dir.file("broken.jpg");
  std::filesystem::create_symlink(dir.file("gone.jpg"), link);
  const timespec times[2] = {{kUnixSample, 0}, {kUnixSample, 0}};
  // AT_SYMLINK_NOFOLLOW sets the link's own times, and these are what FileTimeOf reports when the
  // target is gone.
  ASSERT_EQ(0, utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW));
  EXPECT_EQ(kFileTimeSample, FileTimeOf(link, ftLastWrite));
}

TEST(FileTimeOf, FileBehindAClosedFolderGivesZero) {
  if (geteuid() == 0) GTEST_SKIP() << "root passes every permission check";
  test::TempDir dir;
  const std::string path = dir.write("closed/a.jpg", "x");
  // With the folder's mode at 0, looking up the file fails on permission rather than as missing,
  // and both the time and the size then come out as 0 instead of now.
  ASSERT_EQ(0, chmod(dir.file("closed").c_str(), 0));
  EXPECT_EQ(0u, FileTimeOf(path, ftLastWrite));
  EXPECT_EQ(0u, FileSizeOf(path));
}

TEST(UnixToFileTime, Table) {
  EXPECT_EQ(kFileTimeOfUnixEpoch, UnixToFileTime(0, 0));
  // 123456789 ns is 1234567 ticks; the last 89 ns are dropped.
  EXPECT_EQ(kFileTimeSample + 1234567, UnixToFileTime(kUnixSample, 123456789));
  // -11644473600 s is exactly 1601-01-01, tick 0, and anything earlier clamps to 0 instead of
  // wrapping.
  EXPECT_EQ(0u, UnixToFileTime(-11644473600LL, 0));
  EXPECT_EQ(0u, UnixToFileTime(-11644473601LL, 0));  // before 1601
  EXPECT_EQ(kFileTimeOfUnixEpoch - 10000000, UnixToFileTime(-1, 0));
}

TEST(DateTimeToFileTime, Table) {
  const struct {
    TDateTime value;
    TFileTime ticks;
  } cases[] = {
      {0.0, 94353120000000000ULL},
      {1.0, 94353120000000000ULL + 864000000000ULL},
      {0.5, 94353120000000000ULL + 432000000000ULL},
      {25569.0, kFileTimeOfUnixEpoch},
      {45368.75, 133551720000000000ULL},  // 2024-03-17 18:00
      // -1.25 is 1899-12-29 06:00: three quarters of a day before day 0.
      {-1.25, 94353120000000000ULL - 648000000000ULL},
      {-1.0, 94353120000000000ULL - 864000000000ULL},
      {-109205.0, 0},  // 1601-01-01
      {-200000.0, 0},
      {NAN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ticks, DateTimeToFileTime(c.value)) << c.value;
}

TEST(DateTimeToFileTime, KeepsTheDateTimesOwnPrecision) {
  // A date-time of today resolves about half a microsecond; the conversion adds no error of its
  // own (a single double sum would be off by up to a dozen ticks more).
  TDateTime v;
  ASSERT_TRUE(TryEncodeDateTime(2021, 6, 15, 13, 14, 15, 678, v));
  const auto exact = static_cast<int64_t>(Utc(2021, 6, 15, 13, 14, 15, 678));
  EXPECT_NEAR(exact, static_cast<int64_t>(DateTimeToFileTime(v)), 5);
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 17, 10, 0, 0, 0, v));
  // 2024-03-17 10:00 is the 18:00 sample minus 8 hours, which is 288000000000 ticks.
  EXPECT_NEAR(133551432000000000LL, static_cast<int64_t>(DateTimeToFileTime(v)), 5);
}

TEST(CompareFileTimes, DifferenceOfTheFirstDifferingField) {
  const struct {
    TFileTime a, b;
    int result;
  } cases[] = {
      {Utc(2023, 3, 3, 10, 0, 0), Utc(2023, 3, 17, 10, 0, 0), -14},
      {Utc(2023, 3, 17, 10, 0, 0), Utc(2023, 3, 3, 10, 0, 0), 14},
      {Utc(2023, 3, 17, 10, 0, 0), Utc(2023, 3, 17, 10, 0, 0), 0},
      {Utc(2024, 1, 1, 0, 0, 0), Utc(2023, 12, 31, 23, 59, 59), 1},
      {Utc(2023, 1, 31, 0, 0, 0), Utc(2023, 5, 1, 0, 0, 0), -4},
      {Utc(2023, 1, 1, 8, 0, 0), Utc(2023, 1, 1, 5, 59, 0), 3},
      {Utc(2023, 1, 1, 8, 10, 0), Utc(2023, 1, 1, 8, 30, 0), -20},
      {Utc(2023, 1, 1, 8, 0, 59), Utc(2023, 1, 1, 8, 0, 1), 58},
      {Utc(2023, 1, 1, 8, 0, 0, 250), Utc(2023, 1, 1, 8, 0, 0, 900), -650},
      // Ticks below a millisecond do not count.
      {Utc(2023, 1, 1, 8, 0, 0) + 9999, Utc(2023, 1, 1, 8, 0, 0), 0},
      {Utc(1900, 2, 28, 0, 0, 0), Utc(1900, 3, 1, 0, 0, 0), -1},
      {0, Utc(1601, 1, 1, 0, 0, 1), -1},
  };
  // Only the first differing field counts, taken in order from year down to milliseconds:
  // 2024-01-01 against 2023-12-31 23:59:59 gives 1 for the year, and Jan 31 against May 1 gives -4
  // for the month, whatever the days are.
  for (const auto& c : cases) EXPECT_EQ(c.result, CompareFileTimes(c.a, c.b)) << c.a << " " << c.b;
}

TEST(FileTimeToDateTime, ConvertsToLocalTime) {
  test::ScopedEnv tz("TZ", "EST5");
  // Under EST5, 03:04:05.5 UTC on 2020-01-02 is 22:04:05.5 local on 2020-01-01.
  TDateTime v = FileTimeToDateTime(kFileTimeSample + 5000000);  // 2020-01-02 03:04:05.5 UTC
  auto p = DecodeDateTime(v);
  EXPECT_EQ(2020, p.year);
  EXPECT_EQ(1, p.month);
  EXPECT_EQ(1, p.day);
  EXPECT_EQ(22, p.hour);
  EXPECT_EQ(4, p.minute);
  EXPECT_EQ(5, p.second);
  EXPECT_EQ(500, p.msec);

  // Before 1899-12-30 the day count carries the time of day forward.
  {
    // UTC0 removes any offset, so only the handling of negative day counts is under test.
    test::ScopedEnv utc("TZ", "UTC0");
    TDateTime expected;
    ASSERT_TRUE(TryEncodeDateTime(1850, 5, 6, 18, 0, 0, 0, expected));
    EXPECT_DOUBLE_EQ(expected, FileTimeToDateTime(Utc(1850, 5, 6, 18, 0, 0)));
  }
}

TEST(FileTimeToDateTime, ZeroAndUnconvertibleTimes) {
  // Tick 0 gives day count 0, not 1601.
  EXPECT_EQ(0, FileTimeToDateTime(0));
  const TDateTime before = NowDateTime();
  // 2^63 ticks cannot be converted and gives the local now, checked against a one-day window.
  const TDateTime got = FileTimeToDateTime(uint64_t{1} << 63);
  EXPECT_GE(got, before);
  EXPECT_LT(got, before + 1);
}

TEST(FileTimeToText, LocalShortDateAndLongTime) {
  // The test program keeps the C locale: month/day/year and a 24-hour clock.
  test::ScopedEnv tz("TZ", "EST5");
  // The same sample as above, written as a short date and a long time.
  EXPECT_EQ("01/01/2020 22:04:05", FileTimeToText(kFileTimeSample));
  // Times that cannot be converted give this text.
  EXPECT_EQ("Unknown.", FileTimeToText(uint64_t{1} << 63));
  EXPECT_EQ("Unknown.", FileTimeToText(~uint64_t{0}));
}

}  // namespace
}  // namespace sorvelin
