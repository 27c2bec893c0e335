// Producers, consumers and removers on the real platform's critical
// sections: no item may be lost or taken twice, and the counts must agree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "StreamQueue.h"
#include "Streamlist.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 5000;
constexpr int kTotal = kThreads * kPerThread;

struct QueueItem {
    // StreamQ_link ties the link to its item and a get hands the item back, so the link's place
    // inside the struct doesn't matter here.
    StreamQ_link_struct link;
    std::atomic<int> taken{0};
};

struct ListItem {
    ordered_StreamList_link_struct link;  // first, so a link is its item
    std::atomic<int> taken{0};
};

// Joins every thread, so the caller may then read plain results and destroy the items. A thread
// still running would use freed links.
void RunAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) {
        t.join();
    }
}

TEST(ContainersThreads, QueueProducersAndConsumersLoseNothing) {
    StreamQ_type q{};
    StreamQ_init(&q, nullptr);
    std::vector<QueueItem> items(kTotal);
    std::atomic<int> consumed{0};
    std::atomic<bool> badCount{false};
    std::vector<std::thread> threads;
    // Four producers each put their own range of 5000 items, so no link is put twice. Four
    // consumers run beside them, half taking from the front and half from the back, which makes
    // both ends of the queue contended.
    for (int p = 0; p < kThreads; ++p) {
        threads.emplace_back([&, p] {
            for (int i = p * kPerThread; i < (p + 1) * kPerThread; ++i) {
                StreamQ_put(&q, StreamQ_link(&items[i], &items[i].link));
            }
        });
        threads.emplace_back([&, p] {
            // An empty queue doesn't mean the end, since producers may still be running. The
            // shared count of items taken decides when to stop, and a null result just yields.
            while (consumed.load() < kTotal) {
                void* item = (p % 2 == 0) ? StreamQ_get(&q) : StreamQ_last_get(&q);
                if (item == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                static_cast<QueueItem*>(item)->taken.fetch_add(1);
                consumed.fetch_add(1);
            }
        });
    }
    // Reads the count while the others change it; a value outside 0 to 20000 would be a torn or
    // unlocked update. The flag carries the finding to the main thread, where it is checked after
    // the join.
    threads.emplace_back([&] {
        while (consumed.load() < kTotal) {
            const int n = StreamQ_cnt(&q);
            if (n < 0 || n > kTotal) {
                badCount = true;
            }
        }
    });
    RunAll(threads);

    EXPECT_FALSE(badCount);
    EXPECT_EQ(0, StreamQ_cnt(&q));
    // An empty queue is a ring of its head alone, so the head's next is the head itself.
    EXPECT_EQ(&q.head, q.head.next);
    for (int i = 0; i < kTotal; ++i) {
        ASSERT_EQ(1, items[i].taken.load()) << "item " << i;
    }
    // StreamQ_init set up the lock, and the test gives it back once no thread can use it.
    Tavik_CriticalSection_Release(q.lock);
}

// Two removers go over every link with StreamQ_delete_ext while a consumer
// takes from the front: each link must leave the queue exactly once.
TEST(ContainersThreads, QueueRacingRemovalsTakeEachLinkOnce) {
    constexpr int kRounds = 20;
    constexpr int kItems = 500;
    StreamQ_type q{};
    StreamQ_init(&q, nullptr);
    // The queue is used again in every round, while the items live for one round and must all be
    // out of it before the vector goes.
    for (int round = 0; round < kRounds; ++round) {
        std::vector<QueueItem> items(kItems);
        for (QueueItem& item : items) {
            StreamQ_put(&q, StreamQ_link(&item, &item.link));
        }
        auto remover = [&](bool reversed) {
            for (int n = 0; n < kItems; ++n) {
                // One remover goes up from item 0 and the other down from item 499, so they meet
                // near the middle and also race the consumer at the front.
                QueueItem& item = items[reversed ? kItems - 1 - n : n];
                // A result of 1 means this call took the link out. Any other result means another
                // thread got there first, and counting it would make taken exceed 1.
                if (StreamQ_delete_ext(&item.link) == 1) {
                    item.taken.fetch_add(1);
                }
            }
        };
        std::vector<std::thread> threads;
        threads.emplace_back(remover, false);
        threads.emplace_back(remover, true);
        threads.emplace_back([&] {
            for (void* item; (item = StreamQ_get(&q)) != nullptr;) {
                static_cast<QueueItem*>(item)->taken.fetch_add(1);
            }
        });
        RunAll(threads);
        // The consumer may stop early on a queue that a remover emptied.
        for (void* item; (item = StreamQ_get(&q)) != nullptr;) {
            static_cast<QueueItem*>(item)->taken.fetch_add(1);
        }

        ASSERT_EQ(0, StreamQ_cnt(&q)) << "round " << round;
        ASSERT_EQ(&q.head, q.head.next);
        ASSERT_EQ(&q.head, q.head.prev);
        for (int i = 0; i < kItems; ++i) {
            ASSERT_EQ(1, items[i].taken.load()) << "round " << round << " item " << i;
        }
    }
    Tavik_CriticalSection_Release(q.lock);
}

TEST(ContainersThreads, ListProducersAndConsumersLoseNothing) {
    ordered_StreamList_type list{};
    ordered_StreamList_init(&list, 0x2000, 0x0001, nullptr);
    std::vector<ListItem> items(kTotal);
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kThreads; ++p) {
        threads.emplace_back([&, p] {
            // Interleaved and partly descending keys, so that pushes walk.
            for (int i = p * kPerThread; i < (p + 1) * kPerThread; ++i) {
                // Every third key falls as i grows and the rest rise: i of 3, 4 and 5 give 19997,
                // 4 and 5.
                const uint64_t key = (i % 3 == 0) ? static_cast<uint64_t>(kTotal - i) : i;
                ordered_StreamList_push(&list, &items[i].link, key);
            }
        });
        threads.emplace_back([&] {
            while (consumed.load() < kTotal) {
                ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&list);
                if (link == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                reinterpret_cast<ListItem*>(link)->taken.fetch_add(1);
                consumed.fetch_add(1);
            }
        });
    }
    RunAll(threads);

    EXPECT_EQ(0u, ordered_StreamList_size(&list));
    EXPECT_EQ(nullptr, ordered_StreamList_peek_front(&list));
    EXPECT_EQ(nullptr, ordered_StreamList_peek_back(&list));
    for (int i = 0; i < kTotal; ++i) {
        ASSERT_EQ(1, items[i].taken.load()) << "item " << i;
    }
    Tavik_CriticalSection_Release(list.lock);
}

TEST(ContainersThreads, ListConcurrentPushesStaySorted) {
    ordered_StreamList_type list{};
    // Random keys make most pushes walk, so fewer of them.
    constexpr int kPushes = 1000;
    ordered_StreamList_init(&list, 0x1000, 0x0002, nullptr);
    std::vector<ListItem> items(kThreads * kPushes);
    std::vector<std::thread> threads;
    for (int p = 0; p < kThreads; ++p) {
        threads.emplace_back([&, p] {
            // Each thread seeds its own generator, so the keys are the same in every run although
            // the interleaving is not.
            uint64_t state = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(p + 1);
            for (int i = p * kPushes; i < (p + 1) * kPushes; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Keys lie between 0 and 999, so 4000 pushes must produce equal ones. That is why
                // the order check below accepts a key equal to the one before.
                ordered_StreamList_push(&list, &items[i].link, (state >> 33) % 1000);
                // Reads a neighbour and the size now and then while other threads push. The
                // results are dropped, as the calls are there to compete for the lock.
                if (i % 16 == 0) {
                    ordered_StreamList_peek_next(&items[i].link);
                    ordered_StreamList_size(&list);
                }
            }
        });
    }
    RunAll(threads);

    ASSERT_EQ(items.size(), ordered_StreamList_size(&list));
    uint64_t last = UINT64_MAX;
    int popped = 0;
    for (ordered_StreamList_link_struct* link; (link = ordered_StreamList_pop_front(&list));) {
        ASSERT_LE(link->key, last) << "descending from front to back";
        last = link->key;
        ++popped;
    }
    EXPECT_EQ(static_cast<int>(items.size()), popped);
    Tavik_CriticalSection_Release(list.lock);
}

}  // namespace
