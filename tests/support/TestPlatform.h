#ifndef STREAMUTILS_TESTS_TESTPLATFORM_H
#define STREAMUTILS_TESTS_TESTPLATFORM_H

// The test platform: linked into a test program, it stands in front of the
// POSIX platform (the program's definitions of the Tavik_ functions win at
// load time) and forwards to it, except where a test asks for a failure, a
// fixed clock or a count. It also captures every Android log line.
//
// All controls are thread-safe; Reset() puts everything back to "forward".

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tavik_Platform.h"

namespace testplatform {

// Forward everything again, zero every counter, drop captured lines, and set
// every module's log mask to all bits so that every message is captured.
void Reset();

// Allocation. Counts are of Tavik_malloc calls since Reset, including calls
// made to fail; LiveBlocks is blocks handed out and not yet freed.
void FailAllocation(long nth);       // the nth call from now (1 = the next) returns null
void FailAllocationsFrom(long nth);  // the nth call from now and every later one
long AllocationCalls();
long LiveBlocks();
// The heap the live blocks take, as the allocator sized them (its usable
// size, so rounding counts).
long long LiveBytes();
long DeleteCalls();         // Tavik_delete calls since Reset
const void* LastDeleted();  // the object of the latest Tavik_delete

// Creation failures: while set, the call fails and writes a null handle.
void FailCriticalSectionCreate(bool fail);
void FailSignalQCreate(bool fail);
void FailSignalCreate(bool fail);

// Critical-section use, per handle, since Reset.
struct SectionUse {
    long enters = 0;
    long leaves = 0;
    bool released = false;
};
SectionUse UseOf(Tavik_CriticalSectionHandle handle);
long LiveCriticalSections();

// Runs `hook` once, on the calling thread, just before the nth
// Tavik_CriticalSection_Enter from now (1 = the next), of any section.
void BeforeEnter(long nth, std::function<void()> hook);

// Runs `hook` with the time-out of every Tavik_SignalQ_TimedWait before the
// wait itself, until Reset.
void OnTimedWait(std::function<void(uint32_t timeout)> hook);

// Time. Once set, the clocks return exactly the values given.
void SetTick(uint64_t tick);
void SetUTC(const Tavik_Time_DateTime& now);
void FailTickTime(bool fail);
void FailUTCTime(bool fail);

// Captured log lines, oldest first.
struct LogLine {
    int priority = 0;
    std::string tag;
    std::string text;
};
std::vector<LogLine> Logs();
std::vector<std::string> LogTexts();
void ClearLogs();

// The source file named by a tag "Tavik_OSAL: <file>:<line>: ", or "" when
// the tag does not have that form.
std::string TagFile(const std::string& tag);

}  // namespace testplatform

// Fixture that resets the test platform before each test.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { testplatform::Reset(); }
};

#endif
