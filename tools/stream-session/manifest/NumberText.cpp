// std::from_chars: locale-independent and bounded by the view, so a number
// at the end of a buffer is never read past it.

#include "NumberText.h"

#include <charconv>
#include <cmath>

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
