/*
 * Reads two clocks: a monotonic one as a millisecond count for measuring intervals, and the wall
 * clock as UTC calendar fields. Both calls return 1 and leave the output unwritten on a null
 * pointer or a failed clock read.
 */
#include <time.h>

#include "Tavik_Time.h"

namespace {
constexpr int64_t kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000L;
}  // namespace

// Fractions of a millisecond are dropped: 12 s and 345678901 ns give 12345.
int Tavik_Time_GetTime(uint64_t* now) {
    timespec ts;
    if (now == nullptr || clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        return 1;
    }
    *now = static_cast<uint64_t>(ts.tv_sec) * kMillisPerSecond +
           static_cast<uint64_t>(ts.tv_nsec / kNanosPerMilli);
    return 0;
}

int Tavik_Time_GetUTCTime(Tavik_Time_DateTime* dateTime) {
    timespec ts;
    tm parts;
    if (dateTime == nullptr || clock_gettime(CLOCK_REALTIME, &ts) != 0 ||
        gmtime_r(&ts.tv_sec, &parts) == nullptr) {
        return 1;
    }
    // The C library counts years from 1900 and months from 0, hence the offsets; weekday is passed
    // on with Sunday as 0.
    dateTime->year = parts.tm_year + 1900;
    dateTime->month = parts.tm_mon + 1;
    dateTime->weekday = parts.tm_wday;
    dateTime->day = parts.tm_mday;
    dateTime->hour = parts.tm_hour;
    dateTime->minute = parts.tm_min;
    dateTime->second = parts.tm_sec;
    dateTime->millisecond = ts.tv_nsec / kNanosPerMilli;
    return 0;
}
