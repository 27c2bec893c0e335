// Both clocks over a platform clock that the input drives. This program
// defines Tavik_Time_GetTime and Tavik_Time_GetUTCTime itself, and they win
// over the platform's at load time, so every tick count, every calendar
// record and every failure comes from the input. The tick clock is checked
// against a model of its counts kept in unbounded arithmetic (the base,
// the platform count's wrap at 32 bits, the 32-bit elapsed time); the UTC
// clock against the calendar conversion of the record it was handed, with
// wild records included so that its log line formats any value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "StreamSourceClock.h"
#include "StreamSourceTimeUtils.h"
#include "Tavik_Time.h"

namespace {

const char kTarget[] = "clocks";
constexpr int kMaxSteps = 64;
constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

struct PlatformClock {
    uint64_t tick = 0;
    bool tickFails = false;
    Tavik_Time_DateTime utc{};
    bool utcFails = false;
} gPlatform;

// The tick count a clock with `base` must report: the count since the base,
// where a platform count below the base has wrapped once at 32 bits.
uint64_t ExpectedTicks(uint64_t base) {
    if (gPlatform.tickFails) {
        return base;
    }
    const unsigned __int128 now = gPlatform.tick;
    const unsigned __int128 since = now >= base ? now - base : now + kTwoTo32 - base;
    return static_cast<uint64_t>(since);  // modulo 2^64, as the unsigned result
}

uint32_t ExpectedElapsed(uint64_t base, uint32_t start) {
    const uint32_t current = static_cast<uint32_t>(ExpectedTicks(base) % kTwoTo32);
    return current >= start ? current - start : 0;
}

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

void MoveTick(fuzz::Input& in) {
    const uint8_t how = in.Byte();
    switch (how % 4) {
        case 0:
            gPlatform.tick += in.Byte();
            break;
        case 1:
            gPlatform.tick = (uint64_t{in.U32()} << 32) | in.U32();
            break;
        case 2:
            gPlatform.tick = in.U32();  // within 32 bits: below many bases
            break;
        default:
            gPlatform.tickFails = !gPlatform.tickFails;
            break;
    }
}

void SetRecord(fuzz::Input& in) {
    Tavik_Time_DateTime& t = gPlatform.utc;
    const bool wild = (in.Byte() & 1) != 0;
    auto field = [&](int32_t span, int32_t low) {
        const int32_t raw = static_cast<int32_t>(in.U32());
        return wild ? raw : low + static_cast<int32_t>(static_cast<uint32_t>(raw) % span);
    };
    t.year = field(3000, 1);
    t.month = field(12, 1);
    t.day = field(28, 1);
    t.hour = field(24, 0);
    t.minute = field(60, 0);
    t.second = field(60, 0);
    t.millisecond = wild ? static_cast<int64_t>((uint64_t{in.U32()} << 32) | in.U32())
                         : static_cast<int64_t>(in.U32() % 1000);
    gPlatform.utcFails = (in.Byte() % 8) == 0;
}

void CheckUtc(StreamSourceUTCClock& clock) {
    const double expected =
        gPlatform.utcFails ? 0.0
                           : StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(gPlatform.utc);
    Require(SameDouble(clock.GetUTCTimeInMsec(), expected), "GetUTCTimeInMsec");
    double out = 5.0;
    Require(clock.GetUTCTimeFromDevice(out) == !gPlatform.utcFails, "GetUTCTimeFromDevice result");
    Require(SameDouble(out, expected), "GetUTCTimeFromDevice value");
    out = 5.0;
    Require(!clock.GetUTCTimeFromTimeService(out) && out == 0.0, "GetUTCTimeFromTimeService");
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Tavik_Time_GetTime(uint64_t* now) {
    if (gPlatform.tickFails) {
        return 1;
    }
    *now = gPlatform.tick;
    return 0;
}

__attribute__((visibility("default"))) int Tavik_Time_GetUTCTime(Tavik_Time_DateTime* dateTime) {
    if (gPlatform.utcFails) {
        return 1;
    }
    *dateTime = gPlatform.utc;
    return 0;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    gPlatform = PlatformClock{};
    bool ok = false;
    std::unique_ptr<StreamSourceClock> ticks(new StreamSourceClock(ok));
    uint64_t base = 0;
    StreamSourceUTCClock utc;
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 5) {
            case 0:
                MoveTick(in);
                break;
            case 1: {
                // A failed construction leaves the base at 0.
                base = gPlatform.tickFails ? 0 : gPlatform.tick;
                ticks.reset(new StreamSourceClock(ok));
                Require(ok == !gPlatform.tickFails, "construction result");
                break;
            }
            case 2:
                Require(ticks->GetTickCount() == ExpectedTicks(base), "GetTickCount");
                break;
            case 3: {
                const uint32_t start =
                    (op & 0x80) ? in.U32() : static_cast<uint32_t>(ExpectedTicks(base)) - in.Byte();
                Require(ticks->GetElapsedTime(start) == ExpectedElapsed(base, start),
                        "GetElapsedTime");
                break;
            }
            default:
                SetRecord(in);
                CheckUtc(utc);
                break;
        }
    }
    return 0;
}
