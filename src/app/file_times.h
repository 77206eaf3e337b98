#pragma once
// File sizes and file times. A file time is kept as Windows counts it, in records and in every file
// format: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
#include <cstdint>
#include <string>

#include "app/datetime.h"

namespace sorvelin {

using TFileTime = uint64_t;

// Ticks per day, and from 1601-01-01 to 1899-12-30 (day 0 of a date-time).
inline constexpr uint64_t kFileTimeTicksPerDay = 864000000000ULL;
inline constexpr uint64_t kFileTimeOfDay0 = 94353120000000000ULL;
// Ticks from 1601-01-01 to 1970-01-01.
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

enum TFileTimeKind { ftCreation = 0, ftLastWrite = 1, ftLastAccess = 2 };

// The size of the file (a link is followed); 0 when there is none, and for a folder.
uint64_t FileSizeOf(const std::string& path);

// One of the file's times (a link is followed; a broken link gives its own times). Creation is
// the birth time where the file system records one, else 0. When no file of that name exists (or
// can exist), the current local date-time through DateTimeToFileTime; when one may exist but
// cannot be examined (no search right on a folder above it), 0.
TFileTime FileTimeOf(const std::string& path, int kind);

// A Unix time (seconds and nanoseconds) as a file time; 0 before 1601.
TFileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds);

// Compares the UTC calendar fields of a and b from the year down to the millisecond; the result is
// a - b of the first field that differs, 0 when all are equal.
int CompareFileTimes(TFileTime a, TFileTime b);

// round(d * ticks per day + ticks of day 0), with no time-zone conversion; 0 for a date-time
// before 1601 or not a number. A date-time before 1899-12-30 counts as the instant it names
// (-1.25 is 1899-12-29 06:00).
TFileTime DateTimeToFileTime(TDateTime d);

// The file time as a local date-time; 0 for a zero file time; the current date-time when it cannot
// be converted (values of 2^63 and above, which Windows refuses too, or years after 9999).
TDateTime FileTimeToDateTime(TFileTime t);

// The file time in local time as the locale's short date and long time ("03/17/2024 10:00:00"
// in the C locale, whose two-digit year is widened to four); "Unknown." when it cannot be
// converted.
std::string FileTimeToText(TFileTime t);

}  // namespace sorvelin
