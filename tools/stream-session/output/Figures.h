#ifndef STREAM_SESSION_FIGURES_H
#define STREAM_SESSION_FIGURES_H

// The summary's figures, honest on a fast loopback: a time keeps its
// significant digits however short it is, and a throughput is shown only
// for a time long enough to measure.

#include <cstdint>
#include <string>

// `value` with `decimals` digits after the point, as printf's "%.*f" has
// it (the same correctly rounded digits, at a fraction of its cost: a
// segment's line carries five of them).
std::string FixedText(double value, int decimals);

// The shortest time a throughput is worked out from.
constexpr double kMinMeasurableSec = 1e-3;

// "2.345 s", "21.3 ms", "4.56 ms", "870 µs".
std::string ElapsedText(double seconds);

// A rate in the unit that keeps it short: "640 kbit/s", "36.6 Mbit/s",
// "3.54 Gbit/s"; three significant digits, rounding into the next unit
// printed in that unit.
std::string RateText(double bitsPerSec);

// RateText of `bytes` over `seconds`, or "-" below kMinMeasurableSec.
std::string ThroughputText(uint64_t bytes, double seconds);

#endif
