/*
 * Runs the tick clock and the UTC clock against a fake platform whose tick, device time and
 * failures each test sets through testplatform. In the tick tests the tick set before construction
 * becomes the base, and the tick set afterwards gives the count, so the order of those calls
 * decides the expected number. The UTC tests set a record or a failure and compare both the
 * returned milliseconds and the captured log text. Captured logs and log masks are shared state,
 * so tests that loop over cases clear the logs between them.
 */
#include "StreamSourceClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DateTimeRecord.h"
#include "Tavik_LogMask.h"
#include "TestPlatform.h"

namespace {

using testplatform::LogTexts;

using TickClock = PlatformTest;

TEST_F(TickClock, CountsFromItsConstruction) {
    testplatform::SetTick(1000);
    bool ok = false;
    StreamSourceClock clock(ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(0u, clock.GetTickCount());
    testplatform::SetTick(1250);
    EXPECT_EQ(250u, clock.GetTickCount());
}

// The base lies 16 ticks below 2^32 and the new tick 16 above 0, so 16 - (2^32 - 16) taken modulo
// 2^32 gives 32. The elapsed time from 10 is then 32 - 10 = 22.
TEST_F(TickClock, TakesACountBelowTheBaseAsA32BitWrap) {
    testplatform::SetTick(0x100000000ull - 16);
    bool ok = false;
    StreamSourceClock clock(ok);
    testplatform::SetTick(16);
    EXPECT_EQ(32u, clock.GetTickCount());
    EXPECT_EQ(22u, clock.GetElapsedTime(10));
}

TEST_F(TickClock, FailedConstructionReportsFalseAndKeepsZeroBase) {
    testplatform::FailTickTime(true);
    // Starts as true, so the false below must have been written by the constructor.
    bool ok = true;
    StreamSourceClock clock(ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(0u, clock.GetTickCount());
}

TEST_F(TickClock, PlatformFailureGivesTheBaseItself) {
    testplatform::SetTick(500);
    bool ok = false;
    StreamSourceClock clock(ok);
    // Set only after construction, so the base is a good 500. A failed read then returns that 500
    // and not the difference of 0.
    testplatform::FailTickTime(true);
    EXPECT_EQ(500u, clock.GetTickCount());
    // The base, cut to 32 bits, serves as the current count.
    EXPECT_EQ(100u, clock.GetElapsedTime(400));
}

TEST_F(TickClock, ElapsedTimeRefusesAStartAfterTheCurrentCount) {
    testplatform::SetTick(100);
    bool ok = false;
    StreamSourceClock clock(ok);

    // The count is now 112 - 100 = 12, and 12 - 5 = 7.
    testplatform::SetTick(112);
    EXPECT_EQ(7u, clock.GetElapsedTime(5));
    EXPECT_TRUE(LogTexts().empty());

    // The count drops to 103 - 100 = 3, below the start of 5. The result is 0 rather than a
    // wrapped 2^32 - 2, and the refusal is logged once.
    testplatform::SetTick(103);
    EXPECT_EQ(0u, clock.GetElapsedTime(5));
    auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ("Error: Incorrect startTime 5/3 start/curr", logs[0].text);
    EXPECT_EQ("StreamSourceClock.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ(6, logs[0].priority);
}

// The refusal is written under module 6020, bit 8, and nowhere else.
TEST_F(TickClock, RefusalFollowsModule6020Bit8) {
    struct Row {
        int module;
        uint32_t mask;
        bool written;
    } rows[] = {
        {6020, 8u, true},
        {6020, ~8u, false},
        {6013, 0xffffffffu, false},
    };
    testplatform::SetTick(100);
    bool ok = false;
    StreamSourceClock clock(ok);
    testplatform::SetTick(103);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.module) + " " + std::to_string(row.mask));
        testplatform::ClearLogs();
        // Each row starts from reset masks, so the row for 6013 is not judged under the 6020 mask
        // left by the row before it.
        ResetLogMasks(0);
        SetLogMask(row.module, row.mask);
        EXPECT_EQ(0u, clock.GetElapsedTime(5));
        EXPECT_EQ(row.written, !LogTexts().empty());
    }
}

// An unsigned 3 - 0xfffffff0 would give a plausible 19 ticks, but the start is compared with the
// count first. A span that crosses the 32-bit wrap is therefore refused with 0 and a message.
TEST_F(TickClock, ElapsedTimeDoesNotUnwrapA32BitCount) {
    testplatform::SetTick(0);
    bool ok = false;
    StreamSourceClock clock(ok);
    // 2^32 + 3 ticks later the low 32 bits read 3.
    testplatform::SetTick(0x100000003ull);
    EXPECT_EQ(0u, clock.GetElapsedTime(0xfffffff0u));
    EXPECT_EQ(std::vector<std::string>{"Error: Incorrect startTime 4294967280/3 start/curr"},
              LogTexts());
}

using UTCClock = PlatformTest;

TEST_F(UTCClock, ReadsTheDeviceTimeAndLogsIt) {
    // The date is day 19787 after 1970-01-01, and 10:20:30.500 adds 37230500 msec: 19787 *
    // 86400000 + 37230500 = 1709634030500.
    testplatform::SetUTC(DateTimeRecord(2024, 3, 5, 10, 20, 30, 500));
    StreamSourceUTCClock clock;
    EXPECT_EQ(1709634030500.0, clock.GetUTCTimeInMsec());
    auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(
        "StreamSourceUTCClock: UTC time from device. DateTime 2024-3-5T10:20:30.500Z, "
        "TimeFromEpoch 1709634030500 msec",
        logs[0].text);
    EXPECT_EQ("StreamSourceClock.cpp", testplatform::TagFile(logs[0].tag));

    double out = -1.0;
    EXPECT_TRUE(clock.GetUTCTimeFromDevice(out));
    EXPECT_EQ(1709634030500.0, out);
}

TEST_F(UTCClock, LogPadsMillisecondsAndCarriesTimesBefore1970) {
    // Seven milliseconds into the last second before 1970 is -1000 + 7 = -993. The log prints it
    // as 2^64 - 993.
    testplatform::SetUTC(DateTimeRecord(1969, 12, 31, 23, 59, 59, 7));
    StreamSourceUTCClock clock;
    EXPECT_EQ(-993.0, clock.GetUTCTimeInMsec());
    // The unsigned conversion of -993 goes through a signed 64-bit value.
    EXPECT_EQ(std::vector<std::string>{"StreamSourceUTCClock: UTC time from device. DateTime "
                                       "1969-12-31T23:59:59.007Z, TimeFromEpoch "
                                       "18446744073709550623 msec"},
              LogTexts());
}

// Each expected date text is 39 characters long, which leaves the last byte of the buffer for the
// terminator. The second time is the lowest signed 64-bit value printed as unsigned, which is
// 2^63.
TEST_F(UTCClock, AbsurdDeviceRecordIsBoundedInTheLog) {
    constexpr int32_t kMax = INT32_MAX;
    constexpr int32_t kMin = INT32_MIN;
    struct Case {
        Tavik_Time_DateTime record;
        const char* log;
    };
    // The date text is cut at its 40-byte buffer; the time saturates at the
    // ends of the signed 64-bit range.
    const Case cases[] = {
        {DateTimeRecord(kMax, kMax, kMax, kMax, kMax, kMax, INT64_MAX),
         "StreamSourceUTCClock: UTC time from device. DateTime "
         "2147483647-2147483647-2147483647T214748, TimeFromEpoch 9223372036854775807 msec"},
        {DateTimeRecord(1, 1, 1, kMin, kMin, kMin, INT64_MIN),
         "StreamSourceUTCClock: UTC time from device. DateTime "
         "1-1-1T-2147483648:-2147483648:-21474836, TimeFromEpoch 9223372036854775808 msec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        testplatform::ClearLogs();
        testplatform::SetUTC(c.record);
        StreamSourceUTCClock clock;
        clock.GetUTCTimeInMsec();
        EXPECT_EQ(std::vector<std::string>{c.log}, LogTexts());
    }
}

TEST_F(UTCClock, DeviceFailureGivesZeroWithBothMessages) {
    testplatform::FailUTCTime(true);
    StreamSourceUTCClock clock;
    EXPECT_EQ(0.0, clock.GetUTCTimeInMsec());
    auto logs = testplatform::Logs();
    ASSERT_EQ(2u, logs.size());
    EXPECT_EQ("StreamSourceUTCClock: Tavik_Time_GetUTCTime failed", logs[0].text);
    EXPECT_EQ("StreamSourceUTCClock: GetUTCTimeInMsec failure", logs[1].text);
    EXPECT_EQ("StreamSourceClock.cpp", testplatform::TagFile(logs[1].tag));

    // Starts at 5.0 to show that a failed device read overwrites the result with 0.
    double out = 5.0;
    EXPECT_FALSE(clock.GetUTCTimeFromDevice(out));
    EXPECT_EQ(0.0, out);
}

TEST_F(UTCClock, MessagesFollowModuleAndBit) {
    testplatform::FailUTCTime(true);
    StreamSourceUTCClock clock;
    // Only bit 8 is closed here, and that silences both failure messages. The returned value does
    // not depend on the masks.
    SetLogMask(6020, 0xffffffffu & ~8u);
    EXPECT_EQ(0.0, clock.GetUTCTimeInMsec());
    EXPECT_TRUE(LogTexts().empty());

    testplatform::FailUTCTime(false);
    testplatform::SetUTC(DateTimeRecord(2024, 3, 5, 10, 20, 30, 500));
    // Now 6020 has nothing but bit 8 open and 6013 is fully open, yet the success message stays
    // silent, so it belongs to neither.
    SetLogMask(6020, 8u);
    SetLogMask(6013, 0xffffffffu);
    EXPECT_EQ(1709634030500.0, clock.GetUTCTimeInMsec());
    EXPECT_TRUE(LogTexts().empty());
}

TEST_F(UTCClock, TimeServiceIsNeverAvailable) {
    StreamSourceUTCClock clock;
    double out = 5.0;
    EXPECT_FALSE(clock.GetUTCTimeFromTimeService(out));
    EXPECT_EQ(0.0, out);
}

// No `override` on the destructor: a base without a virtual destructor
// still compiles, and the count then shows the derived one was skipped.
class FixedClock : public StreamSourceUTCClock {
  public:
    // A null counter means that the destruction is not counted, as for the clock on the stack
    // below.
    explicit FixedClock(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~FixedClock() {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }
    double GetUTCTimeInMsec() override { return 42.0; }

  private:
    // Not owned. The counter must outlive the clock, because the destructor writes through it.
    int* m_destroyed;
};

TEST_F(UTCClock, DerivedClockIsReachedThroughTheBase) {
    FixedClock fixed;
    StreamSourceUTCClock* base = &fixed;
    EXPECT_EQ(42.0, base->GetUTCTimeInMsec());
    int destroyed = 0;
    // Deleting through the base type raises the counter only if the base destructor is virtual.
    // With the override above, this covers both ways a derived clock is reached through the base.
    StreamSourceUTCClock* owned = new FixedClock(&destroyed);
    delete owned;
    EXPECT_EQ(1, destroyed) << "the virtual destructor runs through the base";
}

}  // namespace
