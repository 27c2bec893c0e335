/*
 * Checks the intrusive stream queue one operation at a time on a single thread, on top of a test
 * platform that counts lock use, log lines and allocations. The fixture prepares six items named A
 * to F and a queue with a lock of its own, and the tests state the expected order as a string such
 * as "DAEB". Contents builds that string by walking the ring in both directions, so most tests
 * check the links and the count along with the order. Later tests cover who owns the lock, what
 * happens without one, and the debug checks that stop misuse.
 */
#include "StreamQueue.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace {

// The link is deliberately usable away from the start of the item: the queue hands back the item
// pointer stored by StreamQ_link, and no cast from link to item is made.
struct Item {
    char name;
    StreamQ_link_struct link;
};

class StreamQueue : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        for (int i = 0; i < kItems; ++i) {
            items[i].name = static_cast<char>('A' + i);
            // Ties each link to its item once; the tests can then put and take the links
            // repeatedly without preparing them again.
            StreamQ_link(&items[i], &items[i].link);
        }
        StreamQ_init(&q, nullptr);
    }
    // Releases whichever lock the queue holds at the end, which may be one that a test handed to
    // StreamQ_init.
    void TearDown() override { Tavik_CriticalSection_Release(q.lock); }

    // Puts the items in the order of the letters, one locked call each. The letters must lie
    // between A and F, as they index items directly.
    void Put(const char* names) {
        for (const char* c = names; *c != '\0'; ++c) {
            StreamQ_put(&q, &items[*c - 'A'].link);
        }
    }
    StreamQ_link_struct* L(char name) { return &items[name - 'A'].link; }
    // Gives "-" for null, so that an unexpected empty result reads clearly in a failed comparison.
    static std::string Name(void* item) {
        return item == nullptr ? "-" : std::string(1, static_cast<Item*>(item)->name);
    }

    // The names from head to tail, checking both directions, `queue` and `count`.
    std::string Contents() {
        std::string forward;
        // The head is part of the ring but carries no item. Starting from it yields the first
        // link, and StreamQ_next returns null on coming round to it again.
        for (StreamQ_link_struct* l = StreamQ_next(&q, &q.head); l != nullptr;
             l = StreamQ_next(&q, l)) {
            EXPECT_EQ(&q, l->queue);
            // Holds for the last link too, whose next is the head.
            EXPECT_EQ(l, l->next->prev);
            forward += Name(l->item);
        }
        std::string backward;
        for (StreamQ_link_struct* l = StreamQ_prev(&q, &q.head); l != nullptr;
             l = StreamQ_prev(&q, l)) {
            // Inserting at the front undoes the reversed order: visiting C, B, A builds "ABC".
            backward.insert(0, Name(l->item));
        }
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(static_cast<int>(forward.size()), StreamQ_cnt(&q));
        return forward;
    }

    static constexpr int kItems = 6;
    Item items[kItems];
    // Zeroed so that the first StreamQ_init finds no earlier lock.
    StreamQ_type q{};
};

TEST_F(StreamQueue, FreshQueueIsEmpty) {
    EXPECT_EQ(0, StreamQ_cnt(&q));
    // An empty ring is the head pointing to itself both ways.
    EXPECT_EQ(&q.head, q.head.next);
    EXPECT_EQ(&q.head, q.head.prev);
    EXPECT_EQ(nullptr, q.head.item);
    EXPECT_EQ(nullptr, q.head.queue);
    EXPECT_EQ(nullptr, StreamQ_get(&q));
    EXPECT_EQ(nullptr, StreamQ_last_get(&q));
    EXPECT_EQ(nullptr, StreamQ_check(&q));
    EXPECT_EQ(nullptr, StreamQ_last_check(&q));
    EXPECT_EQ(nullptr, StreamQ_next(&q, &q.head));
    EXPECT_EQ(nullptr, StreamQ_prev(&q, &q.head));
    // Guards against a count that drops below zero when there is nothing to take.
    EXPECT_EQ(0, StreamQ_cnt(&q)) << "taking from an empty queue changes nothing";
}

TEST_F(StreamQueue, GetIsFifoAndLastGetIsLifo) {
    Put("ABC");
    EXPECT_EQ("ABC", Contents());
    EXPECT_EQ("A", Name(StreamQ_check(&q)));
    EXPECT_EQ("C", Name(StreamQ_last_check(&q)));
    EXPECT_EQ(3, StreamQ_cnt(&q)) << "peeks unlink nothing";

    std::string got;
    for (void* item; (item = StreamQ_get(&q)) != nullptr;) {
        got += Name(item);
    }
    EXPECT_EQ("ABC", got);
    // A null queue field, not the neighbours, marks a link as being out of the queue; next and
    // prev below still hold their old values.
    EXPECT_EQ(nullptr, L('A')->queue);
    EXPECT_EQ(L('B'), L('A')->next) << "a taken link keeps its own next and prev";
    EXPECT_EQ(&q.head, L('A')->prev);

    Put("ABC");
    got.clear();
    for (void* item; (item = StreamQ_last_get(&q)) != nullptr;) {
        got += Name(item);
    }
    EXPECT_EQ("CBA", got);
    EXPECT_EQ("", Contents());
    EXPECT_EQ(nullptr, L('C')->queue);
}

TEST_F(StreamQueue, InsertPutsTheLinkInFront) {
    Put("AB");
    // The first argument is the new link, the second the one it goes in front of. In front of the
    // first link it becomes the new head of the line, as D does here.
    StreamQ_insert(L('D'), L('A'));
    EXPECT_EQ("DAB", Contents());
    EXPECT_EQ("D", Name(StreamQ_check(&q)));
    StreamQ_insert(L('E'), L('B'));
    EXPECT_EQ("DAEB", Contents());
}

TEST_F(StreamQueue, DeleteUnlinksAnyLink) {
    Put("A");
    // Removing the sole link must close the ring on the head again. The second half removes one
    // from the middle and one from the end.
    StreamQ_delete(L('A'));
    EXPECT_EQ(&q.head, q.head.next);
    EXPECT_EQ(&q.head, q.head.prev);
    EXPECT_EQ(0, StreamQ_cnt(&q));
    EXPECT_EQ(nullptr, L('A')->queue);

    Put("ABC");
    StreamQ_delete(L('B'));
    EXPECT_EQ("AC", Contents());
    StreamQ_delete(L('C'));
    EXPECT_EQ("A", Contents());
}

TEST_F(StreamQueue, NextAndPrevEndWithNull) {
    Put("ABC");
    EXPECT_EQ(L('B'), StreamQ_next(&q, L('A')));
    EXPECT_EQ(nullptr, StreamQ_next(&q, L('C')));
    EXPECT_EQ(L('B'), StreamQ_prev(&q, L('C')));
    EXPECT_EQ(nullptr, StreamQ_prev(&q, L('A')));
    // Going back from the head gives the tail, which is how a backward walk begins.
    EXPECT_EQ(L('C'), StreamQ_prev(&q, &q.head));
}

TEST_F(StreamQueue, DeleteExtRemovesOnlyLinksInAQueue) {
    Put("ABCD");
    EXPECT_EQ(1, StreamQ_delete_ext(L('B')));
    // An ASSERT, because the rows below rely on exactly this state: B deleted, A about to be
    // taken, E never put.
    ASSERT_EQ("ACD", Contents());
    ASSERT_EQ("A", Name(StreamQ_get(&q)));

    struct Row {
        const char* what;
        StreamQ_link_struct* link;
    } rows[] = {
        {"null link", nullptr},
        {"only prepared by StreamQ_link", L('E')},
        {"taken by StreamQ_get", L('A')},
        {"removed by StreamQ_delete_ext before", L('B')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(0, StreamQ_delete_ext(row.link));
        EXPECT_EQ("CD", Contents());
    }

    // The guard looks at every link field it relies on.
    StreamQ_link_struct stray = *L('C');
    stray.prev = nullptr;
    EXPECT_EQ(0, StreamQ_delete_ext(&stray));
    stray = *L('C');
    stray.next = nullptr;
    EXPECT_EQ(0, StreamQ_delete_ext(&stray));
    EXPECT_EQ("CD", Contents());
}

// What the debug checks below must let through: a link that left the queue
// by any way, or names it after the queue was initialised again, may join.
TEST_F(StreamQueue, LinksThatLeftMayJoinAgain) {
    Put("ABCD");
    StreamQ_get(&q);
    StreamQ_last_get(&q);
    StreamQ_delete(L('B'));
    // A, D, B and C have now left by four different operations, and all four join again below.
    EXPECT_EQ(1, StreamQ_delete_ext(L('C')));
    Put("ADB");
    StreamQ_insert(L('C'), L('A'));
    EXPECT_EQ("CADB", Contents());
    // Initialising empties the queue without visiting the links, so B, D and A still name it. They
    // must be accepted all the same.
    StreamQ_init(&q, q.lock);
    Put("BD");
    StreamQ_insert(L('A'), L('D'));
    EXPECT_EQ("BAD", Contents());
}

// In debug builds a link the operation must not be handed stops the program
// at once, naming the fault.
TEST_F(StreamQueue, DebugChecksStopMisusedLinks) {
#if !STREAMUTILS_DCHECKS
    GTEST_SKIP() << "the checks are compiled in Debug builds only";
#else
    // In this style the child process runs the test again from its start, which suits a program
    // that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* what;
        std::function<void()> misuse;
        const char* message;
    } rows[] = {
        {"put of a queued link", [&] { StreamQ_put(&q, L('A')); },
         "StreamQ_put: the link is in this queue already"},
        {"put of the head", [&] { StreamQ_put(&q, &q.head); },
         "StreamQ_put: the link is in this queue already"},
        {"insert of a queued link", [&] { StreamQ_insert(L('A'), L('B')); },
         "StreamQ_insert: the new link is in this queue already"},
        {"insert before a link in no queue", [&] { StreamQ_insert(L('E'), L('F')); },
         "StreamQ_insert: the link to insert before is in no queue"},
        {"delete of a taken link",
         [&] {
             StreamQ_get(&q);
             StreamQ_delete(L('A'));
         },
         "StreamQ_delete: the link is in no queue"},
        {"double delete",
         [&] {
             StreamQ_delete(L('B'));
             StreamQ_delete(L('B'));
         },
         "StreamQ_delete: the link is in no queue"},
        {"delete of a link the queue dropped at init",
         [&] {
             StreamQ_init(&q, q.lock);
             StreamQ_delete(L('A'));
         },
         "StreamQ_delete: the link is not in the queue it names"},
    };
    // The misuse runs in the child process, so the parent's queue survives it. Each row is still
    // set up anew with A, B and C queued and D, E and F prepared only.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StreamQ_init(&q, q.lock);
        SetUp();
        Put("ABC");
        EXPECT_DEATH(row.misuse(), row.message);
    }
#endif
}

TEST_F(StreamQueue, LinearSearchStopsAtTheFirstMatch) {
    std::vector<std::string> seen;
    struct Search {
        std::vector<std::string>* seen;
        char wanted;
    };
    // Captures nothing; the wanted name and the record of visits reach it through the param
    // pointer. A nonzero result ends the search.
    auto compare = [](void* item, void* param) {
        auto* search = static_cast<Search*>(param);
        search->seen->push_back(Name(item));
        return static_cast<Item*>(item)->name == search->wanted ? 1 : 0;
    };

    Search search{&seen, 'B'};
    EXPECT_EQ(nullptr, StreamQ_linear_search(&q, compare, &search));
    EXPECT_TRUE(seen.empty()) << "an empty queue calls no predicate";

    Put("ABC");
    EXPECT_EQ("B", Name(StreamQ_linear_search(&q, compare, &search)));
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), seen);

    seen.clear();
    search.wanted = 'Z';
    EXPECT_EQ(nullptr, StreamQ_linear_search(&q, compare, &search));
    // Without a match each item is offered once, from head to tail.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), seen);
}

TEST_F(StreamQueue, CallerLockGuardsEveryLockedStepAndIsReleasedByReinit) {
    // The lock created in SetUp. The queue owns its lock, so being given a different one makes it
    // release this one.
    Tavik_CriticalSectionHandle own = q.lock;
    Tavik_CriticalSectionHandle lock = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&lock));
    StreamQ_init(&q, lock);
    EXPECT_TRUE(testplatform::UseOf(own).released);
    EXPECT_EQ(lock, q.lock);
    auto never = [](void*, void*) { return 0; };

    struct Row {
        const char* what;
        std::function<void()> op;
        // How often the step must enter the lock: 4 for the first row, as each put locks
        // separately.
        long enters;
    } rows[] = {
        {"put", [&] { Put("ABCD"); }, 4},
        {"get", [&] { StreamQ_get(&q); }, 1},
        {"last_get", [&] { StreamQ_last_get(&q); }, 1},
        {"insert", [&] { StreamQ_insert(L('A'), L('B')); }, 1},
        {"delete", [&] { StreamQ_delete(L('A')); }, 1},
        {"delete_ext", [&] { StreamQ_delete_ext(L('B')); }, 1},
        {"check", [&] { StreamQ_check(&q); }, 1},
        {"last_check", [&] { StreamQ_last_check(&q); }, 1},
        {"linear_search", [&] { StreamQ_linear_search(&q, never, nullptr); }, 1},
        {"next, prev, cnt, link",
         [&] {
             StreamQ_next(&q, &q.head);
             StreamQ_prev(&q, &q.head);
             StreamQ_cnt(&q);
             StreamQ_link(&items[4], L('E'));
         },
         0},
    };
    // The rows build on each other and must stay in order: ABCD, BCD, BC, ABC, BC and then C,
    // which the check after the loop expects.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const testplatform::SectionUse before = testplatform::UseOf(lock);
        row.op();
        const testplatform::SectionUse after = testplatform::UseOf(lock);
        // The counters only grow, so the difference belongs to this step alone. Enters and leaves
        // must match, or the lock would stay held.
        EXPECT_EQ(row.enters, after.enters - before.enters);
        EXPECT_EQ(row.enters, after.leaves - before.leaves);
    }
    EXPECT_EQ("C", Contents());

    // Held around a walk, the re-entrant lock still lets the queue's own
    // operations through on the same thread.
    Tavik_CriticalSection_Enter(lock);
    for (StreamQ_link_struct* l = StreamQ_next(&q, &q.head); l != nullptr;) {
        // Read before the link is removed, while it still has its place in the ring.
        StreamQ_link_struct* next = StreamQ_next(&q, l);
        EXPECT_EQ(1, StreamQ_delete_ext(l));
        l = next;
    }
    Tavik_CriticalSection_Leave(lock);
    EXPECT_EQ("", Contents());

    // A second caller's section, so that no new section can take the
    // address of the released one.
    EXPECT_FALSE(testplatform::UseOf(lock).released);
    Tavik_CriticalSectionHandle second = nullptr;
    ASSERT_EQ(0, Tavik_CriticalSection_Create(&second));
    StreamQ_init(&q, second);
    EXPECT_TRUE(testplatform::UseOf(lock).released);
    EXPECT_EQ(second, q.lock);
}

TEST_F(StreamQueue, ReinitWithItsOwnLockKeepsIt) {
    Tavik_CriticalSectionHandle lock = q.lock;
    Put("AB");
    // Passing the current lock must not count as replacing it: releasing it here would leave the
    // queue with a dead lock. The links of A and B are simply dropped.
    StreamQ_init(&q, lock);
    EXPECT_EQ("", Contents());
    EXPECT_EQ(lock, q.lock);
    EXPECT_FALSE(testplatform::UseOf(lock).released);
    Put("C");
    EXPECT_EQ("C", Name(StreamQ_get(&q)));
}

TEST_F(StreamQueue, WithoutACriticalSectionItLogsAndWorksUnlocked) {
    testplatform::FailCriticalSectionCreate(true);
    testplatform::ClearLogs();
    StreamQ_init(&q, nullptr);
    EXPECT_EQ(nullptr, q.lock);

    char expected[96];
    // Formats the null pointer with the same %p, because its text differs between platforms.
    std::snprintf(expected, sizeof expected,
                  "StreamQ_init: Unable to create a critical section: %p",
                  static_cast<void*>(nullptr));
    const auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(6, logs[0].priority);
    EXPECT_EQ("StreamQueue.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ(expected, logs[0].text);

    // With a null lock the operations skip locking and still have to work on one thread.
    Put("AB");
    EXPECT_EQ(1, StreamQ_delete_ext(L('A')));
    EXPECT_EQ("B", Name(StreamQ_get(&q)));
    EXPECT_EQ("", Contents());

    // The message belongs to bit 16 of module 6013.
    SetLogMask(6013, ~16u);
    testplatform::ClearLogs();
    StreamQ_init(&q, nullptr);
    EXPECT_TRUE(testplatform::Logs().empty());
}

TEST_F(StreamQueue, NothingIsAllocatedAfterInit) {
    // Taken after SetUp, so that creating the lock is not counted. The links live inside the
    // items, which is why none of the steps below needs memory.
    const long calls = testplatform::AllocationCalls();
    Put("ABC");
    StreamQ_insert(L('D'), L('B'));
    StreamQ_delete(L('B'));
    StreamQ_delete_ext(L('C'));
    StreamQ_check(&q);
    StreamQ_last_check(&q);
    StreamQ_get(&q);
    StreamQ_last_get(&q);
    EXPECT_EQ(calls, testplatform::AllocationCalls());
}

}  // namespace
