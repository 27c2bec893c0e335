// The POSIX platform itself: re-entrant critical sections, timed waits,
// clocks, log masks and the bounded text functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Tavik_Platform.h"

namespace {

// Two enters and one leave keep the section held, so the second thread must block until the
// owner's second leave.
TEST(CriticalSection, OwnerMayEnterAgainAndLeavesAsOften) {
    Tavik_CriticalSectionHandle section = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&section));
    ASSERT_NE(nullptr, section);
    EXPECT_EQ(0, Tavik_CriticalSection_Enter(section));
    EXPECT_EQ(0, Tavik_CriticalSection_Enter(section));
    EXPECT_EQ(0, Tavik_CriticalSection_Leave(section));

    std::atomic<bool> entered{false};
    std::thread other([&] {
        Tavik_CriticalSection_Enter(section);
        entered = true;
        Tavik_CriticalSection_Leave(section);
    });
    // The sleep gives the other thread time to reach its Enter. If that thread starts late, the
    // check below still holds, so a slow machine cannot make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "still held once by the owner";
    EXPECT_EQ(0, Tavik_CriticalSection_Leave(section));
    other.join();
    EXPECT_TRUE(entered);
    // The other thread was joined after its own Leave, so nobody holds the section and one more
    // Leave must report an error.
    EXPECT_NE(0, Tavik_CriticalSection_Leave(section)) << "not held any more";
    EXPECT_EQ(0, Tavik_CriticalSection_Release(section));
}

// Enter and Leave report an error for a null handle, whereas Release accepts it as a no-op, much
// as free does.
TEST(CriticalSection, NullHandleIsRefused) {
    EXPECT_NE(0, Tavik_CriticalSection_Enter(nullptr));
    EXPECT_NE(0, Tavik_CriticalSection_Leave(nullptr));
    EXPECT_EQ(0, Tavik_CriticalSection_Release(nullptr));
}

TEST(CriticalSection, SerialisesThreads) {
    Tavik_CriticalSectionHandle section = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&section));
    long counter = 0;  // plain: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                Tavik_CriticalSection_Enter(section);
                // The nested Enter puts the re-entry count under contention too. If the inner
                // Leave already freed the section, two threads could increment together and the
                // total would fall short of 4 * 20000.
                Tavik_CriticalSection_Enter(section);
                ++counter;
                Tavik_CriticalSection_Leave(section);
                Tavik_CriticalSection_Leave(section);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(80000, counter);
    Tavik_CriticalSection_Release(section);
}

// Taken while the test process still runs one thread, the section must
// still hand over to a thread started inside it, which by then waits or
// sleeps on it; a Leave that skipped the wake-up would hang the join.
TEST(CriticalSection, SectionTakenAloneHandsOverToALaterThread) {
    Tavik_CriticalSectionHandle section = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&section));
    ASSERT_EQ(0, Tavik_CriticalSection_Enter(section));
    ASSERT_EQ(0, Tavik_CriticalSection_Enter(section));
    long shared = 1;  // plain: only the section protects it
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        // This Leave must fail without lowering the owner's count; otherwise the owner's own two
        // leaves would no longer balance.
        EXPECT_NE(0, Tavik_CriticalSection_Leave(section)) << "left by a thread not holding it";
        Tavik_CriticalSection_Enter(section);
        entered = true;
        shared *= 10;
        Tavik_CriticalSection_Leave(section);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "entered a held section";
    // The order of the two updates shows in the result: owner first gives (1 + 1) * 10 = 20, while
    // a waiter let in too early would give 1 * 10 + 1 = 11.
    shared += 1;
    EXPECT_EQ(0, Tavik_CriticalSection_Leave(section));
    EXPECT_FALSE(entered.load()) << "entered while still nested";
    EXPECT_EQ(0, Tavik_CriticalSection_Leave(section));
    waiter.join();
    EXPECT_EQ(20, shared);
    Tavik_CriticalSection_Release(section);
}

// Threads that re-enter as soon as they leave: every one of them still gets
// the section, whether it spins or sleeps for it, and none loses an update.
// The contention lasts at least kContendMs, and past it until every thread
// has entered (a loaded machine or an emulator may start one late), up to
// kStarvedMs, which only a thread kept out for good reaches.
TEST(CriticalSection, NoThreadStarvesUnderContention) {
    Tavik_CriticalSectionHandle section = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&section));
    constexpr int kThreads = 6;
    constexpr auto kContendMs = std::chrono::milliseconds(300);
    constexpr auto kStarvedMs = std::chrono::milliseconds(30000);
    long shared = 0;  // plain: only the section protects it
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // the counts need no lock of their own.
    long entries[kThreads] = {};
    std::atomic<int> entered{0};  // threads that have had the section once
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            bool once = false;
            // Relaxed order is enough because the flag carries no other data; the joins make the
            // counters visible to the main thread.
            while (!stop.load(std::memory_order_relaxed)) {
                Tavik_CriticalSection_Enter(section);
                ++shared;
                ++entries[t];
                Tavik_CriticalSection_Leave(section);
                // Each thread raises entered at most once, so it reaches kThreads only when all
                // six have had the section, not when one thread has had it six times.
                if (!once) {
                    once = true;
                    ++entered;
                }
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kContendMs);
    // Normally this ends at once after the first sleep. The time limit lets the test finish and
    // name the starved thread through its zero count instead of waiting for good.
    while (entered.load() < kThreads && std::chrono::steady_clock::now() - start < kStarvedMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
    long total = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_GT(entries[t], 0) << "thread " << t << " never got the section";
        total += entries[t];
    }
    // The per-thread counts cannot collide, so a smaller shared value would mean that two threads
    // were inside together and an increment was lost.
    EXPECT_EQ(total, shared);
    Tavik_CriticalSection_Release(section);
}

// The signal exists but is never set, so the wait can end only by its time-out.
TEST(Signal, TimedWaitLastsTheTimeOutWhenNothingIsSet) {
    Tavik_SignalQHandle queue = nullptr;
    Tavik_SignalHandle signal = nullptr;
    ASSERT_EQ(0, Tavik_SignalQ_Create(&queue));
    ASSERT_EQ(0, Tavik_Signal_Create(queue, nullptr, nullptr, &signal));
    uint64_t before = 0, after = 0;
    Tavik_Time_GetTime(&before);
    void* value = nullptr;
    uint32_t id = 0;
    EXPECT_EQ(TAVIK_SIGNAL_TIMEOUT, Tavik_SignalQ_TimedWait(queue, 30, &value, &id));
    Tavik_Time_GetTime(&after);
    // One millisecond less than the requested 30 is accepted, as slack between the wait's timing
    // and the clock read here.
    EXPECT_GE(after - before, 29u);
    // The signal was created on the queue, so it is released before the queue.
    Tavik_Signal_Release(signal);
    Tavik_SignalQ_Release(queue);
}

// The wait must hand back the two values given at creation: the pointer itself, and the id that
// was passed by address.
TEST(Signal, SetWakesTheWaiterWithTheSignalsValues) {
    Tavik_SignalQHandle queue = nullptr;
    Tavik_SignalHandle signal = nullptr;
    int marker = 0;
    const uint32_t id = 77;
    ASSERT_EQ(0, Tavik_SignalQ_Create(&queue));
    ASSERT_EQ(0, Tavik_Signal_Create(queue, &marker, &id, &signal));
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Tavik_Signal_Set(signal);
    });
    void* value = nullptr;
    uint32_t gotId = 0;
    // The long limit only keeps a lost wake-up from hanging the test; the setter needs about 10
    // ms. Should it set the signal before this wait begins, the signal must still be pending here.
    EXPECT_EQ(0, Tavik_SignalQ_TimedWait(queue, 10000, &value, &gotId));
    setter.join();
    EXPECT_EQ(&marker, value);
    EXPECT_EQ(77u, gotId);
    EXPECT_EQ(TAVIK_SIGNAL_TIMEOUT, Tavik_SignalQ_TimedWait(queue, 1, nullptr, nullptr))
        << "a signal is cleared by the wait that takes it";
    Tavik_Signal_Release(signal);
    Tavik_SignalQ_Release(queue);
}

TEST(Time, UTCTimeIsACalendarRecord) {
    Tavik_Time_DateTime now{};
    ASSERT_EQ(0, Tavik_Time_GetUTCTime(&now));
    // This relies on the machine's clock being set to 2024 or later.
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LT(now.hour, 24);
    EXPECT_LT(now.minute, 60);
    // A value of 60 is let through, which leaves room for a leap second.
    EXPECT_LT(now.second, 61);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
    EXPECT_NE(0, Tavik_Time_GetUTCTime(nullptr));
    EXPECT_NE(0, Tavik_Time_GetTime(nullptr));
}

TEST(Time, TickCountNeverGoesBack) {
    uint64_t first = 0, second = 0;
    ASSERT_EQ(0, Tavik_Time_GetTime(&first));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(0, Tavik_Time_GetTime(&second));
    // The sleep lasts at least 5 ms; asking for 4 leaves one millisecond for rounding in the
    // readings.
    EXPECT_GE(second, first + 4);
}

TEST(LogMask, SetterAndDefault) {
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    EXPECT_EQ(0x18u, GetLogMask(6013));
    EXPECT_EQ(0, SetLogMask(6013, 0x3e));
    // Setting the mask for all modules changes only those without a mask of their own: 6013 keeps
    // 0x3e while 6020 now answers 0x8.
    EXPECT_EQ(0, SetLogMask(TAVIK_LOG_ALL_MODULES, 0x8));
    EXPECT_EQ(0x3eu, GetLogMask(6013));
    EXPECT_EQ(0x8u, GetLogMask(6020));
    // With 6013 already listed, modules 0 to 30 bring the table to 32 entries. The mask for all
    // modules takes up none of them.
    for (int module = 0; module < 31; ++module) {
        EXPECT_EQ(0, SetLogMask(module, 1));
    }
    EXPECT_NE(0, SetLogMask(9999, 1)) << "the table holds 32 modules";
    EXPECT_EQ(0, SetLogMask(6013, 2)) << "a module already listed can still change";
    // The reset also drops the modules' own masks, so module 0 goes from 1 back to the default.
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    EXPECT_EQ(0x18u, GetLogMask(0));
}

// The inline read used by every log line must answer as GetLogMask does,
// also for modules that share a direct-mapped slot and for negative ones.
TEST(LogMask, InlineReadAgreesWithGetLogMask) {
    constexpr int kSlots = TAVIK_LOG_MASK_SLOTS;
    struct Row {
        int module;
        uint32_t expected;
    };
    // Both readers are held to the same expected value, so they cannot agree on a wrong mask
    // unnoticed.
    auto check = [](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE("module " + std::to_string(row.module));
            EXPECT_EQ(row.expected, GetLogMask(row.module));
            EXPECT_EQ(row.expected, GetLogMaskInline(row.module));
        }
    };
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    ASSERT_EQ(0, SetLogMask(5, 0x2));
    // Modules kSlots apart share a slot. The one without its own mask must get the default here,
    // not the 0x2 stored for module 5.
    check({{5, 0x2}, {5 + kSlots, 0x18}, {6, 0x18}});
    ASSERT_EQ(0, SetLogMask(5 + kSlots, 0x4));  // now two own masks in one slot
    ASSERT_EQ(0, SetLogMask(-7, 0x20));
    ASSERT_EQ(0, SetLogMask(TAVIK_LOG_ALL_MODULES, 0x8));
    // Modules without their own mask now follow the 0x8 set for all, even when a slot neighbour
    // has its own. The two special constants, used as module numbers, must answer like any other
    // unlisted module.
    check({{5, 0x2},
           {5 + kSlots, 0x4},
           {5 + 2 * kSlots, 0x8},
           {-7, 0x20},
           {-7 + kSlots, 0x8},
           {TAVIK_LOG_MASK_NO_OWNER, 0x8},
           {TAVIK_LOG_MASK_SHARED, 0x8},
           {6013, 0x8}});
    ResetLogMasks(0x10);
    check({{5, 0x10}, {5 + kSlots, 0x10}, {-7, 0x10}});
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
}

// A change on one thread is seen by the next read on another, never a mask
// that no setter wrote for that module.
TEST(LogMask, InlineReadSeesOnlyWrittenMasksWhileTheyChange) {
    // The default must be in place before the reader starts, since it counts anything but the
    // default and 0x2 as wrong. A 0x20 would have come from the neighbour in the same slot.
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    constexpr int kModule = 6013;
    constexpr int kNeighbour = 6013 + TAVIK_LOG_MASK_SLOTS;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            const uint32_t mask = GetLogMaskInline(kModule);
            if (mask != TAVIK_LOG_DEFAULT_MASK && mask != 0x2u) {
                ++wrong;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SetLogMask(kModule, 0x2);
        SetLogMask(kNeighbour, 0x20);
        ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, wrong.load());
    ASSERT_EQ(0, SetLogMask(kModule, 0x2));
    EXPECT_EQ(0x2u, GetLogMaskInline(kModule));
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
}

// Two modules with one home in the table: while a writer resets and gives
// the slot to one and then the other, a reader of the first must never get
// the second's mask.
TEST(LogMask, ReadNeverReturnsAnotherModulesMaskWhileSlotsChange) {
    constexpr int kModule = 6013;
    constexpr int kSameHome = 6013 + 64;
    constexpr uint32_t kOwn = 0x2;
    constexpr uint32_t kOther = 0x20;
    // Clearing to 0 first matters: a default mask left in place would be counted as wrong by the
    // reader's first look.
    ResetLogMasks(0);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load(std::memory_order_relaxed)) {
            const uint32_t mask = GetLogMask(kModule);
            if (mask != kOwn && mask != 0) {
                wrong.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    // Each round passes the slot from one module to the other, with a reset before each change of
    // owner. The loop stops at the first wrong read, as more rounds would add nothing.
    for (int i = 0; i < 200000 && wrong.load(std::memory_order_relaxed) == 0; ++i) {
        SetLogMask(kModule, kOwn);
        ResetLogMasks(0);
        SetLogMask(kSameHome, kOther);
        ResetLogMasks(0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, wrong.load());
    // The masks are shared by the whole process, so the default is put back for the tests that
    // follow.
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
}

// Run by CTest with TAVIK_LOG_MASK set; see tests/CMakeLists.txt.
TEST(LogMaskEnvironment, ReadOnceFromTheEnvironment) {
    const char* setting = getenv("TAVIK_LOG_MASK");
    const char* expected = getenv("EXPECTED_LOG_MASKS");
    if (setting == nullptr || expected == nullptr) {
        GTEST_SKIP() << "needs TAVIK_LOG_MASK and EXPECTED_LOG_MASKS";
    }
    // EXPECTED_LOG_MASKS: "module=mask,module=mask" in decimal.
    std::string list = expected;
    // Walks the list item by item. For "6013=62,5=2" the comma is at 7, so the first item is
    // "6013=62" and the next starts at 8. After the last item, start lies past the end of the list
    // and the loop stops.
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        size_t eq = item.find('=');
        int module = std::atoi(item.substr(0, eq).c_str());
        // Base 0 reads plain decimal but also accepts a 0x prefix; a leading 0 would make the
        // number octal.
        unsigned mask =
            static_cast<unsigned>(std::strtoul(item.substr(eq + 1).c_str(), nullptr, 0));
        EXPECT_EQ(mask, GetLogMask(module)) << "module " << module << " with " << setting;
        start = end + 1;
    }
}

// One pair of texts with the expected sign from each of four comparisons; n is used only by the
// two bounded ones.
struct CompareRow {
    const char* a;
    const char* b;
    size_t n;
    int strcmpSign, strncmpSign, stricmpSign, strnicmpSign;
};

// Reduces a result to -1, 0 or 1, because a comparison promises only the sign of its result, not
// its size. For example, -3 gives 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(StdText, Comparisons) {
    // "abc" and "abd" are equal within n = 2 but differ in full. "ab" against "abc" with n = 5
    // must stop at the shorter text's terminator, which sorts before 'c'.
    const CompareRow rows[] = {
        {"abc", "abc", 3, 0, 0, 0, 0},   {"abc", "ABC", 3, 1, 1, 0, 0},
        {"abc", "abd", 2, -1, 0, -1, 0}, {"ab", "abc", 5, -1, -1, -1, -1},
        {"\xe4", "\xc4", 1, 1, 1, 1, 1},  // bytes above 0x7f keep their case
        {"", "", 0, 0, 0, 0, 0},         {"Zz", "zZ", 2, -1, -1, 0, 0},
    };
    for (const CompareRow& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(row.strcmpSign, Sign(std_strcmp(row.a, row.b)));
        EXPECT_EQ(row.strncmpSign, Sign(std_strncmp(row.a, row.b, row.n)));
        EXPECT_EQ(row.stricmpSign, Sign(std_stricmp(row.a, row.b)));
        EXPECT_EQ(row.strnicmpSign, Sign(std_strnicmp(row.a, row.b, row.n)));
    }
}

TEST(StdText, BoundedCopyAndAppendAlwaysTerminate) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(3u, std_strlcpy(buffer, "abc", 0));
    EXPECT_EQ('x', buffer[0]) << "size 0 writes nothing";
    // The return value is the full source length, 10, although only seven characters and the
    // terminator fit. A result not below the size therefore tells the caller that the text was
    // cut.
    EXPECT_EQ(10u, std_strlcpy(buffer, "0123456789", sizeof buffer));
    EXPECT_STREQ("0123456", buffer);
    EXPECT_EQ(3u, std_strlcpy(buffer, "abc", sizeof buffer));
    EXPECT_EQ(6u, std_strlcat(buffer, "def", sizeof buffer));
    EXPECT_STREQ("abcdef", buffer);
    // The result is the length the joined text would have had, 6 + 3 = 9; only the 'g' still fits.
    EXPECT_EQ(9u, std_strlcat(buffer, "ghi", sizeof buffer));
    EXPECT_STREQ("abcdefg", buffer);
    // The buffer holds seven characters, so its first five bytes contain no terminator. The size
    // then counts as the existing length, giving 5 + 3.
    EXPECT_EQ(5u + 3u, std_strlcat(buffer, "abc", 5)) << "no NUL within size";
}

TEST(StdText, Searches) {
    const char* text = "key=value; other";
    EXPECT_EQ(text + 3, std_strchr(text, '='));
    EXPECT_EQ(nullptr, std_strchr(text, '#'));
    EXPECT_EQ(text + 11, std_strstr(text, "other"));
    EXPECT_EQ(nullptr, std_strstr(text, "Other"));
    // The search takes a set of characters and stops at the earliest match: '=' at 3 comes before
    // ';' at 9, though it is listed second. Without a match the result is the end of the text, not
    // null.
    EXPECT_EQ(text + 3, std_strchrsend(text, ";="));
    EXPECT_EQ(text + strlen(text), std_strchrsend(text, "#"));
    EXPECT_EQ(text + 4, std_memchr(text, 'v', 16));
    // The length is exclusive: four bytes cover offsets 0 to 3, and 'v' is at 4.
    EXPECT_EQ(nullptr, std_memchr(text, 'v', 4));
    EXPECT_EQ(text + 14, std_memrchr(text, 'e', 16));
    // Fourteen bytes end at offset 13, so the 'e' at 14 is out of reach and the one at 8 is the
    // last.
    EXPECT_EQ(text + 8, std_memrchr(text, 'e', 14));
    EXPECT_EQ(nullptr, std_memrchr(text, 'e', 0));
    EXPECT_TRUE(std_strbegins(text, "key"));
    EXPECT_FALSE(std_strbegins(text, "KEY"));
    EXPECT_TRUE(std_stribegins(text, "KEY="));
    EXPECT_TRUE(std_striends(text, "OTHER"));
    // A suffix longer than the text must give false, without looking before the start of the text.
    EXPECT_FALSE(std_striends("er", "other"));
    EXPECT_TRUE(std_striends("abc", ""));
}

TEST(StdText, MoveHandlesOverlap) {
    char buffer[] = "abcdef";
    // Source and target overlap by three bytes. A plain forward byte copy would read bytes it had
    // just overwritten and give "aaaaaf".
    std_memmove(buffer + 1, buffer, 4);
    EXPECT_STREQ("aabcdf", buffer);
}

// One text with the value, error code and stop position expected from the scan.
struct ScanRow {
    const char* text;
    int base;
    uint32_t value;
    int error;
    int stopOffset;  // -1: stop left at the text
};

TEST(StdText, ScanUnsigned32) {
    // Base 0 takes the base from the prefix, so "017" is 15. A number too large is held at the
    // maximum with error 3 and all its digits consumed. "-1" wraps around as unsigned arithmetic
    // does and reports error 2. With no digits or a base out of range, stop stays at the start of
    // the text.
    const ScanRow rows[] = {
        {"8080", 0, 8080, 0, 4},
        {"  42x", 10, 42, 0, 4},
        {"0x1F/", 0, 31, 0, 4},
        {"017", 0, 15, 0, 3},
        {"4294967295", 0, 4294967295u, 0, 10},
        {"4294967296", 0, 4294967295u, 3, 10},
        {"-1", 0, 4294967295u, 2, 2},
        {"", 0, 0, 1, 0},
        {"abc", 0, 0, 1, 0},
        {"12", 37, 0, 4, 0},
        {"0x", 0, 0, 0, 1},  // as strtoul: the "0" is the number
    };
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(row.text);
        const char* stop = nullptr;
        // Starting at -1, which no row expects, proves that the scan stores a code even on
        // success.
        int error = -1;
        EXPECT_EQ(row.value, std_scanul(row.text, row.base, &stop, &error));
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(row.text + row.stopOffset, stop);
    }
    // Null text gives 0, and both output pointers may be left out.
    EXPECT_EQ(0u, std_scanul(nullptr, 0, nullptr, nullptr));
}

}  // namespace
