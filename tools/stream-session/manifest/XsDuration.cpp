// Only the seconds field may carry a fraction; each designator appears at
// most once and in order, as the XML Schema grammar requires.

#include "XsDuration.h"

#include <cstring>

#include "NumberText.h"

namespace {

constexpr double kSecondsPerMinute = 60;
constexpr double kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
constexpr double kDaysPerYear = 365;
constexpr double kDaysPerMonth = 30;

struct Designator {
    char letter;
    double seconds;
    bool fraction;
};

constexpr Designator kDateFields[] = {{'Y', kDaysPerYear* kSecondsPerDay, false},
                                      {'M', kDaysPerMonth* kSecondsPerDay, false},
                                      {'D', kSecondsPerDay, false}};
constexpr Designator kTimeFields[] = {
    {'H', kSecondsPerHour, false}, {'M', kSecondsPerMinute, false}, {'S', 1, true}};

// Reads "nX" fields of `fields`, in order, from the front of `text`.
// Returns false on junk; `count` says how many fields were read.
template <size_t N>
bool ReadFields(std::string_view& text, const Designator (&fields)[N], double& total, int& count) {
    size_t next = 0;
    while (!text.empty() && text[0] != 'T') {
        size_t len = 0;
        while (len < text.size() && ((text[len] >= '0' && text[len] <= '9') || text[len] == '.')) {
            ++len;
        }
        if (len == 0 || len == text.size()) {
            return false;
        }
        while (next < N && fields[next].letter != text[len]) {
            ++next;
        }
        double value = 0;
        std::string_view digits = text.substr(0, len);
        bool hasPoint = digits.find('.') != std::string_view::npos;
        if (next == N || (hasPoint && !fields[next].fraction) || !ParseDouble(digits, value)) {
            return false;
        }
        total += value * fields[next].seconds;
        ++next;
        ++count;
        text.remove_prefix(len + 1);
    }
    return true;
}

}  // namespace

bool ParseXsDuration(std::string_view text, double& seconds) {
    if (text.empty() || text[0] != 'P') {
        return false;
    }
    text.remove_prefix(1);
    double total = 0;
    int dateCount = 0;
    if (!ReadFields(text, kDateFields, total, dateCount)) {
        return false;
    }
    int timeCount = 0;
    if (!text.empty()) {
        text.remove_prefix(1);  // the 'T'
        if (!ReadFields(text, kTimeFields, total, timeCount) || timeCount == 0 || !text.empty()) {
            return false;
        }
    }
    if (dateCount + timeCount == 0) {
        return false;
    }
    seconds = total;
    return true;
}
