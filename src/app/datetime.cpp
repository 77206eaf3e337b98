#include "app/datetime.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

namespace sorvelin {

namespace {

// Day counts of 0001-01-01 and 9999-12-31, the range the calendar functions cover.
constexpr long kFirstDay = -693593;
constexpr long kLastDay = 2958465;
constexpr long long kMsPerDay = 86400000;

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
long DaysFromEpoch(int y, int m, int d) {
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil), then shifted.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468 + 25569;
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

TDateTime NowDateTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  TDateTime v = 0;
  TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000), v);
  return v;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  const long days = DaysFromEpoch(year, month, day);
  // Before the epoch the fraction still counts forward from midnight: -1.25 is 29 Dec 1899 06:00.
  out = days >= 0 ? days + time : days - time;
  return true;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  if (std::isnan(value)) value = 0;
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  long days;
  long long ms;
  if (whole < kFirstDay) {
    days = kFirstDay;
    ms = 0;
  } else if (whole > kLastDay) {
    days = kLastDay;
    ms = kMsPerDay - 1;
  } else {
    days = static_cast<long>(whole);
    ms = std::llround(frac * kMsPerDay);
  }
  if (ms >= kMsPerDay) {
    // The time of day rounded up to midnight: the next calendar day, whichever side of day 0
    // (the day of -1.9999999999 is 1899-12-29, so its next day is day 0).
    if (days < kLastDay) {
      ms -= kMsPerDay;
      days += 1;
    } else {
      ms = kMsPerDay - 1;
    }
  }
  // civil_from_days, from 1970-01-01.
  long z = days - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {y,
          m,
          d,
          static_cast<int>(ms / 3600000),
          static_cast<int>(ms / 60000 % 60),
          static_cast<int>(ms / 1000 % 60),
          static_cast<int>(ms % 1000)};
}

double LinearDays(TDateTime value) {
  if (value >= 0) return value;
  const double whole = std::trunc(value);
  return whole + (whole - value);
}

}  // namespace sorvelin
