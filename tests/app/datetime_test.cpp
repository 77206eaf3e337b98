/*
 * Tests the TDateTime day count, where 0 is 1899-12-30 at midnight. The tests cover round trips
 * through TryEncodeDateTime and DecodeDateTime, millisecond precision, and rounding up to
 * midnight. They also check that bad fields are refused and the output is left alone, that
 * decoding is clamped for extreme values and NaN, that LinearDays gives a plain linear scale, and
 * that NowDateTime reads the local clock.
 */
#include "app/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "scoped_env.h"

namespace sorvelin {
namespace {

struct EncodeCase {
  DateTimeParts parts;
  double value;
};

// Day counts checked against an independent calendar; the cases before 1899-12-30 carry the
// time of day as a fraction counting forward from midnight.
const EncodeCase kCases[] = {
    {{1899, 12, 30, 0, 0, 0, 0}, 0.0},       {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
    {{1900, 1, 1, 0, 0, 0, 0}, 2.0},         {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
    {{2000, 2, 29, 12, 0, 0, 0}, 36585.5},   {{2024, 3, 17, 18, 0, 0, 0}, 45368.75},
    {{1899, 12, 30, 6, 0, 0, 0}, 0.25},      {{1899, 12, 29, 0, 0, 0, 0}, -1.0},
    {{1899, 12, 29, 6, 0, 0, 0}, -1.25},     {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
    {{1800, 1, 1, 0, 0, 0, 0}, -36522.0},    {{1752, 9, 14, 12, 0, 0, 0}, -53797.5},
    {{1600, 2, 29, 0, 0, 0, 0}, -109512.0},  {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
    {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
};

TEST(DateTime, EncodesAndDecodesCalendarDates) {
  for (const auto& c : kCases) {
    const auto& p = c.parts;
    SCOPED_TRACE(testing::Message() << p.year << "-" << p.month << "-" << p.day << " " << p.hour);
    // Starts at a value that no case expects, so a success that writes nothing would fail the
    // equality.
    TDateTime v = 12345;
    ASSERT_TRUE(TryEncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec, v));
    EXPECT_DOUBLE_EQ(c.value, v);
    // Decodes the table's value rather than v, so decoding is checked apart from encoding; -2.75,
    // for example, is day -2 (1899-12-28) plus 0.75, which is 18:00.
    const DateTimeParts back = DecodeDateTime(c.value);
    EXPECT_EQ(p.year, back.year);
    EXPECT_EQ(p.month, back.month);
    EXPECT_EQ(p.day, back.day);
    EXPECT_EQ(p.hour, back.hour);
    EXPECT_EQ(p.minute, back.minute);
    EXPECT_EQ(p.second, back.second);
    EXPECT_EQ(p.msec, back.msec);
  }
}

TEST(DateTime, MillisecondsSurviveTheRoundTrip) {
  TDateTime v;
  ASSERT_TRUE(TryEncodeDateTime(2023, 7, 4, 23, 59, 59, 999, v));
  const auto p = DecodeDateTime(v);
  EXPECT_EQ(23, p.hour);
  EXPECT_EQ(59, p.minute);
  EXPECT_EQ(59, p.second);
  EXPECT_EQ(999, p.msec);
  // One millisecond before day 0 must survive too, where the fraction is stored alongside a
  // negative day count.
  ASSERT_TRUE(TryEncodeDateTime(1850, 6, 1, 0, 0, 0, 1, v));
  EXPECT_EQ(1, DecodeDateTime(v).msec);
}

TEST(DateTime, TimeRoundedUpToMidnightGoesToTheNextDay) {
  // Within half a millisecond of midnight, on both sides of day 0.
  const struct {
    double value;
    int year, month, day;
  } cases[] = {
      {0.9999999999, 1899, 12, 31},
      {45368.9999999999, 2024, 3, 18},
      {-1.9999999999, 1899, 12, 30},
      {-36522.9999999999, 1800, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto p = DecodeDateTime(c.value);
    EXPECT_EQ(c.year, p.year);
    EXPECT_EQ(c.month, p.month);
    EXPECT_EQ(c.day, p.day);
    EXPECT_EQ(0, p.hour + p.minute + p.second + p.msec);
  }
}

TEST(DateTime, RefusesFieldsOutOfRange) {
  const DateTimeParts bad[] = {
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},   {2023, 0, 1, 0, 0, 0, 0},
      {2023, 13, 1, 0, 0, 0, 0}, {2023, 4, 31, 0, 0, 0, 0},   {1900, 2, 29, 0, 0, 0, 0},
      {2023, 1, 0, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0, 0},   {2023, 1, 1, 0, 60, 0, 0},
      {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000}, {2023, 1, 1, -1, 0, 0, 0},
  };
  for (const auto& p : bad) {
    // Each refusal must leave this 7 untouched.
    TDateTime v = 7;
    EXPECT_FALSE(TryEncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec, v))
        << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
        << p.second << "." << p.msec;
    EXPECT_EQ(7, v);
  }
  TDateTime v;
  EXPECT_TRUE(TryEncodeDateTime(2000, 2, 29, 0, 0, 0, 0, v));
  EXPECT_TRUE(TryEncodeDateTime(2024, 2, 29, 0, 0, 0, 0, v));
}

TEST(DateTime, DecodingNeverLeavesTheCalendar) {
  // Values far outside the calendar clamp to year 1 or year 9999, and NaN decodes as day 0.
  EXPECT_EQ(1, DecodeDateTime(-1e12).year);
  EXPECT_EQ(9999, DecodeDateTime(1e12).year);
  EXPECT_EQ(9999, DecodeDateTime(INFINITY).year);
  const auto p = DecodeDateTime(NAN);
  EXPECT_EQ(1899, p.year);
  EXPECT_EQ(30, p.day);
}

TEST(DateTime, LinearDaysMakeDifferencesDurations) {
  EXPECT_DOUBLE_EQ(45368.75, LinearDays(45368.75));
  // -1.25 is day -1 plus a quarter of a day forward, so on the linear scale it is -1 + 0.25 =
  // -0.75; a whole day has no fraction, so -1.0 stays -1.0.
  EXPECT_DOUBLE_EQ(-0.75, LinearDays(-1.25));
  EXPECT_DOUBLE_EQ(-1.0, LinearDays(-1.0));
  // 1899-12-29 18:00 to 1899-12-30 06:00 is half a day.
  EXPECT_DOUBLE_EQ(0.5, LinearDays(0.25) - LinearDays(-1.75));
}

TEST(DateTime, NowIsTheLocalClock) {
  // A zone five hours from UTC, so that a clock read in UTC is caught.
  test::ScopedEnv tz("TZ", "EST5");
  const time_t before = time(nullptr);
  const TDateTime now = NowDateTime();
  std::tm tm{};
  localtime_r(&before, &tm);
  TDateTime expected;
  // expected comes from the local calendar at whole seconds and is read before now, so now cannot
  // be below it.
  ASSERT_TRUE(TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec, 0, expected));
  // Generous bounds: the point is the calendar and time zone, not the clock's speed.
  EXPECT_GE(now, expected);
  // A clock read in UTC would be five hours off and fall outside this one-hour window.
  EXPECT_LT(now, expected + 1.0 / 24);
}

}  // namespace
}  // namespace sorvelin
