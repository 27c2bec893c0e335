/*
 * Tests an intrusive doubly linked list kept in key order, whose head holds a critical section
 * from the platform layer. The fixture owns one head and a small array of links named by letter,
 * so a test can state the expected list as a string such as "BCA" and compare it with a checked
 * walk from front to back. SetUp starts with an empty ascending list, and a test starts over by
 * calling Init or the list's own init. The test platform's records of section use, log lines and
 * allocations show effects that the list's fields do not.
 */
#include "Streamlist.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestPlatform.h"

namespace {

// The low digit gives the direction, 1 ascending and 2 descending. The high digit gives the side
// on which a new key joins its equals, 0x1000 in front of them and 0x2000 behind them.
constexpr int kAscFront = 0x1001;
constexpr int kDescFront = 0x1002;
constexpr int kAscBehind = 0x2001;
constexpr int kDescBehind = 0x2002;

using Link = ordered_StreamList_link_struct;

// Shares one head and its links between the helpers below. The links belong to the fixture and the
// list only points at them, so a link must be out of use before it is cleared or pushed elsewhere.
class OrderedList : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Init(kAscFront);
    }
    // Releases whichever lock the head holds at the end. That need not be the one SetUp made,
    // because both swap and a new init can replace it.
    void TearDown() override { Tavik_CriticalSection_Release(list.lock); }

    // With a null lock the list's init creates a section of its own; otherwise the head takes over
    // the one passed in. Clearing the links afterwards keeps neighbours and keys of an earlier
    // table row from passing for results of the next.
    void Init(int order, void* lock = nullptr) {
        ordered_StreamList_init(&list, order, 0, lock);
        for (Link& l : links) {
            l = Link{};
        }
    }
    // Takes 'A' to 'H' only; the index is not checked against the eight links.
    Link* L(char name) { return &links[name - 'A']; }
    // The pointer subtraction is valid only for links of the fixture's array, so Contents cannot
    // be used on a list that holds other links.
    char Name(const Link* l) const {
        return l == nullptr ? '-' : static_cast<char>('A' + (l - links));
    }
    void Push(char name, uint64_t key) { ordered_StreamList_push(&list, L(name), key); }

    // The names from front to back, checking the prev chain, the ends and count.
    std::string Contents() {
        std::string forward;
        const Link* last = nullptr;
        for (const Link* l = list.front; l != nullptr; l = l->next) {
            EXPECT_EQ(last, l->prev) << Name(l);
            forward += Name(l);
            last = l;
        }
        // On an empty list the loop never runs and last stays null, so this line then demands a
        // null back.
        EXPECT_EQ(last, list.back);
        EXPECT_EQ(forward.size(), list.count);
        return forward;
    }

    // Zeroed because init looks at the lock already in the head and releases it when it differs
    // from the one passed. An indeterminate pointer here would be taken for such a lock.
    ordered_StreamList_type list{};
    Link links[8];
};

// In the row {1, 3, 5, 4} the last key belongs at neither end and must land between B and C,
// giving "ABDC". With {1, 3, 3, 5, 3} in the "behind" order, E passes both earlier 3s but not the
// 5, giving "ABCED". If keys were compared as signed, UINT64_MAX would count as -1 and 1 << 63 as
// the lowest value, so the row expecting "ACB" would give "CBA".
TEST_F(OrderedList, PushKeepsTheOrderAndPlacesEqualKeys) {
    struct Row {
        int order;
        std::vector<uint64_t> keys;  // pushed as A, B, C, ...
        const char* expected;
    } rows[] = {
        {kAscFront, {5, 3, 5}, "BCA"},
        {kAscBehind, {5, 3, 5}, "BAC"},
        {kDescFront, {3, 5, 3}, "BCA"},
        {kDescBehind, {3, 5, 3}, "BAC"},
        {kAscFront, {1, 3, 5, 4}, "ABDC"},  // walks to the middle
        {kAscBehind, {1, 3, 3, 5, 3}, "ABCED"},
        {kDescFront, {5, 3, 1, 3}, "ADBC"},
        {kDescBehind, {5, 3, 1, 3, 3}, "ABDEC"},
        {kAscFront, {7, 7, 7}, "CBA"},
        {kDescBehind, {7, 7, 7}, "ABC"},
        {kAscFront, {0, UINT64_MAX, 1ull << 63}, "ACB"},  // keys are unsigned
        {kDescFront, {0, UINT64_MAX, 1ull << 63}, "BCA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.order) + " " + row.expected);
        Init(row.order);
        for (size_t i = 0; i < row.keys.size(); ++i) {
            Push(static_cast<char>('A' + i), row.keys[i]);
            EXPECT_EQ(row.keys[i], links[i].key);
            EXPECT_EQ(&list, links[i].list);
        }
        EXPECT_EQ(row.expected, Contents());
    }
}

// A starts with stale neighbours, so the null checks prove that push overwrites both pointers and
// does not rely on a cleared link.
TEST_F(OrderedList, PushIntoAnEmptyListMakesTheOnlyLink) {
    *L('A') = Link{L('B'), L('C'), 0, nullptr};
    Push('A', 9);
    EXPECT_EQ(L('A'), list.front);
    EXPECT_EQ(L('A'), list.back);
    EXPECT_EQ(nullptr, L('A')->next);
    EXPECT_EQ(nullptr, L('A')->prev);
    EXPECT_EQ(1u, list.count);
}

// The four values lack a direction, a side or both, or mix the bits. B's key is above A's and C's
// is below, so neither end accepts a link. Push still writes the key and the list pointer, so a
// link whose list field is set is not necessarily in that list.
TEST_F(OrderedList, UnknownOrderLinksOnlyIntoAnEmptyList) {
    for (int order : {0, 0x1003, 0x3001, 1}) {
        SCOPED_TRACE(order);
        Init(order);
        Push('A', 4);
        EXPECT_EQ("A", Contents()) << "an empty list takes the link all the same";
        Push('B', 5);
        Push('C', 3);
        EXPECT_EQ("A", Contents());
        EXPECT_EQ(5u, L('B')->key);
        EXPECT_EQ(&list, L('B')->list);
        EXPECT_EQ(nullptr, L('B')->next);
    }
}

TEST_F(OrderedList, ReinitWithItsOwnLockKeepsIt) {
    Tavik_CriticalSectionHandle lock = list.lock;
    Push('A', 1);
    // A is still linked here. Init forgets it without touching the link, and passing the head's
    // own lock is what keeps the section from being released.
    ordered_StreamList_init(&list, 0x2000, 0x0002, lock);
    EXPECT_EQ(kDescBehind, list.order) << "the OR of both arguments";
    EXPECT_EQ("", Contents());
    EXPECT_EQ(lock, list.lock);
    EXPECT_FALSE(testplatform::UseOf(lock).released);
    Push('A', 1);
    EXPECT_EQ(L('A'), ordered_StreamList_pop_front(&list));

    // -2 has all bits set but the lowest, so OR with 1 gives -1. Widened without its sign it would
    // read 4294967295.
    ordered_StreamList_init(&list, -2, 1, lock);
    EXPECT_EQ(-1, list.order) << "widened with its sign";
}

// Every link but the back holds a key that a front-first search would stop
// at, so a key that belongs behind the back shows whether anything but the
// back was looked at, for any length.
TEST_F(OrderedList, KeysInOrderAreAppendedWithoutAWalk) {
    for (size_t length : {size_t{1}, size_t{2}, size_t{100000}}) {
        SCOPED_TRACE(length);
        ordered_StreamList_init(&list, kAscFront, 0, list.lock);
        // Sized once, because the list stores the elements' addresses and growing the vector would
        // move them. The extra element is the link pushed last.
        std::vector<Link> chain(length + 1);
        for (size_t i = 0; i < length; ++i) {
            ordered_StreamList_push(&list, &chain[i], i);
        }
        // With length 2 the keys 0 and 1 become UINT64_MAX and 1. Pushing key 2 from the front
        // would stop at the first link, while a look at the back finds 1 and appends. With length
        // 1 nothing changes here.
        for (size_t i = 0; i + 1 < length; ++i) {
            chain[i].key = UINT64_MAX;
        }
        ordered_StreamList_push(&list, &chain[length], length);
        EXPECT_EQ(&chain[length], list.back);
        EXPECT_EQ(&chain[length - 1], chain[length].prev);
        EXPECT_EQ(&chain[0], list.front);
        EXPECT_EQ(length + 1, list.count);
        // Empties the head before the vector goes out of scope, so that it does not keep pointers
        // to destroyed links.
        while (ordered_StreamList_pop_front(&list) != nullptr) {
        }
    }
}

TEST_F(OrderedList, PopFront) {
    EXPECT_EQ(nullptr, ordered_StreamList_pop_front(&list));
    Push('A', 1);
    EXPECT_EQ(L('A'), ordered_StreamList_pop_front(&list));
    EXPECT_EQ(nullptr, list.front);
    EXPECT_EQ(nullptr, list.back);
    EXPECT_EQ(0u, list.count);

    Push('A', 1);
    Push('B', 2);
    Push('C', 3);
    EXPECT_EQ(L('A'), ordered_StreamList_pop_front(&list));
    EXPECT_EQ(L('B'), L('A')->next) << "the taken link's fields are left as they were";
    EXPECT_EQ(1u, L('A')->key);
    // The walk also checks that B, now the front, has had its prev set to null.
    EXPECT_EQ("BC", Contents());
}

// The rows take out each end and both middle links, so that every combination of neighbours is
// repaired. The single link after the loop has none, and both ends must become null.
TEST_F(OrderedList, PopItemAnywhere) {
    struct Row {
        char popped;
        const char* expected;
    } rows[] = {{'A', "BCD"}, {'D', "ABC"}, {'B', "ACD"}, {'C', "ABD"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.popped);
        Init(kAscFront);
        for (char c : std::string("ABCD")) {
            // The character code serves as the key, 65 to 68, so the links line up as ABCD.
            Push(c, static_cast<uint64_t>(c));
        }
        ordered_StreamList_pop_item(&list, L(row.popped));
        EXPECT_EQ(row.expected, Contents());
    }
    Init(kAscFront);
    Push('A', 1);
    ordered_StreamList_pop_item(&list, L('A'));
    EXPECT_EQ("", Contents());
    EXPECT_EQ(nullptr, list.front);
}

// What the debug checks below must let through: a link that left the list
// by either pop, or that the list dropped at init, may be pushed again.
TEST_F(OrderedList, LinksThatLeftMayBePushedAgain) {
    Push('A', 1);
    Push('B', 2);
    Push('C', 3);
    ordered_StreamList_pop_front(&list);
    ordered_StreamList_pop_item(&list, L('C'));
    Push('A', 4);
    ordered_StreamList_push_after(&list, L('C'), L('B'));
    EXPECT_EQ("BCA", Contents());
    // Calls init directly, because the fixture's Init would also clear the links. Here they keep
    // their old neighbours and list pointer, and B keeps key 2, which puts A with key 0 in front
    // of it.
    ordered_StreamList_init(&list, kAscFront, 0, list.lock);
    Push('C', 1);
    ordered_StreamList_push_before(&list, L('B'), L('C'));
    Push('A', 0);
    EXPECT_EQ("ABC", Contents());
}

// In debug builds a link the operation must not be handed stops the program
// at once, naming the fault.
TEST_F(OrderedList, DebugChecksStopMisusedLinks) {
#if !STREAMUTILS_DCHECKS
    GTEST_SKIP() << "the checks are compiled in Debug builds only";
#else
    // In this style the child process runs the test binary anew up to the death statement, instead
    // of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ordered_StreamList_type other{};
    struct Row {
        const char* what;
        std::function<void()> misuse;
        const char* message;
    } rows[] = {
        {"push of a middle link", [&] { Push('B', 9); },
         "ordered_StreamList_push: the link is in this list already"},
        {"push of the front", [&] { Push('A', 0); },
         "ordered_StreamList_push: the link is in this list already"},
        {"push_after of the front", [&] { ordered_StreamList_push_after(&list, L('A'), L('C')); },
         "ordered_StreamList_push_after: the link is in this list already"},
        {"push_before of the back", [&] { ordered_StreamList_push_before(&list, L('C'), L('A')); },
         "ordered_StreamList_push_before: the link is in this list already"},
        {"double pop",
         [&] {
             ordered_StreamList_pop_item(&list, L('B'));
             ordered_StreamList_pop_item(&list, L('B'));
         },
         "ordered_StreamList_pop_item: the link is not in this list"},
        {"pop of a link taken from the front",
         [&] {
             // A keeps its next pointer to B after this pop, so its own fields alone do not show
             // that it has left.
             ordered_StreamList_pop_front(&list);
             ordered_StreamList_pop_item(&list, L('A'));
         },
         "ordered_StreamList_pop_item: the link is not in this list"},
        {"pop of another list's link",
         [&] {
             // Both heads share one lock here. E sits between D and F, so it has two neighbours
             // and its list pointer names the other head.
             ordered_StreamList_init(&other, kAscFront, 0, list.lock);
             ordered_StreamList_push(&other, L('D'), 1);
             ordered_StreamList_push(&other, L('E'), 2);
             ordered_StreamList_push(&other, L('F'), 3);
             ordered_StreamList_pop_item(&list, L('E'));
         },
         "ordered_StreamList_pop_item: the link is not in this list"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Init(kAscFront, list.lock);
        Push('A', 1);
        Push('B', 2);
        Push('C', 3);
        // The misuse runs in a child process, so its pops and pushes never reach the parent's
        // lists.
        EXPECT_DEATH(row.misuse(), row.message);
    }
#endif
}

TEST_F(OrderedList, Peeks) {
    EXPECT_EQ(nullptr, ordered_StreamList_peek_front(&list));
    EXPECT_EQ(nullptr, ordered_StreamList_peek_back(&list));
    EXPECT_EQ(0u, ordered_StreamList_size(&list));
    Push('A', 1);
    Push('B', 2);
    Push('C', 3);
    EXPECT_EQ(3u, ordered_StreamList_size(&list));
    EXPECT_EQ(L('A'), ordered_StreamList_peek_front(&list));
    EXPECT_EQ(L('C'), ordered_StreamList_peek_back(&list));
    // These two calls get no head. They reach the lock through the link's list pointer, which push
    // has set.
    EXPECT_EQ(L('B'), ordered_StreamList_peek_next(L('A')));
    EXPECT_EQ(L('B'), ordered_StreamList_peek_prev(L('C')));
    EXPECT_EQ(nullptr, ordered_StreamList_peek_next(L('C')));
    EXPECT_EQ(nullptr, ordered_StreamList_peek_prev(L('A')));
}

// The list grows from A to AB, CAB, CDAB and CDAEB. B's key 99 is set by hand to show that these
// calls neither read nor replace it.
TEST_F(OrderedList, PushAfterAndBeforeIgnoreKeys) {
    Push('A', 10);
    L('B')->key = 99;
    ordered_StreamList_push_after(&list, L('B'), L('A'));
    ordered_StreamList_push_before(&list, L('C'), L('A'));
    ordered_StreamList_push_after(&list, L('D'), L('C'));
    ordered_StreamList_push_before(&list, L('E'), L('B'));
    EXPECT_EQ("CDAEB", Contents());
    EXPECT_EQ(99u, L('B')->key);
    EXPECT_EQ(nullptr, L('B')->list) << "only push sets the link's list";
}

TEST_F(OrderedList, SwapExchangesWholeHeads) {
    ordered_StreamList_type other{};
    ordered_StreamList_init(&other, kDescBehind, 0, nullptr);
    Push('A', 1);
    Push('B', 2);
    ordered_StreamList_push(&other, L('C'), 3);
    // Any non-null address will do; it only makes the exchange of this field visible.
    list.reserved = &links[7];
    const ordered_StreamList_type before1 = list;
    const ordered_StreamList_type before2 = other;

    ordered_StreamList_swap(&list, &other);
    for (auto [now, was] : {std::make_pair(&list, &before2), std::make_pair(&other, &before1)}) {
        EXPECT_EQ(was->front, now->front);
        EXPECT_EQ(was->back, now->back);
        EXPECT_EQ(was->count, now->count);
        EXPECT_EQ(was->order, now->order);
        EXPECT_EQ(was->reserved, now->reserved);
        EXPECT_EQ(was->lock, now->lock);
    }
    EXPECT_EQ("C", Contents());
    EXPECT_EQ(&list, L('A')->list) << "links are not touched";

    // A's peek now enters the lock that sits in A's former head.
    const long enters = testplatform::UseOf(before2.lock).enters;
    EXPECT_EQ(L('B'), ordered_StreamList_peek_next(L('A')));
    EXPECT_EQ(enters + 1, testplatform::UseOf(before2.lock).enters);
    // After the swap this head holds the lock that SetUp made, while TearDown releases the one
    // created for the other head. Each section is thus released once.
    Tavik_CriticalSection_Release(other.lock);
}

TEST_F(OrderedList, CallerLockGuardsEveryOperationAndIsReleasedByReinit) {
    Tavik_CriticalSectionHandle own = list.lock;
    Tavik_CriticalSectionHandle lock = nullptr;
    // Once handed to Init this section belongs to the head, so the test must not release it
    // itself.
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&lock));
    Init(kAscFront, lock);
    EXPECT_TRUE(testplatform::UseOf(own).released);
    EXPECT_EQ(lock, list.lock);
    ordered_StreamList_type other{};

    struct Row {
        const char* what;
        std::function<void()> op;
        long enters;
    } rows[] = {
        {"push into empty", [&] { Push('A', 5); }, 1},
        {"push behind the back", [&] { Push('B', 6); }, 2},
        {"push in front", [&] { Push('C', 5); }, 2},
        {"push_after", [&] { ordered_StreamList_push_after(&list, L('D'), L('B')); }, 1},
        {"push_before", [&] { ordered_StreamList_push_before(&list, L('E'), L('A')); }, 1},
        {"pop_front", [&] { ordered_StreamList_pop_front(&list); }, 1},
        {"pop_item", [&] { ordered_StreamList_pop_item(&list, L('D')); }, 1},
        {"size", [&] { ordered_StreamList_size(&list); }, 1},
        {"peek_front", [&] { ordered_StreamList_peek_front(&list); }, 1},
        {"peek_back", [&] { ordered_StreamList_peek_back(&list); }, 1},
        {"peek_next", [&] { ordered_StreamList_peek_next(L('C')); }, 1},
        {"peek_prev", [&] { ordered_StreamList_peek_prev(L('C')); }, 1},
        {"swap twice",
         [&] {
             ordered_StreamList_swap(&list, &other);
             ordered_StreamList_swap(&list, &other);
         },
         0},
    };
    // The rows depend on their order: the pushes give A, AB, CAB, CABD and CEABD, then the pops
    // leave EABD and EAB. C has already left when the last two peeks use it, but its list pointer
    // still leads to the lock. Swapping twice puts everything back.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const testplatform::SectionUse before = testplatform::UseOf(lock);
        row.op();
        const testplatform::SectionUse after = testplatform::UseOf(lock);
        EXPECT_EQ(row.enters, after.enters - before.enters);
        // Equal counts show that no path returns with the section still held.
        EXPECT_EQ(row.enters, after.leaves - before.leaves);
    }
    EXPECT_EQ("EAB", Contents());

    // A second caller's section, so that no new section can take the
    // address of the released one.
    EXPECT_FALSE(testplatform::UseOf(lock).released);
    Tavik_CriticalSectionHandle second = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&second));
    ordered_StreamList_init(&list, kAscFront, 0, second);
    EXPECT_TRUE(testplatform::UseOf(lock).released);
    EXPECT_EQ(second, list.lock);
}

TEST_F(OrderedList, WithoutACriticalSectionItLogsAndWorksUnlocked) {
    testplatform::FailCriticalSectionCreate(true);
    testplatform::ClearLogs();
    Init(kAscBehind);
    EXPECT_EQ(nullptr, list.lock);

    char expected[96];
    // The text that %p gives for null depends on the C library, so the expected message is
    // formatted by that library too.
    std::snprintf(expected, sizeof expected,
                  "ordered_StreamList_init: Unable to create a critical section: %p",
                  static_cast<void*>(nullptr));
    const auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(6, logs[0].priority);
    EXPECT_EQ("Streamlist.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ(expected, logs[0].text);

    // With a null lock, push, peek and pop must still give the usual results: B with key 1 goes in
    // front of A.
    Push('A', 2);
    Push('B', 1);
    EXPECT_EQ(L('A'), ordered_StreamList_peek_next(L('B')));
    EXPECT_EQ(L('B'), ordered_StreamList_pop_front(&list));
    EXPECT_EQ("A", Contents());

    // Clears only the bit worth 16, so the second failed creation must leave the log empty.
    SetLogMask(6013, ~16u);
    testplatform::ClearLogs();
    Init(kAscBehind);
    EXPECT_TRUE(testplatform::Logs().empty()) << "the message belongs to bit 16";
}

TEST_F(OrderedList, NothingIsAllocatedAfterInit) {
    // Read after SetUp, so the allocations of init do not count. The third push goes between the
    // first two links, which covers the walk as well.
    const long calls = testplatform::AllocationCalls();
    Push('A', 3);
    Push('B', 1);
    Push('C', 2);
    ordered_StreamList_push_after(&list, L('D'), L('A'));
    ordered_StreamList_push_before(&list, L('E'), L('B'));
    ordered_StreamList_pop_item(&list, L('C'));
    ordered_StreamList_peek_next(L('A'));
    ordered_StreamList_pop_front(&list);
    EXPECT_EQ(calls, testplatform::AllocationCalls());
}

}  // namespace
