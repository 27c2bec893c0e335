#include "Figures.h"

#include <cstdio>

namespace {

constexpr double kMsPerSec = 1e3;
constexpr double kUsPerSec = 1e6;
// Where each unit takes over: half a last digit below its first value, so
// that rounding never prints "1000 µs", "10.00 ms" or "1000.0 ms".
constexpr double kFromMs = 0.9995e-3;
constexpr double kFromTenMs = 9.995e-3;
constexpr double kFromSec = 0.99995;

std::string Printed(double value, int decimals, const char* unit) {
    char text[64];
    snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

}  // namespace

std::string ElapsedText(double seconds) {
    if (seconds >= kFromSec) {
        return Printed(seconds, 3, "s");
    }
    if (seconds >= kFromTenMs) {
        return Printed(seconds * kMsPerSec, 1, "ms");
    }
    if (seconds >= kFromMs) {
        return Printed(seconds * kMsPerSec, 2, "ms");
    }
    return Printed(seconds > 0 ? seconds * kUsPerSec : 0, 0, "µs");
}

std::string ThroughputText(uint64_t bytes, double seconds) {
    if (!(seconds >= kMinMeasurableSec)) {
        return "-";
    }
    return Printed(static_cast<double>(bytes) * 8 / seconds / kMsPerSec, 1, "kbit/s");
}
