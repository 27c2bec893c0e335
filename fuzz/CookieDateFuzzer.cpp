// ParseCookieDate over raw text, and over dates in the three cookie layouts
// built from the input (blank runs, two-digit years and zone suffixes
// included) whose instant is known independently. parsemonth must accept
// exactly the twelve three-letter names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CivilDays.h"
#include "FuzzInput.h"
#include "HTTPCookieStore.h"

namespace {

const char kTarget[] = "cookie date";
const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Parses an exactly sized copy, so a read past the text is a finding.
double Parse(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    const double result = HTTPCookieMgr::ParseCookieDate(copy.data());
    if (std::isnan(result))
        fuzz::Fail(kTarget, "NaN result");
    return result;
}

void CheckMonth(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    unsigned int index = 99;
    const bool got = HTTPCookieMgr::parsemonth(copy.data(), &index);
    int expected = -1;
    if (strlen(copy.data()) == 3)
        for (int m = 0; m < 12; ++m)
            if (memcmp(kMonths + 3 * m, copy.data(), 3) == 0)
                expected = m;
    if (got != (expected >= 0) || (got && index != static_cast<unsigned>(expected)))
        fuzz::Fail(kTarget, "parsemonth");
}

std::string Blanks(fuzz::Input& in) {
    return std::string(1 + in.Byte() % 3, ' ');
}

void CheckBuilt(fuzz::Input& in) {
    const int layout = in.Byte() % 3;  // 6, 5 or 4 tokens
    const bool twoDigitYear = in.Byte() & 1;
    int year = twoDigitYear ? in.Byte() % 100 : 100 + static_cast<int>(in.U32() % 9900);
    const int month = in.Byte() % 12;
    const int day = 1 + in.Byte() % 31;
    const int hour = in.Byte() % 24;
    const int minute = in.Byte() % 60;
    const int second = in.Byte() % 60;
    const char* zone = (in.Byte() & 1) ? "GMT" : "GMT+2";
    const std::string weekday = (in.Byte() & 1) ? "Wed," : "Wednesday,";

    char dayText[8], yearText[8], timeText[16];
    snprintf(dayText, sizeof dayText, "%02d", day);
    snprintf(yearText, sizeof yearText, twoDigitYear ? "%02d" : "%d", year);
    snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", hour, minute, second);
    const std::string monthText(kMonths + 3 * month, 3);
    std::string text = (in.Byte() & 1) ? " " : "";
    text += weekday;
    if (layout == 0) {
        for (const std::string& token : {std::string(dayText), monthText, std::string(yearText),
                                         std::string(timeText), std::string(zone)})
            text += Blanks(in) + token;
    } else if (layout == 1) {
        for (const std::string& token :
             {monthText, std::string(dayText), std::string(timeText), std::string(yearText)})
            text += Blanks(in) + token;
    } else {
        text += Blanks(in) + dayText + "-" + monthText + "-" + yearText;
        text += Blanks(in) + timeText + Blanks(in) + zone;
    }
    text += (in.Byte() & 1) ? "  " : "";

    if (year <= 99)
        year += year > 69 ? 1900 : 2000;
    const double expected = static_cast<double>(DaysFromCivil(year, month + 1, day) * 86400000ll +
                                                (hour * 3600 + minute * 60 + second) * 1000ll);
    const double got = Parse(text);
    if (got != expected) {
        fprintf(stderr, "'%s' gave %.0f, expected %.0f\n", text.c_str(), got, expected);
        fuzz::Fail(kTarget, "mismatch on a well-formed date");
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
    const std::string text = in.Rest();
    Parse(text);
    CheckMonth(text);
    return 0;
}
