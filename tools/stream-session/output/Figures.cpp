#include "Figures.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr double kMsPerSec = 1e3;
constexpr double kUsPerSec = 1e6;
// Where each unit takes over: half a last digit below its first value, so
// that rounding never prints "1000 µs", "10.00 ms" or "1000.0 ms".
constexpr double kFromMs = 0.9995e-3;
constexpr double kFromTenMs = 9.995e-3;
constexpr double kFromSec = 0.99995;
// Rates keep three significant digits: "999 kbit/s" up to 999.5.
constexpr double kFromNextRate = 0.9995;

constexpr int kMaxDecimals = 17;  // more than a double carries

std::string Printed(double value, int decimals, const char* unit) {
    return FixedText(value, decimals).append(" ").append(unit);
}

}  // namespace

std::string FixedText(double value, int decimals) {
    // Room for the 309 digits of the largest double, its sign and the decimals.
    char text[340];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                       std::min(std::max(decimals, 0), kMaxDecimals));
    return std::string(text, written.ptr);
}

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

std::string RateText(double bitsPerSec) {
    struct Unit {
        double scale;
        const char* name;
    };
    static const Unit kUnits[] = {{1e3, "kbit/s"}, {1e6, "Mbit/s"}, {1e9, "Gbit/s"}};
    const double rate = bitsPerSec > 0 ? bitsPerSec : 0;
    size_t unit = 0;
    // 999.5 kbit/s prints as "1.00 Mbit/s", not "1000 kbit/s".
    while (unit + 1 < sizeof kUnits / sizeof kUnits[0] &&
           rate >= kUnits[unit + 1].scale * kFromNextRate) {
        ++unit;
    }
    const double value = rate / kUnits[unit].scale;
    const int decimals = value >= 99.95 ? 0 : value >= 9.995 ? 1 : 2;
    return Printed(value, decimals, kUnits[unit].name);
}

std::string ThroughputText(uint64_t bytes, double seconds) {
    if (!(seconds >= kMinMeasurableSec)) {
        return "-";
    }
    return RateText(static_cast<double>(bytes) * 8 / seconds);
}
