// Calendar conversion and XML date-time parsing.
//
// The day count is closed-form: the whole years before the record's year and
// the leap day of its own year (for March on) come from one set of divisions
// over the years up to the last February the record has passed, and the
// months come from a prefix table while m_daysEachMonth holds the standard
// values. A client may change the exported table; then its entries are summed
// as they stand. Everything up to whole seconds is exact in 64 bits for any
// record; only the final milliseconds are a double.
//
// The XML parser cuts one bounded copy of the text and reads its numbers
// with a saturating atoi, so no field overflows. The common fixed layout is
// read straight from the text first, to the same result; everything else,
// every error included, takes the general way.
#include "StreamSourceTimeUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "StreamLog.h"
#include "StreamTextUtils.h"
#include "Tavik_StdText.h"

int32_t m_daysEachMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr int kMonthsPerYear = 12;
constexpr int kFirstMonthAfterLeapDay = 3;
constexpr int64_t kDaysPerYear = 365;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;
constexpr double kMsecPerSecond = 1000.0;

// ConvertSysTimeToMSec of 1970-01-01T00:00:00.000.
constexpr double kEpochMsec = 62135596800000.0;

constexpr int32_t kStandardDaysEachMonth[kMonthsPerYear] = {31, 28, 31, 30, 31, 30,
                                                            31, 31, 30, 31, 30, 31};

// Days of the first n months of a common year, n = 0 to 12.
constexpr int32_t kStandardDaysBeforeMonth[kMonthsPerYear + 1] = {0,   31,  59,  90,  120, 151, 181,
                                                                  212, 243, 273, 304, 334, 365};

bool TableIsStandard() {
    int32_t diff = 0;
    for (int i = 0; i < kMonthsPerYear; ++i) {
        diff |= m_daysEachMonth[i] ^ kStandardDaysEachMonth[i];
    }
    return diff == 0;
}

// Days of the first `months` entries of m_daysEachMonth, months = 0 to 12.
int64_t DaysOfWholeMonths(int months) {
    if (TableIsStandard()) {
        return kStandardDaysBeforeMonth[months];
    }
    int64_t days = 0;
    for (int i = 0; i < months; ++i) {
        days += m_daysEachMonth[i];
    }
    return days;
}

// Days of the whole years before `year` and of its whole months before
// `month`, the leap day included once February is past.
int64_t DaysBeforeMonth(int32_t year, int32_t month) {
    const bool pastFebruary = month >= kFirstMonthAfterLeapDay;
    int64_t days;
    if (year >= 1) {
        // Leap years among 1 .. year-1, or 1 .. year once February is past.
        const uint32_t wholeYears = static_cast<uint32_t>(year) - 1u;
        const uint32_t counted = wholeYears + (pastFebruary ? 1u : 0u);
        const uint32_t centuries = counted / 100u;
        days = static_cast<int64_t>(wholeYears) * kDaysPerYear +
               static_cast<int64_t>(counted / 4u - centuries + centuries / 4u);
    } else {
        days = (pastFebruary && StreamSourceTimeUtils::IsLeapYear(year)) ? 1 : 0;
    }
    const int wholeMonths =
        month <= 1 ? 0 : (month > kMonthsPerYear ? kMonthsPerYear : static_cast<int>(month) - 1);
    return days + DaysOfWholeMonths(wholeMonths);
}

// ConvertSysTimeToMSec, kept file-local so that the library's own callers do
// not go through the exported symbol.
inline double MsecSinceYear1(const Tavik_Time_DateTime& dateTime) {
    const int64_t wholeDays = dateTime.day >= 1 ? static_cast<int64_t>(dateTime.day) - 1 : 0;
    const int64_t days = DaysBeforeMonth(dateTime.year, dateTime.month) + wholeDays;
    const int64_t seconds =
        days * kSecondsPerDay + static_cast<int64_t>(dateTime.hour) * kSecondsPerHour +
        static_cast<int64_t>(dateTime.minute) * kSecondsPerMinute + dateTime.second;
    return static_cast<double>(seconds) * kMsecPerSecond +
           static_cast<double>(dateTime.millisecond);
}

// XML date-time: at most this many bytes of the text, terminator included,
// are cut into fields.
constexpr size_t kXmlCopySize = 30;
const char kXmlDelimiters[] = "-:.TZ+";
constexpr int kXmlTokenCount = 9;
constexpr int kSecondToken = 5;
// The zone's hours token, one later when a fraction of a second comes first.
constexpr int kZoneHoursToken = 6;

constexpr int32_t kMaxMonth = 12;
constexpr int32_t kMaxDay = 31;
constexpr int32_t kMaxHour = 23;
constexpr int32_t kMaxMinute = 59;
constexpr int32_t kMaxSecond = 59;
constexpr double kSecondsPerMinuteLimit = 60.0;
constexpr int32_t kMsecPerSecondInt = 1000;
constexpr int32_t kMaxZoneHours = 14;
constexpr int32_t kMinutesPerHour = 60;

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Length of `text`, but at most kXmlCopySize.
size_t BoundedLengthXml(const char* text) {
    size_t n = 0;
    while (n < kXmlCopySize && text[n] != '\0') {
        ++n;
    }
    return n;
}

// atoi, saturating at the ends of the 32-bit range instead of overflowing.
int32_t ReadInt(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (!IsDigit(*p) && isspace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    constexpr int64_t kLimit = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Up to this many decimal digits form an integer that a double holds
// exactly, and their powers of ten are exact too.
constexpr int kMaxExactDigits = 15;
constexpr double kExactPowersOfTen[kMaxExactDigits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The number at `text`, as atof reads it. The plain "digits[.digits]" form
// of XML seconds is read here: with both the digits and the power of ten
// exact, the one division rounds correctly, as atof does. Signs, blanks,
// exponents, hexadecimal and longer numbers go to atof itself.
double ReadDecimal(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint64_t digits = 0;
    int count = 0;
    for (; IsDigit(*p) && count <= kMaxExactDigits; ++p, ++count) {
        digits = digits * 10 + (*p - '0');
    }
    int fractionCount = 0;
    if (count != 0 && *p == '.') {
        for (++p; IsDigit(*p) && count <= kMaxExactDigits; ++p, ++count, ++fractionCount) {
            digits = digits * 10 + (*p - '0');
        }
    }
    if (count == 0 || count > kMaxExactDigits || IsDigit(*p) || *p == 'e' || *p == 'E' ||
        *p == 'x' || *p == 'X') {
        return atof(text);
    }
    return static_cast<double>(digits) / kExactPowersOfTen[fractionCount];
}

// Year, month, day, hour, minute and second from tokens 0 to 5, checked in
// that order; the first bad field is logged and fails.
bool ReadDateAndTime(char* const tokens[], Tavik_Time_DateTime& record) {
    record.year = ReadInt(tokens[0]);
    if (record.year < 1) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid year field %u",
                   static_cast<unsigned>(record.year));
        return false;
    }
    record.month = ReadInt(tokens[1]);
    if (record.month < 1 || record.month > kMaxMonth) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid month field %u",
                   static_cast<unsigned>(record.month));
        return false;
    }
    record.day = ReadInt(tokens[2]);
    if (record.day < 1 || record.day > kMaxDay) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid day field %u",
                   static_cast<unsigned>(record.day));
        return false;
    }
    record.hour = ReadInt(tokens[3]);
    if (record.hour > kMaxHour) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid hour field %u",
                   static_cast<unsigned>(record.hour));
        return false;
    }
    record.minute = ReadInt(tokens[4]);
    if (record.minute > kMaxMinute) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid minute field %u",
                   static_cast<unsigned>(record.minute));
        return false;
    }
    record.second = ReadInt(tokens[5]);
    if (record.second > kMaxSecond) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(record.second));
        return false;
    }
    return true;
}

// With a '.' anywhere from the seconds on, the seconds are read again as a
// decimal number and rounded to milliseconds (59.9996 becomes second 60), and
// the zone moves one token later. A number that is not finite or not below 60
// fails.
bool ReadFraction(const char* seconds, Tavik_Time_DateTime& record, int& zoneToken) {
    if (std_strchr(seconds, '.') == nullptr) {
        return true;
    }
    const double value = ReadDecimal(seconds);
    if (!(value >= 0.0 && value < kSecondsPerMinuteLimit)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(record.second));
        return false;
    }
    const int32_t total = static_cast<int32_t>(value * kMsecPerSecond + 0.5);
    record.second = total / kMsecPerSecondInt;
    record.millisecond = total % kMsecPerSecondInt;
    zoneToken = kZoneHoursToken + 1;
    return true;
}

// The zone's offset to UTC in milliseconds, 0 when no '+' or '-' follows
// `zone` (the character before the zone's hours). False, without a message,
// beyond +/-14:00 or with minutes from 60 up.
bool ReadZoneOffset(const char* zone, const char* hoursToken, const char* minutesToken,
                    int64_t& offsetMsec) {
    const bool ahead = std_strchr(zone, '+') != nullptr;
    if (!ahead && std_strchr(zone, '-') == nullptr) {
        offsetMsec = 0;
        return true;
    }
    const int64_t hours = ReadInt(hoursToken);
    const int64_t minutes = ReadInt(minutesToken);
    if (hours > kMaxZoneHours || (hours == kMaxZoneHours && minutes != 0) ||
        minutes >= kMinutesPerHour) {
        return false;
    }
    const int64_t msec =
        (hours * kSecondsPerHour + minutes * kSecondsPerMinute) * kMsecPerSecondInt;
    offsetMsec = ahead ? -msec : msec;
    return true;
}

// The fixed layout YYYY-MM-DDTHH:MM:SS[.f][Z|+hh:mm|-hh:mm], whole within
// the tokenizer's copy and with every field in range, is read here straight
// from the text; what it computes is what the tokens would give. Anything
// else, and every error, is left to the tokenizer so that each message
// stays the same. A fraction has at most kXmlCopySize - 21 digits, well
// within what ReadDecimal reads exactly.
constexpr size_t kXmlFixedLength = 19;  // YYYY-MM-DDTHH:MM:SS
constexpr size_t kXmlZoneLength = 6;    // +hh:mm

// The two digits at `p` as a number, or -1.
int32_t TwoDigits(const char* p) {
    const unsigned char tens = static_cast<unsigned char>(p[0]);
    const unsigned char ones = static_cast<unsigned char>(p[1]);
    if (!IsDigit(tens) || !IsDigit(ones)) {
        return -1;
    }
    return (tens - '0') * 10 + (ones - '0');
}

bool ReadFixedFields(const char* text, Tavik_Time_DateTime& record) {
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return false;
    }
    const int32_t century = TwoDigits(text);
    const int32_t yearOfCentury = century < 0 ? -1 : TwoDigits(text + 2);
    if (yearOfCentury < 0) {
        return false;
    }
    record.year = century * 100 + yearOfCentury;
    record.month = TwoDigits(text + 5);
    record.day = TwoDigits(text + 8);
    record.hour = TwoDigits(text + 11);
    record.minute = TwoDigits(text + 14);
    record.second = TwoDigits(text + 17);
    return record.year >= 1 && record.month >= 1 && record.month <= kMaxMonth && record.day >= 1 &&
           record.day <= kMaxDay && record.hour >= 0 && record.hour <= kMaxHour &&
           record.minute >= 0 && record.minute <= kMaxMinute && record.second >= 0 &&
           record.second <= kMaxSecond;
}

// The fraction after the seconds, rounded as ReadFraction rounds it; `p`
// moves past its digits.
bool ReadFixedFraction(const char*& p, Tavik_Time_DateTime& record) {
    uint64_t digits = static_cast<uint64_t>(record.second);
    int fractionCount = 0;
    for (++p; IsDigit(static_cast<unsigned char>(*p)); ++p, ++fractionCount) {
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (fractionCount == 0) {
        return false;
    }
    const double value = static_cast<double>(digits) / kExactPowersOfTen[fractionCount];
    const int32_t total = static_cast<int32_t>(value * kMsecPerSecond + 0.5);
    record.second = total / kMsecPerSecondInt;
    record.millisecond = total % kMsecPerSecondInt;
    return true;
}

// The zone from `p` on, the last `rest` bytes of the text.
bool ReadFixedZone(const char* p, size_t rest, int64_t& offsetMsec) {
    offsetMsec = 0;
    if (rest == 0) {
        return true;
    }
    if (*p == 'Z') {
        return rest == 1;
    }
    if (rest != kXmlZoneLength || (*p != '+' && *p != '-') || p[3] != ':') {
        return false;
    }
    const int32_t hours = TwoDigits(p + 1);
    const int32_t minutes = hours < 0 ? -1 : TwoDigits(p + 4);
    if (minutes < 0 || hours > kMaxZoneHours || (hours == kMaxZoneHours && minutes != 0) ||
        minutes >= kMinutesPerHour) {
        return false;
    }
    const int64_t msec =
        (hours * kSecondsPerHour + minutes * kSecondsPerMinute) * kMsecPerSecondInt;
    offsetMsec = *p == '+' ? -msec : msec;
    return true;
}

// True when `text` has the fixed layout and is valid; then `out` is set.
bool ParseFixedLayout(const char* text, double& out) {
    const size_t length = BoundedLengthXml(text);
    if (length < kXmlFixedLength || length >= kXmlCopySize) {
        return false;
    }
    Tavik_Time_DateTime record;
    memset(&record, 0, sizeof(record));
    if (!ReadFixedFields(text, record)) {
        return false;
    }
    const char* p = text + kXmlFixedLength;
    if (*p == '.' && !ReadFixedFraction(p, record)) {
        return false;
    }
    int64_t offsetMsec = 0;
    if (!ReadFixedZone(p, length - static_cast<size_t>(p - text), offsetMsec)) {
        return false;
    }
    out = MsecSinceYear1(record) - kEpochMsec + static_cast<double>(offsetMsec);
    return true;
}

}  // namespace

bool StreamSourceTimeUtils::IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

double StreamSourceTimeUtils::ConvertSysTimeToMSec(const Tavik_Time_DateTime& dateTime) {
    return MsecSinceYear1(dateTime);
}

double StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(const Tavik_Time_DateTime& dateTime) {
    return MsecSinceYear1(dateTime) - kEpochMsec;
}

bool StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(const char* text, double& out) {
    if (text != nullptr && ParseFixedLayout(text, out)) {
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_HEADERS,
                   "XML date time %s, UTC time in msec %f", text, out);
        return true;
    }
    char copy[kXmlCopySize];
    std_strlcpy(copy, text, sizeof(copy));
    BrantelStringTokenizer tokenizer(copy, kXmlDelimiters);
    char* tokens[kXmlTokenCount];
    for (char*& token : tokens) {
        token = tokenizer.GetNextToken();
    }

    Tavik_Time_DateTime record;
    memset(&record, 0, sizeof(record));
    if (!ReadDateAndTime(tokens, record)) {
        return false;
    }
    // Positions in the copy stand for the same offsets in the input, which
    // the fraction and the zone are looked up in.
    int zoneToken = kZoneHoursToken;
    if (!ReadFraction(text + (tokens[kSecondToken] - copy), record, zoneToken)) {
        return false;
    }
    int64_t offsetMsec = 0;
    if (!ReadZoneOffset(text + (tokens[zoneToken] - copy) - 1, tokens[zoneToken],
                        tokens[zoneToken + 1], offsetMsec)) {
        return false;
    }
    out = MsecSinceYear1(record) - kEpochMsec + static_cast<double>(offsetMsec);
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_HEADERS, "XML date time %s, UTC time in msec %f",
               text, out);
    return true;
}
