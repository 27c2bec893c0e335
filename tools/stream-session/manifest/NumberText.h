#ifndef STREAM_SESSION_NUMBERTEXT_H
#define STREAM_SESSION_NUMBERTEXT_H

// Manifest numbers are read whole or refused: "12abc", "", "-1" for an
// unsigned value and values that do not fit are all failures, never a
// silently truncated number.

#include <cstdint>
#include <string_view>

// Decimal digits only; false on anything else or on overflow.
bool ParseUint64(std::string_view text, uint64_t& out);

// A finite decimal number ("2.5", "-1", "1e3"); false on anything else.
bool ParseDouble(std::string_view text, double& out);

// `value` ticks of a clock of `from` Hz in ticks of `to` Hz, rounded down;
// the largest uint64_t when it does not fit, `value` itself when `from` is 0
// (no clock given). An index brings its own timescale, and the MPD's
// presentationTimeOffset must follow it.
uint64_t RescaleSaturating(uint64_t value, uint64_t from, uint64_t to);

#endif
