#include "app/file_times.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

namespace sorvelin {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerMs = 10000;
// Windows refuses to convert file times from 2^63 on; so does this program.
constexpr uint64_t kFirstInvalidFileTime = uint64_t{1} << 63;

struct CalendarFields {
  int64_t year;
  int month, day, hour, minute, second, msec;
};

// UTC calendar fields of a file time (proleptic Gregorian, as Windows counts).
CalendarFields FileTimeFields(TFileTime t) {
  // Days since 1601-01-01, shifted to 0000-03-01 for Howard Hinnant's civil_from_days.
  const int64_t days = static_cast<int64_t>(t / kFileTimeTicksPerDay);
  const uint64_t ms_of_day = t % kFileTimeTicksPerDay / kTicksPerMs;
  const int64_t z = days - 134774 + 719468;
  const int64_t era = z / 146097;  // z is never negative
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CalendarFields f{};
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.year = static_cast<int64_t>(yoe) + era * 400 + (f.month <= 2);
  f.hour = static_cast<int>(ms_of_day / 3600000);
  f.minute = static_cast<int>(ms_of_day / 60000 % 60);
  f.second = static_cast<int>(ms_of_day / 1000 % 60);
  f.msec = static_cast<int>(ms_of_day % 1000);
  return f;
}

// The file time's local calendar time; false when it cannot be converted.
bool LocalTime(TFileTime t, std::tm& tm) {
  if (t >= kFirstInvalidFileTime) return false;
  const auto unix_seconds =
      static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) -
                          static_cast<int64_t>(kFileTimeOfUnixEpoch / kTicksPerSecond));
  return localtime_r(&unix_seconds, &tm) != nullptr;
}

TFileTime StatxTime(const struct statx_timestamp& ts) {
  return UnixToFileTime(ts.tv_sec, ts.tv_nsec);
}

}  // namespace

TFileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  const __int128 ticks =
      static_cast<__int128>(seconds) * kTicksPerSecond + nanoseconds / 100 + kFileTimeOfUnixEpoch;
  if (ticks < 0) return 0;
  if (ticks > std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
  return static_cast<TFileTime>(ticks);
}

uint64_t FileSizeOf(const std::string& path) {
  struct statx stx {};
  if (path.empty() ||
      statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE, &stx) != 0)
    return 0;
  // A folder's entry carries no size on Windows; the block count Linux reports means nothing here.
  if (S_ISDIR(stx.stx_mode)) return 0;
  return stx.stx_size;
}

TFileTime FileTimeOf(const std::string& path, int kind) {
  const unsigned mask = kind == ftCreation    ? STATX_BTIME
                        : kind == ftLastWrite ? STATX_MTIME
                                              : STATX_ATIME;
  struct statx stx {};
  int rc = -1;
  int err = ENOENT;
  if (!path.empty()) {
    rc = statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, mask, &stx);
    err = errno;
    // A broken link still has a directory entry of its own.
    if (rc != 0 && (err == ENOENT || err == ELOOP)) {
      rc = statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, mask, &stx);
      if (rc != 0) err = errno;
    }
  }
  if (rc != 0)
    return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG
               ? DateTimeToFileTime(NowDateTime())
               : TFileTime{0};
  switch (kind) {
    case ftCreation:
      return (stx.stx_mask & STATX_BTIME) ? StatxTime(stx.stx_btime) : 0;
    case ftLastWrite:
      return StatxTime(stx.stx_mtime);
    case ftLastAccess:
      return StatxTime(stx.stx_atime);
    default:
      return 0;
  }
}

int CompareFileTimes(TFileTime a, TFileTime b) {
  const CalendarFields x = FileTimeFields(a), y = FileTimeFields(b);
  if (x.year != y.year) return static_cast<int>(x.year - y.year);
  if (x.month != y.month) return x.month - y.month;
  if (x.day != y.day) return x.day - y.day;
  if (x.hour != y.hour) return x.hour - y.hour;
  if (x.minute != y.minute) return x.minute - y.minute;
  if (x.second != y.second) return x.second - y.second;
  return x.msec - y.msec;
}

TFileTime DateTimeToFileTime(TDateTime d) {
  if (std::isnan(d)) return 0;
  // Whole days and the fraction apart: in one double the sum is off by up to a dozen ticks today.
  const double linear = LinearDays(d);
  const double whole = std::floor(linear);
  constexpr double kMaxDays = 1e8;  // far past the 64-bit range, still exact as an integer
  if (whole < -kMaxDays) return 0;
  if (whole > kMaxDays) return std::numeric_limits<uint64_t>::max();
  const __int128 ticks = static_cast<__int128>(whole) * kFileTimeTicksPerDay + kFileTimeOfDay0 +
                         std::llround((linear - whole) * kFileTimeTicksPerDay);
  if (ticks < 0) return 0;
  if (ticks > std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
  return static_cast<TFileTime>(ticks);
}

TDateTime FileTimeToDateTime(TFileTime t) {
  if (t == 0) return 0;
  std::tm tm{};
  TDateTime result;
  if (LocalTime(t, tm) &&
      TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, static_cast<int>(t % kTicksPerSecond / kTicksPerMs), result))
    return result;
  return NowDateTime();
}

std::string FileTimeToText(TFileTime t) {
  std::tm tm{};
  if (!LocalTime(t, tm)) return "Unknown.";
  // The locale's date and time formats; the C locale's "%y" is widened to a four-digit year, as
  // every desktop short date shows it.
  std::string format = nl_langinfo(D_FMT);
  for (size_t p = format.find("%y"); p != std::string::npos; p = format.find("%y", p + 2))
    format[p + 1] = 'Y';
  format += ' ';
  format += nl_langinfo(T_FMT);
  char buf[256];
  const size_t n = strftime(buf, sizeof buf, format.c_str(), &tm);
  if (n == 0) return "Unknown.";
  return std::string(buf, n);
}

}  // namespace sorvelin
