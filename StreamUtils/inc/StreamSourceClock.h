#ifndef STREAMUTILS_STREAMSOURCECLOCK_H
#define STREAMUTILS_STREAMSOURCECLOCK_H

#include <stdint.h>

#include "StreamUtilsExport.h"

// Ticks of the platform clock (Tavik_Time_GetTime, milliseconds) counted from
// the clock's construction. No lock: after construction the object is only
// read, so any thread may use it.
class STREAMUTILS_API StreamSourceClock {
  public:
    // Reads the platform tick count as the base; `result` is true when the
    // platform could tell it. On failure the base is what the platform left
    // in it (0 unless it wrote something).
    explicit StreamSourceClock(bool& result);
    ~StreamSourceClock();

    // Ticks since construction. A platform count below the base is taken as
    // a wrap at 32 bits. When the platform cannot tell the time, returns the
    // base itself.
    uint64_t GetTickCount();

    // Ticks since `startTime`, an earlier GetTickCount() cut to 32 bits.
    // Returns 0 with an "Error: Incorrect startTime" message when `startTime`
    // lies after the current count (also after a 32-bit wrap in between).
    unsigned int GetElapsedTime(unsigned int startTime);

  private:
    uint64_t m_nBaseTime;
};

// The UTC wall clock: milliseconds since 1970-01-01T00:00:00. Stateless, so
// any thread may use it. A derived class may supply its own
// GetUTCTimeInMsec; users such as the cookie store call it through the
// virtual table.
class STREAMUTILS_API StreamSourceUTCClock {
  public:
    StreamSourceUTCClock();
    virtual ~StreamSourceUTCClock();

    // The platform's current UTC time in milliseconds; 0.0 when the platform
    // cannot tell it (indistinguishable from the epoch itself).
    virtual double GetUTCTimeInMsec();

    // The platform's UTC time into `out`; false with `out` at 0.0 when the
    // platform cannot tell it.
    bool GetUTCTimeFromDevice(double& out);

    // No time service exists: sets `out` to 0.0 and returns false.
    bool GetUTCTimeFromTimeService(double& out);
};

#endif
