// ConvertSysTimeToMSecFromEpoch against an independent count of days from
// the civil date (400-year eras from 0000-03-01). Records whose fields all lie
// in their ranges must agree to the millisecond; any other record, however
// wild, must still convert without undefined behaviour.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "CivilDays.h"
#include "FuzzInput.h"
#include "StreamSourceTimeUtils.h"

namespace {

constexpr int64_t kMsecPerDay = 86400000;

// The month must already be 1 to 12, since it indexes the table unchecked. Year 2000 is leap
// through the 400 rule, 1900 is not.
int64_t DaysInMonth(int64_t year, int64_t month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The month test has to stand before the day test: short-circuiting keeps a wild month away from
// DaysInMonth. The weekday is not looked at.
bool InRange(const Tavik_Time_DateTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.millisecond >= 0 &&
           t.millisecond <= 999;
}

// The 64-bit factors keep the products from overflowing an int. A time of 01:02:03.004 adds
// 3723004 to the day's milliseconds.
int64_t Expected(const Tavik_Time_DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * kMsecPerDay + t.hour * 3600000ll +
           t.minute * 60000ll + t.second * 1000ll + t.millisecond;
}

// The cast lets fields go negative: 0xFFFFFFFF becomes -1.
int32_t Field(fuzz::Input& in) {
    return static_cast<int32_t>(in.U32());
}

// Folds raw fields into their ranges, so most inputs land on a valid date.
Tavik_Time_DateTime Folded(const Tavik_Time_DateTime& raw) {
    Tavik_Time_DateTime t = raw;
    // The first remainder may be negative, so the span is added before the second. Month -1 gives
    // -1, then 11, then 12. Values already in range move too: month 1 becomes 2.
    auto fold = [](int64_t v, int64_t lo, int64_t hi) {
        return lo + (v % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1);
    };
    t.year = static_cast<int32_t>(fold(raw.year, 1, 9999));
    t.month = static_cast<int32_t>(fold(raw.month, 1, 12));
    // Needs the folded year and month, because the span is that month's length.
    t.day = static_cast<int32_t>(fold(raw.day, 1, DaysInMonth(t.year, t.month)));
    t.hour = static_cast<int32_t>(fold(raw.hour, 0, 23));
    t.minute = static_cast<int32_t>(fold(raw.minute, 0, 59));
    t.second = static_cast<int32_t>(fold(raw.second, 0, 59));
    t.millisecond = fold(raw.millisecond, 0, 999);
    return t;
}

void Check(const Tavik_Time_DateTime& t) {
    const double got = StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(t);
    // Without a reference value for such a record, the only demand on the result is that it is a
    // number.
    if (!InRange(t)) {
        if (std::isnan(got))
            fuzz::Fail("calendar", "NaN for an out-of-range record");
        return;
    }
    const int64_t expected = Expected(t);
    // Exact comparison is sound here: through year 9999 the milliseconds stay far below 2^53, so
    // the double holds them without rounding.
    if (got != static_cast<double>(expected)) {
        fprintf(stderr, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld gave %.0f, expected %lld\n",
                static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day),
                static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second),
                static_cast<long long>(t.millisecond), got, static_cast<long long>(expected));
        fuzz::Fail("calendar", "mismatch with days-from-civil");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    while (!in.Empty()) {
        Tavik_Time_DateTime raw{};
        raw.year = Field(in);
        raw.month = Field(in);
        // Neither Expected nor InRange reads the weekday, so an arbitrary one must not change the
        // result.
        raw.weekday = Field(in);
        raw.day = Field(in);
        raw.hour = Field(in);
        raw.minute = Field(in);
        raw.second = Field(in);
        raw.millisecond = static_cast<int64_t>((static_cast<uint64_t>(in.U32()) << 32) | in.U32());
        Check(raw);
        Check(Folded(raw));
    }
    return 0;
}
