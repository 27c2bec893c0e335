// Cookie dates: one table of the three layouts, chosen by the number of
// blank-separated fields, and one reader that cuts the text where each
// field is checked, in the order the checks run. Plain digits are turned
// into numbers directly; anything else in a number field goes to
// parseuint32, whose reading the layouts are defined by.
#include <string.h>

#include "HTTPCookieStore.h"
#include "HTTPCookieStoreParts.h"
#include "StreamBytes.h"
#include "StreamSourceTimeUtils.h"
#include "StreamTextUtils.h"
#include "Tavik_StdText.h"

namespace {

const char kMonthTable[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const int kMonthNameLen = 3;
const unsigned int kMonthsPerYear = 12;
const unsigned int kLastTwoDigitYear = 99;
const unsigned int kLastYearOf1900s = 69;  // two-digit years above it are 19xx

// The three cookie date layouts, told apart by their number of
// blank-separated fields. Field 0, the weekday, is never read; in the
// dashed layout one field holds day, month and year.
struct DateLayout {
    int fields;
    int day;
    int month;
    int year;
    int clock;
    int zone;  // kNoZone: no zone field; the time is always UTC
    bool dashed;
};
const int kNoZone = -1;
const DateLayout kDateLayouts[] = {
    {6, 1, 2, 3, 4, 5, false},        // Sun, 06 Nov 1994 08:49:37 GMT
    {5, 2, 1, 4, 3, kNoZone, false},  // Sun Nov 6 08:49:37 1994
    {4, 1, 1, 1, 2, 3, true},         // Sunday, 06-Nov-94 08:49:37 GMT
};
const int kMostDateFields = 6;
const int kClockPieces = 3;  // hour, minute, second
const int kDatePieces = 3;   // day, month, year

// Overwrites every `separator` in `text` with NUL, as strchop does, and
// returns the number of pieces (maximal runs of other characters); the
// first `most` of them go to `pieces`.
int CutPieces(char* text, char separator, char** pieces, int most) {
    int count = 0;
    bool inPiece = false;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == separator) {
            *p = '\0';
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            if (count < most) {
                pieces[count] = p;
            }
            ++count;
        }
    }
    return count;
}

// Whole-piece decimal number with parseuint32's reading; plain digits
// short enough not to wrap are read directly.
bool DateNumber(const char* piece, unsigned int& value) {
    uint32_t direct = 0;
    const size_t read = streambytes::ReadPlainDigits(piece, streambytes::kMostPlainDigits, &direct);
    if (read != 0 && piece[read] == '\0') {
        value = direct;
        return true;
    }
    return parseuint32(piece, 10, &value);
}

// The in-line month lookup: exactly three characters naming a month.
bool DateMonth(const char* piece, unsigned int& index) {
    if (streambytes::BoundedLength(piece, kMonthNameLen + 1) !=
        static_cast<size_t>(kMonthNameLen)) {
        return false;
    }
    for (index = 0; index < kMonthsPerYear; ++index) {
        if (memcmp(kMonthTable + index * kMonthNameLen, piece, kMonthNameLen) == 0) {
            return true;
        }
    }
    return false;
}

// Day, month and year into the record; a two-digit year above 69 is 19xx,
// any other two-digit year 20xx.
bool SetDate(const char* day, const char* month, const char* year, Tavik_Time_DateTime& record) {
    unsigned int dayValue = 0;
    unsigned int monthIndex = 0;
    unsigned int yearValue = 0;
    if (!DateNumber(day, dayValue) || !DateMonth(month, monthIndex) ||
        !DateNumber(year, yearValue)) {
        return false;
    }
    if (yearValue <= kLastTwoDigitYear) {
        yearValue += yearValue > kLastYearOf1900s ? 1900 : 2000;
    }
    record.day = static_cast<int32_t>(dayValue);
    record.month = static_cast<int32_t>(monthIndex + 1);
    record.year = static_cast<int32_t>(yearValue);
    return true;
}

bool SetClock(char* clock, Tavik_Time_DateTime& record) {
    char* pieces[kClockPieces];
    unsigned int hour = 0;
    unsigned int minute = 0;
    unsigned int second = 0;
    if (CutPieces(clock, ':', pieces, kClockPieces) != kClockPieces ||
        !DateNumber(pieces[0], hour) || !DateNumber(pieces[1], minute) ||
        !DateNumber(pieces[2], second)) {
        return false;
    }
    record.hour = static_cast<int32_t>(hour);
    record.minute = static_cast<int32_t>(minute);
    record.second = static_cast<int32_t>(second);
    return true;
}

const DateLayout* LayoutFor(int fields) {
    for (const DateLayout& layout : kDateLayouts) {
        if (layout.fields == fields) {
            return &layout;
        }
    }
    return nullptr;
}

// The one reading of a cookie date, cutting `text` in the order its
// fields are checked: blanks, the zone, the dashed date, then the clock.
bool LocateCookieDate(char* text, Tavik_Time_DateTime& record) {
    char* fields[kMostDateFields];
    const DateLayout* layout = LayoutFor(CutPieces(text, ' ', fields, kMostDateFields));
    if (layout == nullptr ||
        (layout->zone != kNoZone && std_strncmp(fields[layout->zone], "GMT", 3) != 0)) {
        return false;
    }
    const char* day = fields[layout->day];
    const char* month = fields[layout->month];
    const char* year = fields[layout->year];
    if (layout->dashed) {
        char* pieces[kDatePieces];
        if (CutPieces(fields[layout->day], '-', pieces, kDatePieces) != kDatePieces) {
            return false;
        }
        day = pieces[0];
        month = pieces[1];
        year = pieces[2];
    }
    return SetDate(day, month, year, record) && SetClock(fields[layout->clock], record);
}

}  // namespace

namespace cookiestore {

bool ReadCookieDate(char* text, double& time) {
    Tavik_Time_DateTime record;
    memset(&record, 0, sizeof(record));
    if (!LocateCookieDate(text, record)) {
        return false;
    }
    time = StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(record);
    return true;
}

}  // namespace cookiestore

double HTTPCookieMgr::ParseCookieDate(char* pDate) {
    double time = 0.0;
    return pDate != nullptr && cookiestore::ReadCookieDate(pDate, time) ? time : 0.0;
}

bool HTTPCookieMgr::parsemonth(const char* pMonth, unsigned int* pMonthIndex) {
    if (pMonth == nullptr ||
        streambytes::BoundedLength(pMonth, kMonthNameLen + 1) != kMonthNameLen) {
        return false;
    }
    return strmxnstr(kMonthTable, pMonth, kMonthNameLen, pMonthIndex);
}
