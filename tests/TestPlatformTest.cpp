// The test platform stands in front of the real one and forwards to it.
#include "TestPlatform.h"

#include <android/log.h>

namespace {

using PlatformSeam = PlatformTest;

// Calls are counted from one and a failed call counts too, hence three calls but only two live
// blocks.
TEST_F(PlatformSeam, FailsTheChosenAllocationOnly) {
    testplatform::FailAllocation(2);
    void* first = Tavik_malloc(8, __FILE__, __LINE__);
    void* second = Tavik_malloc(8, __FILE__, __LINE__);
    void* third = Tavik_malloc(8, __FILE__, __LINE__);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(nullptr, third);
    EXPECT_EQ(3, testplatform::AllocationCalls());
    EXPECT_EQ(2, testplatform::LiveBlocks());
    Tavik_free(first, __FILE__, __LINE__);
    Tavik_free(third, __FILE__, __LINE__);
    // Freeing null must not lower the balance, which would otherwise end at -1.
    Tavik_free(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(0, testplatform::LiveBlocks());
}

// Unlike the failure of one chosen call, this one lasts: the second call fails as well.
TEST_F(PlatformSeam, FailsEveryAllocationFromTheChosenOne) {
    testplatform::FailAllocationsFrom(1);
    EXPECT_EQ(nullptr, Tavik_malloc(8, __FILE__, __LINE__));
    EXPECT_EQ(nullptr, Tavik_malloc(8, __FILE__, __LINE__));
}

TEST_F(PlatformSeam, ControlsClocksAndCreation) {
    testplatform::SetTick(1234);
    uint64_t tick = 0;
    EXPECT_EQ(0, Tavik_Time_GetTime(&tick));
    EXPECT_EQ(1234u, tick);
    // The failure switch overrides the tick set above, and the same holds for the UTC time below.
    testplatform::FailTickTime(true);
    EXPECT_NE(0, Tavik_Time_GetTime(&tick));

    Tavik_Time_DateTime fixed{};
    fixed.year = 2021;
    fixed.month = 6;
    fixed.day = 9;
    testplatform::SetUTC(fixed);
    Tavik_Time_DateTime now{};
    EXPECT_EQ(0, Tavik_Time_GetUTCTime(&now));
    EXPECT_EQ(2021, now.year);
    testplatform::FailUTCTime(true);
    EXPECT_NE(0, Tavik_Time_GetUTCTime(&now));

    testplatform::FailCriticalSectionCreate(true);
    // Starts as a non-null value that is never dereferenced, so the null check proves that the
    // failing call wrote to the handle.
    Tavik_CriticalSectionHandle section = reinterpret_cast<void*>(1);
    EXPECT_NE(0, Tavik_CriticalSection_Create(&section));
    EXPECT_EQ(nullptr, section);
}

TEST_F(PlatformSeam, CountsCriticalSectionUse) {
    Tavik_CriticalSectionHandle section = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&section));
    Tavik_CriticalSection_Enter(section);
    Tavik_CriticalSection_Leave(section);
    EXPECT_EQ(1, testplatform::LiveCriticalSections());
    Tavik_CriticalSection_Release(section);
    // The handle serves only as a lookup key here; the record of its use outlives the section.
    auto use = testplatform::UseOf(section);
    EXPECT_EQ(1, use.enters);
    EXPECT_EQ(1, use.leaves);
    EXPECT_TRUE(use.released);
    EXPECT_EQ(0, testplatform::LiveCriticalSections());
}

TEST_F(PlatformSeam, CapturesLogLines) {
    // The tag carries a prefix, then file and line. TagFile must return only the file name, and an
    // empty string for a tag not built this way. The text is stored after formatting, without the
    // tag.
    __android_log_print(6, "Tavik_OSAL: Some.cpp:12: ", "value %d", 7);
    auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(6, logs[0].priority);
    EXPECT_EQ("value 7", logs[0].text);
    EXPECT_EQ("Some.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ("", testplatform::TagFile("Other: x"));
}

}  // namespace
