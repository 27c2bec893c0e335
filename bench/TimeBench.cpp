// Calendar conversion and XML date-time parsing against timegm, a loop-free
// days-from-civil formula, date::parse and strptime.
#include <date/date.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StreamSourceTimeUtils.h"

namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2100;
constexpr size_t kDateCount = 4096;  // a power of two, walked with a mask
// A fixed seed gives the generator the same sequence on every run, so results from repeated runs
// of one build compare the same dates.
constexpr unsigned kSeed = 12;
constexpr double kMsecPerSecond = 1000.0;

// Builds only dates that exist in the calendar. This matters because timegm silently carries an
// impossible date into the next month, so a peer's answer for one would say nothing about
// agreement.
std::vector<Tavik_Time_DateTime> RandomDates() {
    static const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::mt19937 random(kSeed);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<Tavik_Time_DateTime> dates(kDateCount);
    for (Tavik_Time_DateTime& date : dates) {
        date = Tavik_Time_DateTime{};
        date.year = pick(kFirstYear, kLastYear);
        date.month = pick(1, 12);
        const bool leapFebruary = date.month == 2 && StreamSourceTimeUtils::IsLeapYear(date.year);
        // Year and month must be drawn first, since the upper bound depends on both: February 2024
        // gives 28 + 1 = 29, February 2100 stays at 28.
        date.day = pick(1, kDaysInMonth[date.month - 1] + (leapFebruary ? 1 : 0));
        date.hour = pick(0, 23);
        date.minute = pick(0, 59);
        date.second = pick(0, 59);
        date.millisecond = pick(0, 999);
    }
    return dates;
}

// The set is generated on the first call and shared from then on, so every calendar row converts
// the same dates in the same order. Callers take the reference before their timed loop, which
// keeps the generation out of the measurement.
const std::vector<Tavik_Time_DateTime>& Dates() {
    static const std::vector<Tavik_Time_DateTime> dates = RandomDates();
    return dates;
}

// struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. It has no
// field for milliseconds, which is why ViaTimegm takes them separately.
struct tm ToTm(const Tavik_Time_DateTime& date) {
    struct tm broken {};
    broken.tm_year = date.year - 1900;
    broken.tm_mon = date.month - 1;
    broken.tm_mday = date.day;
    broken.tm_hour = date.hour;
    broken.tm_min = date.minute;
    broken.tm_sec = date.second;
    return broken;
}

// The struct is taken by value because timegm normalises the one it is given and writes to it; the
// caller's prepared copy stays as it was for the next round.
double ViaTimegm(struct tm broken, int64_t millisecond) {
    return static_cast<double>(timegm(&broken)) * kMsecPerSecond + static_cast<double>(millisecond);
}

// Days from 1970-01-01 to a proleptic Gregorian date, without a loop or a
// table: the year is counted from March, so the leap day ends it.
inline int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February count as the end of the year before: 1970-01-01 is handled as month 10,
    // counted from March as 0, of 1969.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives -400 / 400 = -1, which keeps yearOfEra within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // From March on, the month lengths repeat every five months with 153 days, and the integer
    // division yields the days before each month. January, month 10, gives (1530 + 2) / 5 = 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 1970-01-01 the era is 4 and the day of the era 135080, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

inline double ViaCivil(const Tavik_Time_DateTime& date) {
    const int64_t days = DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                       static_cast<unsigned>(date.day));
    const int64_t seconds = days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
    return static_cast<double>(seconds) * kMsecPerSecond + static_cast<double>(date.millisecond);
}

std::string Describe(const Tavik_Time_DateTime& date) {
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03lld", date.year, date.month,
             date.day, date.hour, date.minute, date.second,
             static_cast<long long>(date.millisecond));
    return text;
}

// Compares a peer with the library on the whole set before anything is timed, and stops at the
// first mismatch. Exact comparison of doubles is sound here: whole milliseconds up to the year
// 2100 stay far below 2^53, so each has an exact representation.
template <typename Convert>
bool AgreesOnAllDates(benchmark::State& state, Convert convert) {
    for (const Tavik_Time_DateTime& date : Dates()) {
        const double expected = StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(date);
        if (!bench::Agree(state, convert(date) == expected, Describe(date))) {
            return false;
        }
    }
    return true;
}

void CalendarLibrary(benchmark::State& state) {
    const std::vector<Tavik_Time_DateTime>& dates = Dates();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index from 4095 to 0 without a division or a branch that would add to
        // the measured time.
        benchmark::DoNotOptimize(
            StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(dates[i++ & (kDateCount - 1)]));
    }
}

void CalendarTimegm(benchmark::State& state) {
    if (!AgreesOnAllDates(state, [](const Tavik_Time_DateTime& date) {
            return ViaTimegm(ToTm(date), date.millisecond);
        })) {
        return;
    }
    // The conversion to struct tm is done ahead of the loop, so that the row charges timegm alone
    // and not the copying of fields.
    std::vector<struct tm> broken;
    for (const Tavik_Time_DateTime& date : Dates()) {
        broken.push_back(ToTm(date));
    }
    const std::vector<Tavik_Time_DateTime>& dates = Dates();
    size_t i = 0;
    for (auto _ : state) {
        const size_t at = i++ & (kDateCount - 1);
        benchmark::DoNotOptimize(ViaTimegm(broken[at], dates[at].millisecond));
    }
}

void CalendarCivil(benchmark::State& state) {
    if (!AgreesOnAllDates(state, ViaCivil)) {
        return;
    }
    const std::vector<Tavik_Time_DateTime>& dates = Dates();
    size_t i = 0;
    for (auto _ : state) {
        const Tavik_Time_DateTime& date = dates[i++ & (kDateCount - 1)];
        // Passing the address through the barrier keeps the compiler from working out the inlined
        // formula ahead of the loop.
        benchmark::DoNotOptimize(&date);
        benchmark::DoNotOptimize(ViaCivil(date));
    }
}

// XML date-time.

struct XmlCase {
    const char* name;
    const char* text;
    const char* dateFormat;  // for date::parse
};

// The fraction .5 is exact in binary, so rounding cannot set the readers apart. The first case
// also exercises the offset: 10:20:30.5+05:30 is 04:50:30.5Z.
const XmlCase kXmlCases[] = {
    {"offset", "2024-03-05T10:20:30.5+05:30", "%FT%T%Ez"},
    {"Z", "2024-03-05T10:20:30.5Z", "%FT%TZ"},
};

double ViaLibrary(const char* text) {
    // Starting from NaN makes a parse that stores nothing visible without looking at the return
    // value. NaN equals nothing, itself included, so two readers that both fail do not pass as
    // agreeing.
    double out = std::nan("");
    StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(text, out);
    return out;
}

// date::parse into milliseconds, reusing one stream as a careful caller
// would; the zone offset is applied by the parse itself.
struct DateParser {
    std::istringstream in;

    double operator()(const char* text, const char* format) {
        // Replacing the text does not reset the stream's state; an end-of-file or failure flag
        // left by the previous parse would make the next one fail at once.
        in.clear();
        in.str(text);
        // The precision of the time point decides how %T reads seconds: with milliseconds it takes
        // the decimals too, while whole seconds would leave ".5" in front of the zone.
        date::sys_time<std::chrono::milliseconds> point;
        in >> date::parse(format, point);
        if (in.fail()) {
            return std::nan("");
        }
        return static_cast<double>(point.time_since_epoch().count());
    }
};

// strptime for the fields, the fraction and the zone by hand, timegm for
// the seconds: the least a general-purpose caller gets away with.
double ViaStrptime(const char* text) {
    struct tm broken {};
    // strptime returns the first character it did not consume, here the fraction or the zone, or
    // null when the text does not match.
    const char* rest = strptime(text, "%Y-%m-%dT%H:%M:%S", &broken);
    if (rest == nullptr) {
        return std::nan("");
    }
    double fraction = 0.0;
    if (*rest == '.') {
        double scale = 0.1;
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, scale /= 10) {
            // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
            fraction += (*rest - '0') * scale;
        }
    }
    // Stays zero for "Z" and for a text without a zone, so both are read as UTC.
    long offsetSeconds = 0;
    if (*rest == '+' || *rest == '-') {
        const int sign = *rest == '+' ? 1 : -1;
        int hours = 0;
        int minutes = 0;
        if (sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2) {
            return std::nan("");
        }
        offsetSeconds = sign * (hours * 3600L + minutes * 60L);
    }
    const long long msec = static_cast<long long>(fraction * kMsecPerSecond + 0.5);
    // Local time runs ahead of UTC by a positive offset, so the offset is subtracted.
    return static_cast<double>(timegm(&broken) - offsetSeconds) * kMsecPerSecond +
           static_cast<double>(msec);
}

// A reader of exactly YYYY-MM-DDTHH:MM:SS[.digits][Z|+hh:mm|-hh:mm] and
// nothing else, as a client would write it for the one layout it expects:
// fixed offsets, no bounds beyond the layout, days from the civil date.
inline int Digits2(const char* p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Stops at the first character that is no digit, the terminator included, so it does not read past
// the end of a short string.
inline bool AllDigits(const char* p, int count) {
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return false;
        }
    }
    return true;
}

double ViaFixedLayout(const char* text) {
    const double invalid = std::nan("");
    // The tests must stay in this order: each position is read only after all those before it have
    // matched, so a text that ends early is rejected at its terminator.
    if (!AllDigits(text, 4) || text[4] != '-' || !AllDigits(text + 5, 2) || text[7] != '-' ||
        !AllDigits(text + 8, 2) || text[10] != 'T' || !AllDigits(text + 11, 2) || text[13] != ':' ||
        !AllDigits(text + 14, 2) || text[16] != ':' || !AllDigits(text + 17, 2)) {
        return invalid;
    }
    const int year = Digits2(text) * 100 + Digits2(text + 2);
    const int month = Digits2(text + 5);
    const int day = Digits2(text + 8);
    const int hour = Digits2(text + 11);
    const int minute = Digits2(text + 14);
    const int second = Digits2(text + 17);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59) {
        return invalid;
    }
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t msec = (days * 86400 + hour * 3600 + minute * 60 + second) * 1000;
    const char* p = text + 19;
    if (*p == '.') {
        int64_t fraction = 0;
        int64_t scale = 1;
        // The bound on scale takes at most twelve decimals, which keeps fraction * 2000 well
        // inside 64 bits. A thirteenth digit is left unread and fails the check for the end of the
        // text.
        for (++p; *p >= '0' && *p <= '9' && scale < 1000000000000; ++p, scale *= 10) {
            fraction = fraction * 10 + (*p - '0');
        }
        // Works in half milliseconds: ".5" gives 5 * 2000 / 10 = 1000, then 1001 / 2 = 500;
        // ".0005" gives 1, then 2 / 2 = 1. A result of 1000 simply carries into the next second.
        msec += (fraction * 2000 / scale + 1) / 2;  // to the nearest millisecond, half up
    }
    if (*p == 'Z') {
        ++p;
    } else if ((*p == '+' || *p == '-') && AllDigits(p + 1, 2) && p[3] == ':' &&
               AllDigits(p + 4, 2)) {
        const int hours = Digits2(p + 1);
        const int minutes = Digits2(p + 4);
        // Offsets reach 14:00 at most, in either direction: +14:00 passes and +14:30 does not.
        if (hours > 14 || (hours == 14 && minutes != 0) || minutes > 59) {
            return invalid;
        }
        const int64_t offset = (hours * 3600 + minutes * 60) * 1000;
        msec += *p == '+' ? -offset : offset;
        p += 6;
    }
    // Anything left after the zone makes the whole text invalid.
    return *p == '\0' ? static_cast<double>(msec) : invalid;
}

void XmlFixedLayout(benchmark::State& state, const XmlCase& xml) {
    if (!bench::Agree(state, ViaFixedLayout(xml.text) == ViaLibrary(xml.text), xml.text)) {
        return;
    }
    const char* input = xml.text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        benchmark::DoNotOptimize(ViaFixedLayout(input));
    }
}

void XmlLibrary(benchmark::State& state, const XmlCase& xml) {
    // The peers are checked against this result in their own rows, so here it only has to be a
    // number.
    if (!bench::Agree(state, !std::isnan(ViaLibrary(xml.text)), xml.text)) {
        return;
    }
    double out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(xml.text, out));
        benchmark::DoNotOptimize(out);
    }
}

// Unpadded fields and a lower-case "t", which is no delimiter: the day's
// field is "5t10", read as 5, and every later field moves up one, so this
// is 2024-03-05T20:30:05Z. No peer reads it so; the row shows what leaving
// the usual layout costs.
const XmlCase kOffPath = {"off-path: unpadded, lower-case t", "2024-3-5t10:20:30.5Z", ""};
// 19787 days of 86400 seconds up to 2024-03-05, plus 73805 seconds for 20:30:05, in milliseconds.
constexpr double kOffPathMsec = 1709670605000.0;

void XmlOffPath(benchmark::State& state) {
    if (!bench::Agree(state, ViaLibrary(kOffPath.text) == kOffPathMsec, kOffPath.text)) {
        return;
    }
    double out = 0;
    const char* input = kOffPath.text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        benchmark::DoNotOptimize(
            StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(input, out));
        benchmark::DoNotOptimize(out);
    }
}

void XmlDateParse(benchmark::State& state, const XmlCase& xml) {
    // Built once outside the loop, so the cost of constructing a stream is not counted.
    DateParser parse;
    if (!bench::Agree(state, parse(xml.text, xml.dateFormat) == ViaLibrary(xml.text), xml.text)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(xml.text, xml.dateFormat));
    }
}

void XmlStrptime(benchmark::State& state, const XmlCase& xml) {
    if (!bench::Agree(state, ViaStrptime(xml.text) == ViaLibrary(xml.text), xml.text)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ViaStrptime(xml.text));
    }
}

void Register() {
    const std::string calendar = "ConvertSysTimeToMSecFromEpoch";
    bench::Register(bench::Name(calendar, "random 1970-2100", bench::kLibrary), CalendarLibrary);
    bench::Register(bench::Name(calendar, "random 1970-2100", "timegm"), CalendarTimegm);
    bench::Register(bench::Name(calendar, "random 1970-2100", "days-from-civil"), CalendarCivil);

    const std::string xml = "GetUTCTimeInMsecsFromXMLDateTime";
    for (const XmlCase& xmlCase : kXmlCases) {
        bench::Register(bench::Name(xml, xmlCase.name, bench::kLibrary), XmlLibrary, xmlCase);
        bench::Register(bench::Name(xml, xmlCase.name, "date::parse"), XmlDateParse, xmlCase);
        bench::Register(bench::Name(xml, xmlCase.name, "strptime+timegm"), XmlStrptime, xmlCase);
        bench::Register(bench::Name(xml, xmlCase.name, "fixed-layout reader"), XmlFixedLayout,
                        xmlCase);
    }
    bench::Register(bench::Name(xml, kOffPath.name, bench::kLibrary), XmlOffPath);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
