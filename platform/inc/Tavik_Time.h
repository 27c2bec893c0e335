#ifndef TAVIK_TIME_H
#define TAVIK_TIME_H

#include <stdint.h>

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

// Broken-down UTC date and time.
typedef struct Tavik_Time_DateTime {
    int32_t year;
    int32_t month;    // 1 to 12
    int32_t weekday;  // 0 = Sunday; never read by the conversions, 0 in records they build
    int32_t day;      // 1 to 31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int64_t millisecond;
} Tavik_Time_DateTime;

// Writes a monotonic tick count in milliseconds. Returns 0, non-zero on failure.
TAVIK_API int Tavik_Time_GetTime(uint64_t* now);

// Fills *dateTime with the current UTC time from the real-time clock, with
// milliseconds. Returns 0, non-zero on failure.
TAVIK_API int Tavik_Time_GetUTCTime(Tavik_Time_DateTime* dateTime);

TAVIK_EXTERN_C_END

#endif
