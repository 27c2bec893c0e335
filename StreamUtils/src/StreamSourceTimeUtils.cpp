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
// The XML parser reads its grammar in one pass over the text's first 29
// characters, finding the fields the tokenizer would cut from a copy of them
// and reading each number as atoi would, saturated, without copying or
// cutting the text. The fraction and the zone then look at the rest of the
// input as the grammar says.
#include "StreamSourceTimeUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "StreamBytes.h"
#include "StreamLog.h"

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

// XML date-time: the fields are the first nine tokens that the tokenizer
// would cut from a copy of the text's first kXmlFieldLimit characters.
constexpr size_t kXmlCopySize = 30;
constexpr size_t kXmlFieldLimit = kXmlCopySize - 1;
constexpr int kXmlFieldCount = 9;
constexpr int kSecondField = 5;
// The zone's hours field, one later when a fraction of a second comes first.
constexpr int kZoneHoursField = 6;

constexpr int32_t kMaxMonth = 12;
constexpr int32_t kMaxDay = 31;
constexpr int32_t kMaxHour = 23;
constexpr int32_t kMaxMinute = 59;
constexpr int32_t kMaxSecond = 59;
constexpr double kSecondsPerMinuteLimit = 60.0;
constexpr int32_t kMsecPerSecondInt = 1000;
constexpr int32_t kMaxZoneHours = 14;
constexpr int32_t kMinutesPerHour = 60;
constexpr int64_t kDecimal = 10;

// Bytes of a date-time text as the field reader tells them apart: the
// delimiters "-:.TZ+" and the terminator end a field, the rest belong to it.
enum XmlByte : unsigned char { kDelimiter, kEnd, kDigit, kSpace, kOtherFieldByte };

struct XmlByteTable {
    XmlByte kind[256];
    constexpr XmlByteTable() : kind() {
        for (int c = 0; c < 256; ++c) {
            kind[c] = streambytes::IsDigit(static_cast<unsigned char>(c))   ? kDigit
                      : streambytes::IsSpace(static_cast<unsigned char>(c)) ? kSpace
                                                                            : kOtherFieldByte;
        }
        for (const char* d = "-:.TZ+"; *d != '\0'; ++d) {
            kind[static_cast<unsigned char>(*d)] = kDelimiter;
        }
        kind[0] = kEnd;
    }
};
constexpr XmlByteTable kXmlBytes;

inline XmlByte KindOf(char c) {
    return kXmlBytes.kind[streambytes::Byte(c)];
}

// The nine fields: where each begins in the text, and its number as atoi
// reads the token, saturated to the int range. A missing field is 0 and
// begins at the end of the characters taken part.
struct XmlFields {
    uint8_t begin[kXmlFieldCount];
    int32_t number[kXmlFieldCount];
};
static_assert(kXmlCopySize <= UINT8_MAX, "field positions are offsets in bytes");

// The one reader of the grammar, in one pass that neither copies nor cuts
// the text: runs of delimiters separate fields, those at the start are
// skipped, and nothing from the kXmlFieldLimit-th character on is looked at.
// A token holds no sign (both are delimiters), so atoi reads its white
// space, then its digits, and ignores the rest.
void ReadXmlFields(const char* text, XmlFields& fields) {
    // The byte at `i`, or the terminator from kXmlFieldLimit on.
    auto kindAt = [text](size_t i) { return i < kXmlFieldLimit ? KindOf(text[i]) : kEnd; };
    size_t i = 0;
    for (int n = 0; n < kXmlFieldCount; ++n) {
        while (kindAt(i) == kDelimiter) {
            ++i;
        }
        fields.begin[n] = static_cast<uint8_t>(i);
        // Two digits and a delimiter, most fields of the usual layout.
        if (kindAt(i) == kDigit && kindAt(i + 1) == kDigit && kindAt(i + 2) <= kEnd) {
            fields.number[n] = (text[i] - '0') * kDecimal + (text[i + 1] - '0');
            i += 2;
            continue;
        }
        while (kindAt(i) == kSpace) {
            ++i;
        }
        // At most INT32_MAX * 10 + 9 before the cap: well inside 64 bits.
        int64_t number = 0;
        for (; kindAt(i) == kDigit; ++i) {
            number = std::min<int64_t>(number * kDecimal + (text[i] - '0'), INT32_MAX);
        }
        fields.number[n] = static_cast<int32_t>(number);
        while (kindAt(i) > kEnd) {
            ++i;
        }
    }
}

// Up to this many decimal digits form an integer that a double holds
// exactly, and their powers of ten are exact too.
constexpr int kMaxExactDigits = 15;
constexpr double kExactPowersOfTen[kMaxExactDigits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A fraction of at most this many digits is a whole number of
// milliseconds, which the rounding of its double value always gives back:
// that value times 1000 lies far closer than a half to the integer.
constexpr int kMsecDigits = 3;
constexpr int32_t kMsecPerFractionUnit[kMsecDigits + 1] = {1000, 100, 10, 1};
constexpr int32_t kSecondsPerMinuteInt = 60;

// The seconds at `text` as atof reads them, as total milliseconds rounded
// as int(value * 1000 + 0.5); false when they are not a finite number from
// 0 up to below 60. The plain "digits[.digits]" form is read here: with the
// digits and the power of ten both exact, the one division rounds
// correctly, as atof does, and up to three fraction digits need none. Signs,
// blanks, exponents, hexadecimal and longer numbers go to atof itself.
bool ReadSecondsMsec(const char* text, int32_t& total) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint64_t digits = 0;
    int count = 0;
    for (; streambytes::IsDigit(*p) && count <= kMaxExactDigits; ++p, ++count) {
        digits = digits * 10 + (*p - '0');
    }
    int fractionCount = 0;
    if (count != 0 && *p == '.') {
        for (++p; streambytes::IsDigit(*p) && count <= kMaxExactDigits;
             ++p, ++count, ++fractionCount) {
            digits = digits * 10 + (*p - '0');
        }
    }
    double value;
    if (count == 0 || count > kMaxExactDigits || streambytes::IsDigit(*p) || *p == 'e' ||
        *p == 'E' || *p == 'x' || *p == 'X') {
        value = atof(text);
    } else if (fractionCount <= kMsecDigits) {
        const int32_t scale = kMsecPerFractionUnit[fractionCount];
        if (digits >= static_cast<uint64_t>(kSecondsPerMinuteInt * kMsecPerSecondInt / scale)) {
            return false;
        }
        total = static_cast<int32_t>(digits) * scale;
        return true;
    } else {
        value = static_cast<double>(digits) / kExactPowersOfTen[fractionCount];
    }
    if (!(value >= 0.0 && value < kSecondsPerMinuteLimit)) {
        return false;
    }
    total = static_cast<int32_t>(value * kMsecPerSecond + 0.5);
    return true;
}

// Logs the first field of `record` out of its range, in the order year,
// month, day, hour, minute, second. Taken by value, so that the record of
// the common path can stay in registers.
__attribute__((noinline, cold)) void LogBadField(Tavik_Time_DateTime record) {
    if (record.year < 1) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid year field %u",
                   static_cast<unsigned>(record.year));
    } else if (record.month < 1 || record.month > kMaxMonth) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid month field %u",
                   static_cast<unsigned>(record.month));
    } else if (record.day < 1 || record.day > kMaxDay) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid day field %u",
                   static_cast<unsigned>(record.day));
    } else if (record.hour > kMaxHour) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid hour field %u",
                   static_cast<unsigned>(record.hour));
    } else if (record.minute > kMaxMinute) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid minute field %u",
                   static_cast<unsigned>(record.minute));
    } else {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(record.second));
    }
}

// Year, month, day, hour, minute and second from fields 0 to 5; false, with
// the message of the first field out of its range, unless all are in range.
// No field can be negative: a sign is a delimiter.
bool ReadDateAndTime(const XmlFields& fields, Tavik_Time_DateTime& record) {
    record.year = fields.number[0];
    record.month = fields.number[1];
    record.day = fields.number[2];
    record.hour = fields.number[3];
    record.minute = fields.number[4];
    record.second = fields.number[kSecondField];
    const bool inRange = record.year >= 1 && record.month >= 1 && record.month <= kMaxMonth &&
                         record.day >= 1 && record.day <= kMaxDay && record.hour <= kMaxHour &&
                         record.minute <= kMaxMinute && record.second <= kMaxSecond;
    if (!inRange) {
        LogBadField(record);
    }
    return inRange;
}

// Whether `c` occurs in `text`; the few characters after the seconds are
// searched here rather than through a call.
inline bool Contains(const char* text, char c) {
    for (; *text != '\0'; ++text) {
        if (*text == c) {
            return true;
        }
    }
    return false;
}

// With a '.' anywhere in the text from the seconds on, the seconds are read
// again as a decimal number and rounded to milliseconds (59.9996 becomes
// second 60), and the zone moves one field later. A number that is not
// finite or not below 60 fails.
bool ReadFraction(const char* seconds, Tavik_Time_DateTime& record, int& zoneField) {
    if (!Contains(seconds, '.')) {
        return true;
    }
    int32_t total = 0;
    if (!ReadSecondsMsec(seconds, total)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(record.second));
        return false;
    }
    record.second = total / kMsecPerSecondInt;
    record.millisecond = total % kMsecPerSecondInt;
    zoneField = kZoneHoursField + 1;
    return true;
}

// The zone's offset to UTC in milliseconds, 0 when no '+' or '-' occurs in
// the text from the character before the zone's hours on. False, without a
// message, beyond +/-14:00 or with minutes from 60 up.
bool ReadZoneOffset(const char* text, const XmlFields& fields, int hoursField,
                    int64_t& offsetMsec) {
    // The hours field never begins the text: the year, at least 1, is before it.
    const char* zone = text + fields.begin[hoursField] - 1;
    const bool ahead = Contains(zone, '+');
    if (!ahead && !Contains(zone, '-')) {
        offsetMsec = 0;
        return true;
    }
    const int64_t hours = fields.number[hoursField];
    const int64_t minutes = fields.number[hoursField + 1];
    if (hours > kMaxZoneHours || (hours == kMaxZoneHours && minutes != 0) ||
        minutes >= kMinutesPerHour) {
        return false;
    }
    const int64_t msec =
        (hours * kSecondsPerHour + minutes * kSecondsPerMinute) * kMsecPerSecondInt;
    offsetMsec = ahead ? -msec : msec;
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
    const char* input = text != nullptr ? text : "";
    XmlFields fields;
    ReadXmlFields(input, fields);
    Tavik_Time_DateTime record;
    memset(&record, 0, sizeof(record));
    if (!ReadDateAndTime(fields, record)) {
        return false;
    }
    int zoneField = kZoneHoursField;
    if (!ReadFraction(input + fields.begin[kSecondField], record, zoneField)) {
        return false;
    }
    int64_t offsetMsec = 0;
    if (!ReadZoneOffset(input, fields, zoneField, offsetMsec)) {
        return false;
    }
    out = MsecSinceYear1(record) - kEpochMsec + static_cast<double>(offsetMsec);
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_HEADERS, "XML date time %s, UTC time in msec %f",
               text, out);
    return true;
}
