// GetUTCTimeInMsecsFromXMLDateTime over raw text, and over well-formed
// date-times built from the input whose instant is known independently
// (days from the civil date, the zone offset applied by hand).
#include <cmath>
#include <cstdint>
#include <cstdio>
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
    double out = 0.0;
    Parse(in.Rest(), out);
    return 0;
}
