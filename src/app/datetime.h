#pragma once
// Local date-times as day counts: days since 1899-12-30, the fraction being the time of day.
namespace sorvelin {

using TDateTime = double;

// The current local date-time.
TDateTime NowDateTime();

// A local calendar date-time as a day count; false when a field is out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out);

struct DateTimeParts {
  int year, month, day, hour, minute, second, msec;
};
DateTimeParts DecodeDateTime(TDateTime value);

}  // namespace sorvelin
