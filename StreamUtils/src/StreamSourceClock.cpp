// The tick clock and the UTC wall clock over the platform's time functions.
// Neither keeps state beyond the tick clock's base, so neither needs a lock.
#include "StreamSourceClock.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "StreamLog.h"
#include "StreamSourceTimeUtils.h"
#include "Tavik_Time.h"

namespace {

// The platform's tick count wraps at 32 bits.
constexpr uint64_t kTickWrap = 0x100000000ull;

// Room for "%d-%d-%dT%d:%d:%d.%03lldZ" in the device-time message.
constexpr size_t kDateTimeTextSize = 40;

// The 64-bit value of `msec` for the log: saturated outside the range of a
// signed 64-bit integer, so that no double converts out of range.
long long MsecForLog(double msec) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (msec >= kTwoTo63) {
        return LLONG_MAX;
    }
    if (msec >= -kTwoTo63) {
        return static_cast<long long>(msec);
    }
    return LLONG_MIN;
}

}  // namespace

StreamSourceClock::StreamSourceClock(bool& result) : m_nBaseTime(0) {
    result = Tavik_Time_GetTime(&m_nBaseTime) == 0;
}

StreamSourceClock::~StreamSourceClock() {}

uint64_t StreamSourceClock::GetTickCount() {
    uint64_t now = 0;
    if (Tavik_Time_GetTime(&now) != 0) {
        return m_nBaseTime;
    }
    if (now >= m_nBaseTime) {
        return now - m_nBaseTime;
    }
    return now + kTickWrap - m_nBaseTime;
}

unsigned int StreamSourceClock::GetElapsedTime(unsigned int startTime) {
    const unsigned int current = static_cast<unsigned int>(GetTickCount());
    if (current >= startTime) {
        return current - startTime;
    }
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_ERROR,
               "Error: Incorrect startTime %u/%u start/curr", startTime, current);
    return 0;
}

StreamSourceUTCClock::StreamSourceUTCClock() {}

StreamSourceUTCClock::~StreamSourceUTCClock() {}

double StreamSourceUTCClock::GetUTCTimeInMsec() {
    double msec = 0.0;
    if (!GetUTCTimeFromDevice(msec)) {
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_ERROR,
                   "StreamSourceUTCClock: GetUTCTimeInMsec failure");
    }
    return msec;
}

bool StreamSourceUTCClock::GetUTCTimeFromDevice(double& out) {
    out = 0.0;
    Tavik_Time_DateTime now;
    memset(&now, 0, sizeof(now));
    if (Tavik_Time_GetUTCTime(&now) != 0) {
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_ERROR,
                   "StreamSourceUTCClock: Tavik_Time_GetUTCTime failed");
        return false;
    }
    out = StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(now);
    if ((GetLogMaskInline(STREAM_LOG_MODULE_LOOP) & STREAM_LOG_INFO) != 0) {
        char text[kDateTimeTextSize];
        snprintf(text, sizeof(text), "%d-%d-%dT%d:%d:%d.%03lldZ", now.year, now.month, now.day,
                 now.hour, now.minute, now.second, static_cast<long long>(now.millisecond));
        STREAM_LOG(
            STREAM_LOG_MODULE_LOOP, STREAM_LOG_INFO,
            "StreamSourceUTCClock: UTC time from device. DateTime %s, TimeFromEpoch %llu msec",
            text, static_cast<unsigned long long>(MsecForLog(out)));
    }
    return true;
}

bool StreamSourceUTCClock::GetUTCTimeFromTimeService(double& out) {
    out = 0.0;
    return false;
}
