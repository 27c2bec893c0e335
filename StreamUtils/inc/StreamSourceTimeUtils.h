#ifndef STREAMUTILS_STREAMSOURCETIMEUTILS_H
#define STREAMUTILS_STREAMSOURCETIMEUTILS_H

#include <stdint.h>

#include "StreamUtilsExport.h"
#include "Tavik_Time.h"

// Days of each month, January to December, February without its leap day.
// Exported and modifiable; every calendar conversion reads the entries of the
// months before the record's month.
extern STREAMUTILS_API int32_t m_daysEachMonth[12];

// Calendar arithmetic on broken-down time. Static operations only, no state:
// every operation is re-entrant and may be called from any thread.
class STREAMUTILS_API StreamSourceTimeUtils {
  public:
    // Milliseconds since 0001-01-01T00:00:00.000 in the proleptic Gregorian
    // calendar. Reads year, month, day, hour, minute, second and millisecond;
    // ignores weekday. A year below 1, a month below 1 and a day below 1 add
    // nothing for that field; a month above 12 counts the whole year. Any
    // record gives a defined result, exact for years below 285426.
    static double ConvertSysTimeToMSec(const Tavik_Time_DateTime& dateTime);

    // The record read as UTC, in milliseconds since 1970-01-01T00:00:00.000;
    // negative before 1970.
    static double ConvertSysTimeToMSecFromEpoch(const Tavik_Time_DateTime& dateTime);

    // Gregorian leap year test; also holds for year 0 and negative years.
    static bool IsLeapYear(int year);

    // Parses XML date-time text such as "2024-03-05T10:20:30.5+05:30" (only
    // its first 29 characters make the fields) into UTC milliseconds since
    // 1970. Returns true and sets `out`; false leaves `out` untouched, after
    // an "Error: Invalid ... field" message for a bad date or time field.
    // `text` must not be null.
    static bool GetUTCTimeInMsecsFromXMLDateTime(const char* text, double& out);
};

#endif
