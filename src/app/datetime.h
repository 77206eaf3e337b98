#pragma once
// Local date-times as day counts: days since 1899-12-30, the fraction being the time of day.
//
// Before 1899-12-30 the whole part counts days back while the fraction still counts the time of
// day forward from midnight: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00. Subtracting two such
// values is therefore only a duration when both lie on the same side of day 0; LinearDays gives a
// value for which it always is.
namespace sorvelin {

using TDateTime = double;

// The current local date-time.
TDateTime NowDateTime();

// A local calendar date-time (years 1 to 9999) as a day count; false when a field is out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out);

struct DateTimeParts {
  int year, month, day, hour, minute, second, msec;
};
// The calendar fields of a day count, to the nearest millisecond. Values outside years 1 to 9999
// are clamped to those years; a value that is not a number decodes as day 0.
DateTimeParts DecodeDateTime(TDateTime value);

// The instant as a plain count of days since 1899-12-30 00:00 (negative before it), so that
// differences are durations: LinearDays(-1.25) is -0.75.
double LinearDays(TDateTime value);

}  // namespace sorvelin
