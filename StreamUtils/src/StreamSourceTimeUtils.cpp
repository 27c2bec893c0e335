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
// The XML parser reads its grammar in one pass over the text, finding the
// fields the tokenizer would cut from a copy of its first 29 characters and
// reading each number as atoi would, saturated, without copying or cutting
// the text. The same pass notes where the '.', '+' and '-' that the fraction
// and the zone ask about lie, to the end of the text.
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
constexpr int kFractionField = kSecondField + 1;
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

// Bytes of a date-time text as the locator tells them apart when a field
// is not digits alone: the delimiters "-:.TZ+" and the terminator end a
// field, the rest belong to it.
constexpr uint8_t kFieldByte = 0;
constexpr uint8_t kDelimiterByte = 1;
constexpr uint8_t kEndByte = 2;
constexpr uint8_t kEndsField = kDelimiterByte | kEndByte;

struct XmlByteTable {
    uint8_t kind[256];
    constexpr XmlByteTable() : kind() {
        for (int c = 0; c < 256; ++c) {
            kind[c] = kFieldByte;
        }
        for (const char* d = "-:.TZ+"; *d != '\0'; ++d) {
            kind[static_cast<unsigned char>(*d)] = kDelimiterByte;
        }
        kind[0] = kEndByte;
    }
};
constexpr XmlByteTable kXmlBytes;

// The fraction and the zone ask whether a '.', '+' or '-' occurs anywhere
// from some field on, to the very end of the text. The locator notes each
// delimiter it passes in a slot of the low three bits of its byte, which
// those three share with no other delimiter, so the questions need no
// second scan.
constexpr unsigned kMarkSlots = 8;
constexpr unsigned MarkSlot(unsigned char c) {
    return c & (kMarkSlots - 1);
}
static_assert(MarkSlot('+') != MarkSlot('-') && MarkSlot('+') != MarkSlot('.') &&
                  MarkSlot('-') != MarkSlot('.'),
              "the marks need slots of their own");
static_assert(MarkSlot(':') != MarkSlot('+') && MarkSlot(':') != MarkSlot('-') &&
                  MarkSlot(':') != MarkSlot('.') && MarkSlot('T') != MarkSlot('+') &&
                  MarkSlot('T') != MarkSlot('-') && MarkSlot('T') != MarkSlot('.') &&
                  MarkSlot('Z') != MarkSlot('+') && MarkSlot('Z') != MarkSlot('-') &&
                  MarkSlot('Z') != MarkSlot('.'),
              "the other delimiters must not overwrite a mark");
// A mark past every field's beginning: for what lies after the fields.
constexpr size_t kMarkBeyond = SIZE_MAX;

// The fields as the locator finds them: the first `count` tokens' bounds in
// the text and their numbers as atoi reads them, saturated to the int
// range; the missing ones are empty, 0, and lie at `stop`, the end of the
// characters taken part. Bit n of `irregular` is set when field n is not
// digits alone, or was cut at the limit, or has more digits than
// kMaxPlainDigits. mark holds, for the slots of '.', '+' and '-', one more
// than the position of the delimiter's last occurrence, 0 for none.
struct XmlFields {
    int count;
    uint8_t stop;
    uint8_t begin[kXmlFieldCount];
    uint8_t end[kXmlFieldCount];
    uint32_t irregular;
    int32_t number[kXmlFieldCount];
    size_t mark[kMarkSlots];
};
static_assert(kXmlCopySize <= UINT8_MAX, "field positions are bytes");

// Digits whose number cannot leave the int range, nor the unsigned
// arithmetic that reads them wrap.
constexpr size_t kMaxPlainDigits = 9;

inline size_t BeginOf(const XmlFields& fields, int n) {
    return n < fields.count ? fields.begin[n] : fields.stop;
}

inline int32_t NumberOf(const XmlFields& fields, int n) {
    return n < fields.count ? fields.number[n] : 0;
}

inline bool IsPlain(const XmlFields& fields, int n) {
    return n < fields.count && (fields.irregular & (1u << n)) == 0;
}

inline uint32_t Digit(unsigned char c) {
    return static_cast<uint32_t>(c - '0');
}

constexpr uint32_t kLastDigit = 9;

// A token as atoi reads it: white space, then digits, saturated to the int
// range, the rest ignored. A token holds no sign: both are delimiters.
int32_t TokenNumber(const unsigned char* p, const unsigned char* end) {
    for (; p != end && streambytes::IsSpace(*p); ++p) {
    }
    // At most INT32_MAX * 10 + 9 before the cap: well inside 64 bits.
    int64_t number = 0;
    for (; p != end && streambytes::IsDigit(*p); ++p) {
        number = std::min<int64_t>(number * kDecimal + Digit(*p), INT32_MAX);
    }
    return static_cast<int32_t>(number);
}

// The rest of a field that is not a few plain digits, from `i` to the
// delimiter or terminator that ends it, and its number from the token cut
// at the limit. Returns the position where the field ends.
__attribute__((noinline)) size_t ReadIrregularField(const unsigned char* bytes, size_t begin,
                                                    size_t i, int32_t& number) {
    for (; (kXmlBytes.kind[bytes[i]] & kEndsField) == 0; ++i) {
    }
    number = TokenNumber(bytes + begin, bytes + std::min(i, kXmlFieldLimit));
    return i;
}

// Notes the '.', '+' and '-' of the text from `bytes` on as lying beyond
// every field. Only texts longer than the fields or their limit get here.
__attribute__((noinline, cold)) void MarkRest(const unsigned char* bytes, XmlFields& fields) {
    for (; *bytes != '\0'; ++bytes) {
        if (*bytes == '.' || *bytes == '+' || *bytes == '-') {
            fields.mark[MarkSlot(*bytes)] = kMarkBeyond;
        }
    }
}

// The one reader of the grammar, in one pass that neither copies nor cuts
// the text: runs of delimiters separate fields, those at the start are
// skipped, and no field takes anything from the kXmlFieldLimit-th
// character on. The bytes are read up to the terminator and the limit is
// applied where a field begins or ends, so the loops over them test
// nothing else. A field of a few digits, the usual layout's, is converted
// as it is passed; any other goes to the general reading.
void LocateXmlFields(const unsigned char* bytes, XmlFields& fields) {
    fields.mark[MarkSlot('.')] = 0;
    fields.mark[MarkSlot('+')] = 0;
    fields.mark[MarkSlot('-')] = 0;
    fields.irregular = 0;
    size_t i = 0;
    unsigned char c = bytes[0];
    int n = 0;
    for (;;) {
        for (; kXmlBytes.kind[c] == kDelimiterByte; c = bytes[++i]) {
            fields.mark[MarkSlot(c)] = i + 1;
        }
        if (c == '\0' || i >= kXmlFieldLimit) {
            break;
        }
        const size_t begin = i;
        fields.begin[n] = static_cast<uint8_t>(begin);
        uint32_t number = 0;
        for (uint32_t digit; (digit = Digit(c)) <= kLastDigit; c = bytes[++i]) {
            number = number * kDecimal + digit;
        }
        if ((kXmlBytes.kind[c] & kEndsField) == 0 || i > kXmlFieldLimit ||
            i - begin > kMaxPlainDigits) {
            int32_t read = 0;
            i = ReadIrregularField(bytes, begin, i, read);
            c = bytes[i];
            number = static_cast<uint32_t>(read);
            fields.irregular |= 1u << n;
        }
        fields.end[n] = static_cast<uint8_t>(std::min(i, kXmlFieldLimit));
        fields.number[n] = static_cast<int32_t>(number);
        if (++n == kXmlFieldCount || i > kXmlFieldLimit) {
            break;
        }
    }
    fields.count = n;
    fields.stop = static_cast<uint8_t>(std::min(i, kXmlFieldLimit));
    // Stopped at the limit or after the last field: the rest still counts
    // for the marks.
    if (c != '\0') {
        MarkRest(bytes + i, fields);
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
__attribute__((noinline)) bool ReadSecondsMsec(const char* text, int32_t& total) {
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

// Logs the first field out of its range, in the order year, month, day,
// hour, minute, second.
__attribute__((noinline, cold)) void LogBadField(int32_t year, int32_t month, int32_t day,
                                                 int32_t hour, int32_t minute, int32_t second) {
    if (year < 1) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid year field %u",
                   static_cast<unsigned>(year));
    } else if (month < 1 || month > kMaxMonth) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid month field %u",
                   static_cast<unsigned>(month));
    } else if (day < 1 || day > kMaxDay) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid day field %u",
                   static_cast<unsigned>(day));
    } else if (hour > kMaxHour) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid hour field %u",
                   static_cast<unsigned>(hour));
    } else if (minute > kMaxMinute) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid minute field %u",
                   static_cast<unsigned>(minute));
    } else {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(second));
    }
}

// Year, month, day, hour, minute and second from fields 0 to 5; false, with
// the message of the first field out of its range, unless all are in range.
// No field can be negative: a sign is a delimiter.
bool ReadDateAndTime(const XmlFields& fields, Tavik_Time_DateTime& record) {
    const int32_t year = NumberOf(fields, 0);
    const int32_t month = NumberOf(fields, 1);
    const int32_t day = NumberOf(fields, 2);
    const int32_t hour = NumberOf(fields, 3);
    const int32_t minute = NumberOf(fields, 4);
    const int32_t second = NumberOf(fields, kSecondField);
    if (!(year >= 1 && month >= 1 && month <= kMaxMonth && day >= 1 && day <= kMaxDay &&
          hour <= kMaxHour && minute <= kMaxMinute && second <= kMaxSecond)) {
        LogBadField(year, month, day, hour, minute, second);
        return false;
    }
    record = Tavik_Time_DateTime{year, month, 0, day, hour, minute, second, 0};
    return true;
}

// Whether the delimiter `c` occurs in the text from position `from` on.
inline bool MarkedFrom(const XmlFields& fields, unsigned char c, size_t from) {
    return fields.mark[MarkSlot(c)] > from;
}

// The seconds with their fraction, once a '.' occurs from the seconds on.
// The usual "digits.digits" with one to three fraction digits ending before
// the end of the copy is exactly what atof reads of them, so the
// milliseconds are the fraction's field, scaled. Any other form is read
// again from the text as atof reads it and rounded to milliseconds
// (59.9996 becomes second 60); a number that is not finite or not below 60
// fails.
bool ReadFraction(const char* text, const XmlFields& fields, Tavik_Time_DateTime& record) {
    const size_t secondsEnd = fields.end[kSecondField];
    const size_t fractionLength =
        static_cast<size_t>(fields.end[kFractionField] - fields.begin[kFractionField]);
    if (IsPlain(fields, kSecondField) && IsPlain(fields, kFractionField) &&
        fields.begin[kFractionField] == secondsEnd + 1 && text[secondsEnd] == '.' &&
        fractionLength <= kMsecDigits && fields.end[kFractionField] < kXmlFieldLimit) {
        record.millisecond =
            NumberOf(fields, kFractionField) * kMsecPerFractionUnit[fractionLength];
        return true;
    }
    int32_t total = 0;
    if (!ReadSecondsMsec(text + BeginOf(fields, kSecondField), total)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR, "Error: Invalid second field %u",
                   static_cast<unsigned>(record.second));
        return false;
    }
    record.second = total / kMsecPerSecondInt;
    record.millisecond = total % kMsecPerSecondInt;
    return true;
}

// The zone's offset to UTC in milliseconds, 0 when no '+' or '-' occurs in
// the text from the character before the zone's hours on. False, without a
// message, beyond +/-14:00 or with minutes from 60 up.
bool ReadZoneOffset(const XmlFields& fields, int hoursField, int64_t& offsetMsec) {
    // The hours field never begins the text: the year, at least 1, is before it.
    const size_t sign = BeginOf(fields, hoursField) - 1u;
    const bool ahead = MarkedFrom(fields, '+', sign);
    if (!ahead && !MarkedFrom(fields, '-', sign)) {
        offsetMsec = 0;
        return true;
    }
    const int64_t hours = NumberOf(fields, hoursField);
    const int64_t minutes = NumberOf(fields, hoursField + 1);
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
    LocateXmlFields(reinterpret_cast<const unsigned char*>(input), fields);
    Tavik_Time_DateTime record;
    if (!ReadDateAndTime(fields, record)) {
        return false;
    }
    int zoneField = kZoneHoursField;
    if (MarkedFrom(fields, '.', BeginOf(fields, kSecondField))) {
        if (!ReadFraction(input, fields, record)) {
            return false;
        }
        zoneField = kZoneHoursField + 1;
    }
    int64_t offsetMsec = 0;
    if (!ReadZoneOffset(fields, zoneField, offsetMsec)) {
        return false;
    }
    out = MsecSinceYear1(record) - kEpochMsec + static_cast<double>(offsetMsec);
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_HEADERS, "XML date time %s, UTC time in msec %f",
               text, out);
    return true;
}
