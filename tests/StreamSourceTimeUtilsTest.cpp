/*
 * Checks the conversion of calendar records to milliseconds, the leap year rule and the parsing of
 * XML date times. Expected values come from DaysFromCivil, from fixed instants or from atof, so
 * the conversion is compared with a separate calculation. Records count from year 1 or from 1970,
 * and the two scales differ by 719162 days. The conversion reads a writable global month table,
 * which one fixture alters and puts back. The XML tests also compare captured log text, so those
 * that loop over messages clear the logs between cases.
 */
#include "StreamSourceTimeUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CivilDays.h"
#include "DateTimeRecord.h"
#include "TestPlatform.h"

namespace {

constexpr int64_t kMsecPerDay = 86400000;
// Counted by the Gregorian rule over 1969 full years: 1969 * 365 + 492 - 19 + 4 = 719162. Times
// 86400000 this is the 62135596800000 msec between the two scales.
constexpr int64_t kDaysFrom0001To1970 = 719162;

// Keeps its own month table, so that the loop bounds below do not depend on the exported table
// that the conversion reads. The month must be 1 to 12, since it indexes the array directly.
// February 1900 has 28 days (divisible by 100 but not by 400), February 2000 has 29.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TEST(CalendarConversion, AgreesWithDaysFromCivilOnEveryDayOfYears1To9999) {
    // The fixed seed makes a failure repeatable with the same build. The order in which the call
    // below evaluates its arguments is unspecified, so another compiler may draw other times,
    // which does no harm because the expected value is built from the record itself.
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> hours(0, 23), sixty(0, 59), msecs(0, 999);
    for (int year = 1; year <= 9999; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1, last = DaysInMonth(year, month); day <= last; ++day) {
                const Tavik_Time_DateTime t = DateTimeRecord(
                    year, month, day, hours(random), sixty(random), sixty(random), msecs(random));
                // Summed in 64-bit integers. Even in year 9999 the total stays far below 2^53, so
                // the cast to double is exact and the two values can be compared with plain
                // inequality.
                const int64_t expected = DaysFromCivil(year, month, day) * kMsecPerDay +
                                         t.hour * 3600000ll + t.minute * 60000ll +
                                         t.second * 1000ll + t.millisecond;
                const double got = StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(t);
                // A plain comparison keeps the more than 3.6 million days cheap, and FAIL leaves
                // the test at the first mismatch instead of reporting every later day as well.
                if (got != static_cast<double>(expected)) {
                    FAIL() << year << "-" << month << "-" << day << "T" << t.hour << ":" << t.minute
                           << ":" << t.second << "." << t.millisecond << " gave " << got
                           << ", expected " << expected;
                }
            }
        }
    }
}

TEST(CalendarConversion, KnownInstants) {
    struct Case {
        Tavik_Time_DateTime record;
        double fromEpoch;
    };
    // 1900-03-01 lies 25508 days before 1970 because 1900 has no February 29; counting one would
    // shift it by a day. The year 1 row is the whole distance between the two scales.
    const Case cases[] = {
        {DateTimeRecord(1970, 1, 1), 0.0},
        {DateTimeRecord(2000, 2, 29), 951782400000.0},
        {DateTimeRecord(1900, 3, 1), -2203891200000.0},
        {DateTimeRecord(2024, 3, 5, 10, 20, 30, 500), 1709634030500.0},
        {DateTimeRecord(1, 1, 1), -62135596800000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromEpoch);
        EXPECT_EQ(c.fromEpoch, StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(c.record));
    }
    // The same record that gives -62135596800000 from 1970 gives 0 here, since this function
    // counts from year 1.
    EXPECT_EQ(0.0, StreamSourceTimeUtils::ConvertSysTimeToMSec(DateTimeRecord(1, 1, 1)));
    Tavik_Time_DateTime withWeekday = DateTimeRecord(2024, 3, 5);
    // The result is still plain midnight of 2024-03-05, so the weekday plays no part in the
    // conversion.
    withWeekday.weekday = 6;
    EXPECT_EQ(1709596800000.0, StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(withWeekday));
}

// Fields outside their ranges follow the day-counting rules: a year, month or
// day below 1 adds nothing for that field, a month above 12 counts the whole
// year, and hours, minutes, seconds and milliseconds simply add up.
TEST(CalendarConversion, FieldsOutsideTheirRanges) {
    // A day is 2^10 * 84375 msec, so products of whole days stay exact in a double well past the
    // largest 32-bit day number. That is why these rows can ask for equality.
    const double d = static_cast<double>(kMsecPerDay);
    struct Case {
        const char* name;
        Tavik_Time_DateTime record;
        double fromYear1;
    };
    const double y2023 = static_cast<double>(DaysFromCivil(2023, 1, 1) + kDaysFrom0001To1970) * d;
    const double y2024 = static_cast<double>(DaysFromCivil(2024, 1, 1) + kDaysFrom0001To1970) * d;
    const double y2025 = static_cast<double>(DaysFromCivil(2025, 1, 1) + kDaysFrom0001To1970) * d;
    // A day counts as day - 1, so February 31 of 2021 is 30 days after February 1, which is March
    // 3, and day INT32_MAX adds 2147483646 days. Year 0 adds no days of its own but still picks
    // the leap rule: March 1 comes after 31 + 29 = 60 days, against 59 in year -1. The INT32 rows
    // for hours and minutes need products wider than 32 bits.
    const Case cases[] = {
        {"month 13 of a common year", DateTimeRecord(2023, 13, 1), y2024},
        {"month 13 of a leap year", DateTimeRecord(2024, 13, 1), y2025},
        {"month 14", DateTimeRecord(2023, 14, 1), y2024},
        {"month INT32_MAX", DateTimeRecord(2024, INT32_MAX, 1), y2025},
        {"month 0", DateTimeRecord(2024, 0, 1), y2024},
        {"month INT32_MIN", DateTimeRecord(2024, INT32_MIN, 1), y2024},
        {"day 0", DateTimeRecord(2024, 1, 0), y2024},
        {"day INT32_MIN", DateTimeRecord(2024, 1, INT32_MIN), y2024},
        {"February 31", DateTimeRecord(2021, 2, 31),
         static_cast<double>(DaysFromCivil(2021, 3, 3) + kDaysFrom0001To1970) * d},
        {"day INT32_MAX", DateTimeRecord(2023, 1, INT32_MAX), y2023 + 2147483646.0 * d},
        {"year 0, January", DateTimeRecord(0, 1, 1), 0.0},
        {"year 0 is leap", DateTimeRecord(0, 3, 1), 60.0 * d},
        {"year -1 is not", DateTimeRecord(-1, 3, 1), 59.0 * d},
        {"year -100 is not", DateTimeRecord(-100, 13, 1), 365.0 * d},
        {"year -400 is", DateTimeRecord(-400, 13, 1), 366.0 * d},
        {"year INT32_MIN is", DateTimeRecord(INT32_MIN, 3, 1), 60.0 * d},
        {"hour 24", DateTimeRecord(2024, 1, 1, 24), y2024 + d},
        {"hour -1", DateTimeRecord(2024, 1, 1, -1), y2024 - 3600000.0},
        {"hour INT32_MAX", DateTimeRecord(1, 1, 1, INT32_MAX), 2147483647.0 * 3600000.0},
        {"minute INT32_MIN", DateTimeRecord(1, 1, 1, 0, INT32_MIN), -2147483648.0 * 60000.0},
        {"second 60", DateTimeRecord(2024, 1, 1, 0, 0, 60), y2024 + 60000.0},
        {"millisecond -1", DateTimeRecord(2024, 1, 1, 0, 0, 0, -1), y2024 - 1.0},
        {"millisecond 2^40", DateTimeRecord(1, 1, 1, 0, 0, 0, 1ll << 40), 1099511627776.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fromYear1, StreamSourceTimeUtils::ConvertSysTimeToMSec(c.record));
    }
}

TEST(CalendarConversion, YearsBeyondThe32BitDayCountStayExactInDays) {
    // 5879611 is the last year whose whole-year day count fits 32 bits.
    for (int32_t year : {5879611, 5879612, INT32_MAX}) {
        SCOPED_TRACE(year);
        // Days from 0001-01-01 to December 31 of the year, held in 64 bits because they pass the
        // 32-bit range within this loop.
        const int64_t days = DaysFromCivil(year, 12, 31) + kDaysFrom0001To1970;
        // Whole seconds are summed as integers, and only then scaled as a double. In these years
        // the milliseconds exceed 2^53, so the result is rounded, and another grouping of the same
        // sum could round to a different double.
        const double expected = static_cast<double>(days * 86400 + 86399) * 1000.0 + 999.0;
        EXPECT_EQ(expected, StreamSourceTimeUtils::ConvertSysTimeToMSec(
                                DateTimeRecord(year, 12, 31, 23, 59, 59, 999)));
    }
    // With every field at its limit no exact value is expected. The sum must only stay a finite
    // number.
    const Tavik_Time_DateTime extremes[] = {
        DateTimeRecord(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT64_MAX),
        DateTimeRecord(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT64_MIN),
    };
    for (const Tavik_Time_DateTime& t : extremes) {
        EXPECT_TRUE(std::isfinite(StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(t)));
    }
}

// Restores the exported month table however a test ends.
class ModifiedMonthTable : public ::testing::Test {
  protected:
    // Saves the table before the test body changes it. GoogleTest calls TearDown even when a fatal
    // assertion leaves the body early, so tests that run later find the original month lengths.
    void SetUp() override { std::copy(m_daysEachMonth, m_daysEachMonth + 12, saved_); }
    void TearDown() override { std::copy(saved_, saved_ + 12, m_daysEachMonth); }

  private:
    int32_t saved_[12] = {};
};

TEST_F(ModifiedMonthTable, ConversionReadsTheTableAsItStands) {
    // The three reference values must be taken before the table is touched, since the checks below
    // compare against them.
    const double march2023 =
        StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 3, 1));
    const double june2023 =
        StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 6, 1));
    const double jan2023 =
        StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 1, 1));

    // Index 1 is February. March 1 now comes after 31 + 29 = 60 days instead of 59, while January
    // 1 counts no table entry and stays put.
    m_daysEachMonth[1] = 29;
    EXPECT_EQ(march2023 + kMsecPerDay,
              StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 3, 1)));
    EXPECT_EQ(jan2023,
              StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 1, 1)));
    // Entries from the record's month on are not counted.
    m_daysEachMonth[1] = 28;
    // Index 5 is June itself. June 1 sums only indexes 0 to 4, so even 1000 days here change
    // nothing.
    m_daysEachMonth[5] = 1000;
    EXPECT_EQ(june2023,
              StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(DateTimeRecord(2023, 6, 1)));

    for (int32_t& days : m_daysEachMonth) {
        days = INT32_MAX;
    }
    // Month 13 adds up all twelve entries, and year 0, being leap, adds one more day: 12 *
    // 2147483647 + 1 = 25769803765 days. That only comes out right if the sum is wider than 32
    // bits.
    EXPECT_EQ((12.0 * INT32_MAX + 1.0) * kMsecPerDay,
              StreamSourceTimeUtils::ConvertSysTimeToMSec(DateTimeRecord(0, 13, 1)));
}

TEST(LeapYear, GregorianRuleForEverySign) {
    struct Case {
        int year;
        bool leap;
    };
    // A remainder of zero is zero for either sign, so the rule carries over to negative years.
    // INT32_MIN is -2^31, divisible by 4 but not by 100, hence leap.
    const Case cases[] = {{2000, true}, {2024, true},       {1900, false},    {2023, false},
                          {0, true},    {-4, true},         {-100, false},    {-400, true},
                          {1, false},   {INT32_MAX, false}, {INT32_MIN, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(c.leap, StreamSourceTimeUtils::IsLeapYear(c.year));
    }
}

using XmlDateTime = PlatformTest;

TEST_F(XmlDateTime, ParsesDatesTimesFractionsAndZones) {
    struct Case {
        const char* text;
        double msec;
    };
    // A zone with '+' is ahead of UTC, so its offset is subtracted: +05:30 takes 19800000 msec
    // from 1709634030500 and gives 1709614230500. The sign is kept apart from the hour, so -00:30
    // still adds 1800000. In the 30-character row the offset is read as 5 hours 3 minutes, that is
    // 18180000 msec.
    const Case cases[] = {
        {"2024-03-05T10:20:30.5Z", 1709634030500.0},
        {"2024-03-05T10:20:30Z", 1709634030000.0},
        {"2024-03-05T10:20:30.5+05:30", 1709614230500.0},
        {"2024-03-05T10:20:30-05:00", 1709652030000.0},
        {"2024-03-05T10:20:30.5-00:30", 1709635830500.0},
        {"2024-03-05T10:20:30+14:00", 1709583630000.0},
        {"2024-03-05", 1709596800000.0},
        // The day is not checked against its month.
        {"2021-02-31T00:00:00Z", 1614729600000.0},
        {"2021-03-03T00:00:00Z", 1614729600000.0},
        // Rounding may reach second 60.
        {"2020-01-01T10:20:59.9996Z", 1577874060000.0},
        {"2020-01-01T10:21:00Z", 1577874060000.0},
        {"2020-01-01T10:20:00.0004Z", 1577874000000.0},
        // 35 characters: the zone lies beyond the 29 that are cut into fields,
        // while the fraction is still read from the whole text.
        {"2024-03-05T10:20:30.123456789+05:00", 1709634030123.0},
        {"0001-01-01T00:00:00Z", -62135596800000.0},
        // 29 characters fit whole; at 30 the zone's minutes are cut to "3".
        {"2024-03-05T10:20:30.123+05:30", 1709614230123.0},
        {"2024-03-05T10:20:30.1234+05:30", 1709615850123.0},
        // Off the usual layout: unpadded fields, and a lower-case "t", which is
        // no delimiter, so "5t10" is the day and every later field moves up.
        {"2024-3-5T1:2:3Z", 1709600523000.0},
        {"2024-3-5t10:20:30.5Z", 1709670605000.0},
        {" 2024- 03 -05T10:20:30Z", 1709634030000.0},
        // A '.' with no digits after it reads as the whole seconds.
        {"2024-03-05T10:20:30.", 1709634030000.0},
        // A sign after the ninth field still counts for the zone; without
        // one the zone's fields are ignored.
        {"2024-03-05T10:20:30.5Z01:02-", 1709637750500.0},
        {"2024-03-05T10:20:30.5Z01:02:03+", 1709630310500.0},
        {"2024-03-05T10:20:30.5Z01:02", 1709634030500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double out = -1.0;
        EXPECT_TRUE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(c.text, out));
        EXPECT_EQ(c.msec, out);
    }
}

// Seconds with a fraction read as atof reads them, then rounded to the
// nearest millisecond.
TEST_F(XmlDateTime, FractionsRoundAsAtofReadsThem) {
    // 2024-03-05T10:20:00Z is 1709634000000.
    auto expected = [](const std::string& seconds) {
        // Adding 0.5 and cutting off rounds to the nearest millisecond: 1.9999995 becomes
        // 1999.9995 + 0.5 = 2000.4995, so 2000. Repeating the same double steps here carries over
        // any error that the multiplication by 1000 brings in.
        const int total = static_cast<int>(atof(seconds.c_str()) * 1000.0 + 0.5);
        return 1709634000000.0 + total;
    };
    // The hexadecimal entry is 1.5 * 2 = 3 seconds, and "7." is a plain 7.
    std::vector<std::string> seconds = {
        // Half milliseconds whose decimal value lies just below the half:
        // only a correctly rounded reading of the text keeps them down.
        "16.1865",
        "32.7405",
        "30.0005",
        "0.0015",
        "59.9994999999",
        // Read by atof itself: too many digits, an exponent, hexadecimal.
        "12.3456789012345678901",
        "000000000000000030.25",
        "30.5e0",
        "0x1.8p1",
        "7.",
        "1.9999995",
    };
    // The raw generator is used with remainders instead of a distribution, because the standard
    // fixes its output and so the same texts arise with every library.
    std::mt19937 random(4);
    for (int i = 0; i < 2000; ++i) {
        std::string text = std::to_string(random() % 60) + ".";
        // Gives 1 to 17 digits. The longer texts pass the 29 characters that are cut into fields,
        // so they also cover the fraction being read from the whole text.
        for (int digits = 1 + static_cast<int>(random() % 17); digits > 0; --digits) {
            text += static_cast<char>('0' + random() % 10);
        }
        seconds.push_back(text);
    }
    for (const std::string& s : seconds) {
        const std::string text = "2024-03-05T10:20:" + s + "Z";
        SCOPED_TRACE(text);
        double out = 0.0;
        // Stops at the first refused text, because a failed parse leaves the result unwritten and
        // the comparison after it would mean nothing.
        ASSERT_TRUE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(text.c_str(), out));
        EXPECT_EQ(expected(s), out);
    }
}

// Delimiters at the start are skipped: the usual layout and the same text
// behind one give the same result and the same failure messages, though
// only the first has the usual layout's positions. Each text has at most 28
// characters, so that the prefixed one is not cut.
TEST_F(XmlDateTime, LeadingDelimiterChangesNothing) {
    const char* const texts[] = {
        "2024-03-05T10:20:30Z",
        "2024-03-05T10:20:30",
        "2024-03-05T10:20:30.5",
        "2024-03-05T10:20:30-14:00",
        "2024-03-05T10:20:30.12+05:30",
        "2020-01-01T10:20:59.9996Z",
        "2020-01-01T10:20:59.99-00:59",
        "2024-03-05T10:20:30.1234567Z",
        "2021-02-31T23:59:59Z",
        "9999-12-31T23:59:59.99+00:00",
        // Failures, with and without a message.
        "0000-01-01T00:00:00Z",
        "2024-00-05T10:20:30Z",
        "2024-03-32T10:20:30Z",
        "2024-03-05T24:00:00Z",
        "2024-03-05T10:60:30Z",
        "2024-03-05T10:20:60.5Z",
        "2024-03-05T10:20:30+14:01",
        "2024-03-05T10:20:30+15:00",
        "2024-03-05T10:20:30-05:60",
        // Near misses of the layout.
        "2024-03-05T10:20:30.Z",
        "2024-03-05T10:20:30+0530",
        "2024-03-05T10:20:30+05:30Z",
        "2024-03-05T10:20:30z",
        "2024-3-05T10:20:30Z",
        "2024-03-05 10:20:30Z",
        "2024-03-05T10:20:30.5+05:3",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Both start from the same value. A refusal leaves its argument alone, so comparing the
        // two afterwards holds for failures as well as for successes.
        double plain = -1.0;
        double general = -1.0;
        const bool plainOk = StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(text, plain);
        // The messages are copied before the logs are cleared, so that those of the second call
        // can be collected on their own.
        std::vector<std::string> plainLogs = testplatform::LogTexts();
        testplatform::ClearLogs();
        const std::string prefixed = std::string(":") + text;
        EXPECT_EQ(plainOk, StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(prefixed.c_str(),
                                                                                   general));
        EXPECT_EQ(plain, general);
        std::vector<std::string> generalLogs = testplatform::LogTexts();
        testplatform::ClearLogs();
        // The success message quotes its input, so the extra ':' would make the two lists differ.
        // The prefixed text is swapped for the plain one first. Failure messages quote only a
        // field's number and need no change.
        if (plainOk && generalLogs.size() == 1) {
            generalLogs[0].replace(generalLogs[0].find(prefixed), prefixed.size(), text);
        }
        EXPECT_EQ(plainLogs, generalLogs);
    }
}

TEST_F(XmlDateTime, LogsTheResult) {
    double out = 0.0;
    ASSERT_TRUE(
        StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime("2024-03-05T10:20:30.5Z", out));
    auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ("XML date time 2024-03-05T10:20:30.5Z, UTC time in msec 1709634030500.000000",
              logs[0].text);
    EXPECT_EQ("StreamSourceTimeUtils.cpp", testplatform::TagFile(logs[0].tag));

    // The result is module 6020, bit 2; failures are module 6013, bit 8.
    testplatform::ClearLogs();
    // Each mask closes just the one bit. The date is still accepted and the month 13 still
    // refused, so the masks govern the messages and not the results.
    SetLogMask(6020, ~2u);
    SetLogMask(6013, ~8u);
    EXPECT_TRUE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime("2024-03-05", out));
    EXPECT_FALSE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime("2024-13-05", out));
    EXPECT_TRUE(testplatform::LogTexts().empty());
}

TEST_F(XmlDateTime, RejectsBadFieldsLeavingTheResultAlone) {
    struct Case {
        const char* text;
        const char* message;  // "" for a rejection without a message
    };
    // Fields are checked from the year on, and the first bad one is reported. A missing year,
    // month or day reads as 0 and fails, while a missing time is accepted as midnight. Numbers too
    // large for 32 bits are held at 2147483647. The second's message shows its whole-number
    // reading, so "59e1.5", which atof reads as 590, is reported as 59. Zone offsets beyond 14:00
    // or with minute 60 are refused silently.
    const Case cases[] = {
        {"", "Error: Invalid year field 0"},
        {"0000-01-01", "Error: Invalid year field 0"},
        {"2024-13-01", "Error: Invalid month field 13"},
        {"2024-00-01", "Error: Invalid month field 0"},
        {"2024-99999999999-01", "Error: Invalid month field 2147483647"},
        {"2024-03", "Error: Invalid day field 0"},
        {"2024-01-32", "Error: Invalid day field 32"},
        {"2024-01-01T24:00:00Z", "Error: Invalid hour field 24"},
        {"2024-01-01T10:60:00Z", "Error: Invalid minute field 60"},
        {"2024-01-01T10:20:60Z", "Error: Invalid second field 60"},
        // Seconds that read as no finite number below 60 once the fraction is seen.
        {"2024-03-05T10:20:30e9.Z", "Error: Invalid second field 30"},
        {"2024-03-05T10:20:nan.Z", "Error: Invalid second field 0"},
        {"2024-03-05T10:20:inf.Z", "Error: Invalid second field 0"},
        {"2024-03-05T10:20:59e1.5Z", "Error: Invalid second field 59"},
        {"2024-03-05T10:20: -1.5Z", "Error: Invalid second field 0"},
        {"2024-03-05T10:20:30+14:30", ""},
        {"2024-03-05T10:20:30+15:00", ""},
        {"2024-03-05T10:20:30-05:60", ""},
        {"2024-03-05T10:20:30.5+99999999999:00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testplatform::ClearLogs();
        // A value that no row produces, so that any write on the failing path shows.
        double out = 123.0;
        EXPECT_FALSE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(c.text, out));
        EXPECT_EQ(123.0, out);
        auto logs = testplatform::Logs();
        // The empty message marks a silent refusal, so there is no log entry to look at.
        if (*c.message == '\0') {
            EXPECT_TRUE(logs.empty());
            continue;
        }
        ASSERT_EQ(1u, logs.size());
        EXPECT_EQ(c.message, logs[0].text);
        EXPECT_EQ("StreamSourceTimeUtils.cpp", testplatform::TagFile(logs[0].tag));
    }
}

TEST_F(XmlDateTime, HugeYearSaturatesInsteadOfOverflowing) {
    double out = 0.0;
    EXPECT_TRUE(StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime("99999999999-01-01", out));
    // The year is held at INT32_MAX. Unlike a month or a day it has no upper limit, so the date is
    // accepted and converted.
    const int64_t days = DaysFromCivil(INT32_MAX, 1, 1) + kDaysFrom0001To1970;
    // Follows the conversion's steps, whole seconds first and then milliseconds, because a value
    // of this size no longer fits a double exactly.
    EXPECT_EQ(static_cast<double>(days * 86400) * 1000.0 - 62135596800000.0, out);
}

}  // namespace
