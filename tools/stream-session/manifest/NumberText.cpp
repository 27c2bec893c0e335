// std::from_chars: locale-independent and bounded by the view, so a number
// at the end of a buffer is never read past it.

#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

bool ParseUint64(std::string_view text, uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

bool ParseDouble(std::string_view text, double& out) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

uint64_t RescaleSaturating(uint64_t value, uint64_t from, uint64_t to) {
    if (from == to || from == 0) {
        return value;
    }
    // A long double holds the product of two uint64_t to 64 bits of
    // precision, enough for a rounded-down tick count.
    const long double scaled = static_cast<long double>(value) * to / from;
    constexpr long double kLimit = static_cast<long double>(std::numeric_limits<uint64_t>::max());
    return scaled >= kLimit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(scaled);
}
