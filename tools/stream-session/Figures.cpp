/*
 * Turns times and byte counts into short text, with the unit and decimals chosen by size.
 */
#include "Figures.h"

#include <cstdio>

namespace {

constexpr double kMsPerSec = 1e3;
constexpr double kUsPerSec = 1e6;
constexpr double kTenMsSec = 1e-2;

std::string Printed(double value, int decimals, const char* unit) {
    char text[64];
    snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

}  // namespace

std::string ElapsedText(double seconds) {
    if (seconds >= 1) {
        return Printed(seconds, 3, "s");
    }
    if (seconds >= kTenMsSec) {
        return Printed(seconds * kMsPerSec, 1, "ms");
    }
    if (seconds >= kMinMeasurableSec) {
        return Printed(seconds * kMsPerSec, 2, "ms");
    }
    return Printed(seconds > 0 ? seconds * kUsPerSec : 0, 0, "µs");
}

std::string ThroughputText(uint64_t bytes, double seconds) {
    // The negated test also sends a NaN here, along with times too short to divide by.
    if (!(seconds >= kMinMeasurableSec)) {
        return "-";
    }
    // 1000 bytes in 2 s: 8000 bits / 2 / 1000 = "4.0 kbit/s".
    return Printed(static_cast<double>(bytes) * 8 / seconds / kMsPerSec, 1, "kbit/s");
}
