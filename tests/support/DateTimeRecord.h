#ifndef STREAMUTILS_TESTS_DATETIMERECORD_H
#define STREAMUTILS_TESTS_DATETIMERECORD_H

// A calendar record as the platform and the conversions exchange it, with
// the weekday left 0 as the library's own records have it.
#include <cstdint>

#include "Tavik_Time.h"

inline Tavik_Time_DateTime DateTimeRecord(int32_t year, int32_t month, int32_t day,
                                          int32_t hour = 0, int32_t minute = 0, int32_t second = 0,
                                          int64_t millisecond = 0) {
    Tavik_Time_DateTime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = millisecond;
    return t;
}

#endif
