// GetUTCTimeInMsecsFromXMLDateTime over raw text, checked against a model
// of the grammar written from its rules with std::string and the C
// library's conversions, and over well-formed date-times built from the
// input whose instant is known independently (days from the civil date,
// the zone offset applied by hand).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CivilDays.h"
#include "FuzzInput.h"
#include "StreamSourceTimeUtils.h"

namespace {

const char kTarget[] = "XML date-time";
constexpr double kUntouched = -12345.25;

// Parses an exactly sized copy, so a read past the text is a finding.
bool Parse(const std::string& text, double& out) {
    std::vector<char> copy(text.c_str(),
                           text.c_str() + std::char_traits<char>::length(text.c_str()) + 1);
    out = kUntouched;
    const bool ok = StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(copy.data(), out);
    if (!ok && out != kUntouched)
        fuzz::Fail(kTarget, "a failed parse wrote the result");
    if (ok && std::isnan(out))
        fuzz::Fail(kTarget, "NaN result");
    return ok;
}

// The model: the first 29 characters cut into nine tokens at runs of
// "-:.TZ+", each number read by strtoll and clamped to the int range as a
// saturating atoi, the seconds again by strtod when a '.' follows them, and
// the zone's sign looked up from the character before its hours on.
constexpr size_t kModelFieldLimit = 29;
const char kModelDelimiters[] = "-:.TZ+";

struct Token {
    size_t begin;
    std::string text;
};

std::vector<Token> ModelTokens(const std::string& text) {
    const std::string copy = text.substr(0, kModelFieldLimit);
    std::vector<Token> tokens;
    size_t at = copy.find_first_not_of(kModelDelimiters);
    while (tokens.size() < 9 && at != std::string::npos) {
        const size_t end = std::min(copy.find_first_of(kModelDelimiters, at), copy.size());
        tokens.push_back({at, copy.substr(at, end - at)});
        at = copy.find_first_not_of(kModelDelimiters, end);
    }
    while (tokens.size() < 9) {
        tokens.push_back({copy.size(), ""});
    }
    return tokens;
}

int32_t ModelAtoi(const std::string& token) {
    errno = 0;
    const long long value = strtoll(token.c_str(), nullptr, 10);
    return static_cast<int32_t>(
        std::min<long long>(std::max<long long>(value, INT32_MIN), INT32_MAX));
}

struct Reading {
    bool ok = false;
    double msec = 0.0;
};

Reading Model(const std::string& text) {
    const std::vector<Token> t = ModelTokens(text);
    const int32_t year = ModelAtoi(t[0].text), month = ModelAtoi(t[1].text);
    const int32_t day = ModelAtoi(t[2].text), hour = ModelAtoi(t[3].text);
    const int32_t minute = ModelAtoi(t[4].text);
    int32_t second = ModelAtoi(t[5].text);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59) {
        return {};
    }
    int64_t millisecond = 0;
    size_t zone = 6;
    if (text.find('.', t[5].begin) != std::string::npos) {
        const double value = strtod(text.c_str() + t[5].begin, nullptr);
        if (!(value >= 0.0 && value < 60.0)) {
            return {};
        }
        const int32_t total = static_cast<int32_t>(value * 1000.0 + 0.5);
        second = total / 1000;
        millisecond = total % 1000;
        zone = 7;
    }
    int64_t offset = 0;
    const size_t sign = t[zone].begin - 1;
    const bool ahead = text.find('+', sign) != std::string::npos;
    if (ahead || text.find('-', sign) != std::string::npos) {
        const int64_t hours = ModelAtoi(t[zone].text), minutes = ModelAtoi(t[zone + 1].text);
        if (hours > 14 || (hours == 14 && minutes != 0) || minutes >= 60) {
            return {};
        }
        offset = (ahead ? -1 : 1) * (hours * 3600 + minutes * 60) * 1000;
    }
    constexpr int64_t kDaysFrom0001To1970 = 719162;
    const int64_t seconds = (DaysFromCivil(year, month, day) + kDaysFrom0001To1970) * 86400 +
                            hour * 3600ll + minute * 60ll + second;
    return {true, static_cast<double>(seconds) * 1000.0 + static_cast<double>(millisecond) -
                      62135596800000.0 + static_cast<double>(offset)};
}

void CheckAgainstModel(const std::string& raw) {
    const std::string text = raw.c_str();  // what the parser sees of it
    double out = 0.0;
    const bool ok = Parse(text, out);
    const Reading expected = Model(text);
    if (ok != expected.ok || (ok && out != expected.msec)) {
        fprintf(stderr, "\"%s\" gave %d, %.3f; the model %d, %.3f\n", text.c_str(), ok, out,
                expected.ok, expected.msec);
        fuzz::Fail(kTarget, "the reader and the model disagree");
    }
}

void CheckBuilt(fuzz::Input& in) {
    const int year = 1 + static_cast<int>(in.U32() % 9999);
    const int month = 1 + in.Byte() % 12;
    const int day = 1 + in.Byte() % 31;
    const int hour = in.Byte() % 24;
    const int minute = in.Byte() % 60;
    const int second = in.Byte() % 60;
    const uint8_t shape = in.Byte();
    const int fractionDigits = shape % 4;  // 0: no fraction
    const int zone = (shape >> 2) % 4;     // 0 none, 1 "Z", 2 '+', 3 '-'
    const int zoneHours = in.Byte() % 16;
    const int zoneMinutes = in.Byte() % 64;
    const unsigned fraction = in.U32() % 1000;

    char text[64];
    int length = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                          hour, minute, second);
    int64_t ms = 0;
    if (fractionDigits > 0) {
        static const unsigned kScale[] = {1, 100, 10, 1};
        const unsigned digits = fraction % (1000 / kScale[fractionDigits]);
        length += snprintf(text + length, sizeof text - length, ".%0*u", fractionDigits, digits);
        ms = digits * kScale[fractionDigits];
    }
    int64_t offset = 0;
    bool valid = true;
    if (zone == 1) {
        length += snprintf(text + length, sizeof text - length, "Z");
    } else if (zone >= 2) {
        length += snprintf(text + length, sizeof text - length, "%c%02d:%02d",
                           zone == 2 ? '+' : '-', zoneHours, zoneMinutes);
        valid = zoneMinutes < 60 && (zoneHours < 14 || (zoneHours == 14 && zoneMinutes == 0));
        offset = (zone == 2 ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60) * 1000ll;
    }
    const int64_t expected = DaysFromCivil(year, month, day) * 86400000ll +
                             (hour * 3600 + minute * 60 + second) * 1000ll + ms + offset;
    double out = 0.0;
    const bool ok = Parse(text, out);
    if (ok != valid || (ok && out != static_cast<double>(expected))) {
        fprintf(stderr, "%s gave %d, %.0f; expected %d, %lld\n", text, ok, out, valid,
                static_cast<long long>(expected));
        fuzz::Fail(kTarget, "mismatch on a well-formed date-time");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.Byte() & 1) {
        while (!in.Empty())
            CheckBuilt(in);
        return 0;
    }
    CheckAgainstModel(in.Rest());
    return 0;
}
