// A bounded soak on the real platform: the scheduler, the stream queue, the
// ordered list and the cookie store are worked from many threads at once for
// STREAMUTILS_SOAK_SECONDS (10 by default). Afterwards nothing may be lost
// or duplicated and every owned task parameter must have been destroyed
// exactly once. The sanitizer builds judge the interleavings themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CookieStorePeer.h"
#include "HTTPCookieStore.h"
#include "Scheduler.h"
#include "StreamQueue.h"
#include "StreamSourceClock.h"
#include "Streamlist.h"
#include "Tavik_CriticalSection.h"
#include "Tavik_LogMask.h"

namespace {

const double kDefaultSeconds = 10.0;

// The variable counts only if its whole text is a positive number: "2.5" gives 2.5 seconds, while
// an unset variable, "", "5s", "0" and "-3" all fall back to the default.
double SoakSeconds() {
    const char* text = std::getenv("STREAMUTILS_SOAK_SECONDS");
    if (text == nullptr) {
        return kDefaultSeconds;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // strtod leaves end at the start when it finds no number and at the first unread character
    // otherwise, so both comparisons are needed to refuse "abc" as well as "5s".
    return end != text && *end == '\0' && seconds > 0.0 ? seconds : kDefaultSeconds;
}

// Set once the soak time is over; every worker loop checks it.
std::atomic<bool> g_stop{false};
// Calls into the library, per component.
enum Component { kScheduler, kQueue, kList, kCookies, kComponents };
// Indexed by Component, so the order here must follow the enum.
const char* const kComponentNames[kComponents] = {"scheduler", "stream queue", "ordered list",
                                                  "cookie store"};
std::atomic<uint64_t> g_calls[kComponents];

// Relaxed order is enough: the totals guard no other data and are printed after the threads have
// been joined.
void Count(Component component, uint64_t calls = 1) {
    g_calls[component].fetch_add(calls, std::memory_order_relaxed);
}

// A small per-thread generator; the interleavings come from the threads.
class Random {
  public:
    // The shifts and xors in Next would keep a state of zero at zero for ever. Adding 1 gives seed
    // 0 the state 1, and the seeds used in this file (11 to 13, 101 and 102) also give nonzero
    // states.
    explicit Random(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    // Returns a value from 0 to bound - 1; bound must not be zero.
    uint32_t Next(uint32_t bound) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % bound;
    }

  private:
    uint32_t m_state;
};

// ---------------------------------------------------------------- scheduler

// Destruction of every owned parameter is recorded by serial; serials past
// the table are counted only in the totals.
const uint32_t kTrackedParams = 1u << 21;

// Shared by the loop thread, the workers and the task callbacks. Members are destroyed in reverse
// order, so sch has to stay last: its destructor may still destroy parameters, and they write to
// the table and counters above it.
struct SchedulerRig {
    // The trailing parentheses zero the table; without them the counts would start out undefined.
    std::unique_ptr<std::atomic<uint8_t>[]> destroyedBySerial {
        new std::atomic<uint8_t>[ kTrackedParams ]()
    };
    std::atomic<uint32_t> created{0};
    std::atomic<uint32_t> destroyed{0};
    std::atomic<uint64_t> calls{0};
    std::atomic<int> callsAfterDestruction{0};
    // One vector per worker lets each thread append without a lock. The outer vector must have its
    // full size before the threads start.
    std::vector<std::vector<int>> idsByWorker;
    // Declared before sch because the constructor of Scheduler is handed this variable while the
    // rig is being built.
    int result = -1;
    std::unique_ptr<Scheduler> sch{new Scheduler(result)};
};

// Records its own birth and death in the rig, which therefore has to outlive it. fetch_add returns
// the old count, so serials run 0, 1, 2 and index the table directly.
struct OwnedParam : SchedulerTaskParamBase {
    OwnedParam(SchedulerRig& rig_) : rig(rig_), serial(rig_.created.fetch_add(1)) {}
    ~OwnedParam() override {
        alive.store(false);
        // Serials past the table skip the per-serial count, but still add to destroyed below.
        if (serial < kTrackedParams) {
            rig.destroyedBySerial[serial].fetch_add(1);
        }
        rig.destroyed.fetch_add(1);
    }
    SchedulerRig& rig;
    const uint32_t serial;
    std::atomic<bool> alive{true};
};

// The void pointer was made from a SchedulerTaskParamBase pointer, so it is cast back to that type
// first and only then down to OwnedParam. Going straight to OwnedParam would be wrong if the base
// did not sit at its start.
int Tick(void* param) {
    auto* owned = static_cast<OwnedParam*>(static_cast<SchedulerTaskParamBase*>(param));
    if (!owned->alive.load()) {
        owned->rig.callsAfterDestruction.fetch_add(1);
    }
    owned->rig.calls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Returns the task id, or 0 on refusal. After a nonzero id the parameter belongs to the scheduler
// and must not be touched here, since a stop or a deletion on another thread may already have
// destroyed it.
int AddOwned(SchedulerRig& rig, bool keepOnStop) {
    auto* param = new OwnedParam(rig);
    const int id =
        rig.sch->AddTask(Tick, static_cast<SchedulerTaskParamBase*>(param), true, keepOnStop);
    if (id == 0) {
        delete param;  // refused: still the caller's
    }
    return id;
}

// Adds owned tasks, deletes the ones it added a little earlier, and now and
// then stops the loop, sparing or forced; the loop thread starts it again.
void SchedulerWorker(SchedulerRig& rig, int index) {
    // A ring of the last eight ids, with 0 for an empty slot. The task added in round 3 is deleted
    // in round 11, when its slot comes up again.
    const int kRecent = 8;
    int recent[kRecent] = {};
    std::vector<int>& ids = rig.idsByWorker[static_cast<size_t>(index)];
    for (int i = 0; !g_stop.load(); ++i) {
        const int slot = i % kRecent;
        if (recent[slot] != 0) {
            // A Stop may have come between adding and deleting, so nothing here relies on the task
            // still being there.
            rig.sch->DeleteTask(recent[slot]);
            Count(kScheduler);
        }
        // One task in seven asks to be kept on stop. Adding index staggers the workers: worker 0
        // does so in rounds 0, 7 and 14, worker 1 in rounds 6 and 13.
        recent[slot] = AddOwned(rig, (i + index) % 7 == 0);
        Count(kScheduler);
        if (recent[slot] != 0) {
            ids.push_back(recent[slot]);
        }
        // Round 499 passes false to Stop, round 999 true, round 1499 false again, so both kinds of
        // stop take turns.
        if (i % 500 == 499) {
            rig.sch->Stop(i % 1000 == 999);
            Count(kScheduler);
        }
        if (i % 64 == 0) {
            std::this_thread::yield();
        }
    }
}

// g_stop is looked at only between two runs, so setting it does not end a Start in progress; the
// test has to call Stop for that.
void SchedulerLoop(SchedulerRig& rig) {
    while (!g_stop.load()) {
        EXPECT_EQ(1, rig.sch->Start());
        Count(kScheduler);
    }
}

// ---------------------------------------------------------------- stream queue

const int kItemsPerProducer = 64;

// Belongs to one producer for the whole soak and goes in and out of the queue many times. Once the
// queue is drained, puts and takes must be equal.
struct QueueItem {
    StreamQ_link_struct link;
    std::atomic<int> queued{0};  // 1 from its put until one taker claims it
    std::atomic<uint32_t> puts{0};
    std::atomic<uint32_t> takes{0};
};

struct QueueRig {
    // Zeroed before StreamQ_init, which deals with the lock the queue already holds.
    StreamQ_type q{};
    std::vector<std::unique_ptr<QueueItem[]>> itemsByProducer;
    std::atomic<int> doubleTakes{0};
    std::atomic<int> badCounts{0};
};

// The one who unlinked an item claims it; a second claim would be a duplicate.
void Claim(QueueRig& rig, QueueItem* item) {
    // exchange lets just one of several claimers see the 1. From here the producer may put the
    // item again, even before takes is raised, so puts and takes are comparable only after the
    // threads have ended.
    if (item->queued.exchange(0) != 1) {
        rig.doubleTakes.fetch_add(1);
    }
    item->takes.fetch_add(1);
}

// Puts its own items whenever they are out of the queue, and now and then
// takes one back itself with StreamQ_delete_ext, racing the consumers.
void QueueProducer(QueueRig& rig, int index) {
    // No other thread puts these items; the others can only turn queued from 1 to 0. That is why
    // the test for 0 and the put below need no common lock.
    QueueItem* items = rig.itemsByProducer[static_cast<size_t>(index)].get();
    Random random(static_cast<uint32_t>(index) + 11u);
    for (uint32_t i = 0; !g_stop.load(); ++i) {
        QueueItem& item = items[i % kItemsPerProducer];
        if (item.queued.load() == 0) {
            item.puts.fetch_add(1);
            // Must come before StreamQ_put. A consumer can take the item the moment it is linked,
            // and would find 0 and report a double take if the flag were set afterwards.
            item.queued.store(1);
            StreamQ_put(&rig.q, StreamQ_link(&item, &item.link));
            Count(kQueue);
        } else {
            std::this_thread::yield();
        }
        QueueItem& victim = items[random.Next(kItemsPerProducer)];
        // Seeing 1 does not promise that the item is still linked. The result of
        // StreamQ_delete_ext decides: 1 means this thread unlinked it and has to claim it,
        // anything else leaves the claim to whoever did.
        if (i % 4 == 0 && victim.queued.load() == 1) {
            Count(kQueue);
            if (StreamQ_delete_ext(&victim.link) == 1) {
                Claim(rig, &victim);
            }
        }
    }
}

void QueueConsumer(QueueRig& rig, int index) {
    while (!g_stop.load()) {
        // Even consumers take from the head and odd ones from the tail, so both ends are under
        // load.
        void* item = index % 2 == 0 ? StreamQ_get(&rig.q) : StreamQ_last_get(&rig.q);
        if (item != nullptr) {
            Claim(rig, static_cast<QueueItem*>(item));
        } else {
            std::this_thread::yield();
        }
        const int n = StreamQ_cnt(&rig.q);
        // With three producers of 64 items each, a count may lie anywhere from 0 to 192, whatever
        // the other threads are doing.
        if (n < 0 || n > kItemsPerProducer * static_cast<int>(rig.itemsByProducer.size())) {
            rig.badCounts.fetch_add(1);
        }
        Count(kQueue, 2);
    }
}

// ---------------------------------------------------------------- ordered list

struct ListItem {
    ordered_StreamList_link_struct link;  // first, so a link is its item
    // Works like queued in QueueItem: 1 from the push until a consumer has popped the item and
    // claimed it.
    std::atomic<int> listed{0};
    std::atomic<uint32_t> pushes{0};
    std::atomic<uint32_t> pops{0};
};

struct ListRig {
    ordered_StreamList_type list{};
    std::vector<std::unique_ptr<ListItem[]>> itemsByProducer;
    std::atomic<int> doublePops{0};
    // Also counts walks whose number of links differs from the list's size.
    std::atomic<int> unsortedWalks{0};
};

void ListProducer(ListRig& rig, int index) {
    ListItem* items = rig.itemsByProducer[static_cast<size_t>(index)].get();
    Random random(static_cast<uint32_t>(index) + 101u);
    for (uint32_t i = 0; !g_stop.load(); ++i) {
        ListItem& item = items[i % kItemsPerProducer];
        if (item.listed.load() == 0) {
            item.pushes.fetch_add(1);
            // Set before the push, because a consumer may pop the item at once and expects to find
            // 1.
            item.listed.store(1);
            // Keys run from 0 to 999, so equal keys can occur among the 128 items.
            ordered_StreamList_push(&rig.list, &item.link, random.Next(1000));
            Count(kList);
        } else {
            std::this_thread::yield();
        }
    }
}

void ListConsumer(ListRig& rig) {
    while (!g_stop.load()) {
        ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&rig.list);
        if (link != nullptr) {
            auto* item = reinterpret_cast<ListItem*>(link);
            // The item is already off the list, so a value other than 1 means that somebody else
            // popped it too.
            if (item->listed.exchange(0) != 1) {
                rig.doublePops.fetch_add(1);
            }
            item->pops.fetch_add(1);
        } else {
            std::this_thread::yield();
        }
        Count(kList);
    }
}

// Holds the list's lock around a walk with the peeks: the keys must ascend
// and the walk must meet exactly `count` links.
void ListWalker(ListRig& rig) {
    while (!g_stop.load()) {
        // Without the lock a consumer could pop the link the walk is standing on, and the size
        // could change before it is compared.
        Tavik_CriticalSection_Enter(rig.list.lock);
        uint64_t seen = 0;
        uint64_t lastKey = 0;
        bool sorted = true;
        for (ordered_StreamList_link_struct* link = ordered_StreamList_peek_front(&rig.list);
             link != nullptr; link = ordered_StreamList_peek_next(link)) {
            // Equal neighbours are allowed. Starting lastKey at 0 lets the first key pass whatever
            // it is.
            sorted = sorted && link->key >= lastKey;
            lastKey = link->key;
            ++seen;
        }
        if (!sorted || seen != ordered_StreamList_size(&rig.list)) {
            rig.unsortedWalks.fetch_add(1);
        }
        Tavik_CriticalSection_Leave(rig.list.lock);
        // A sorted walk over 3 links makes 5 calls: one peek_front, three peek_next (the last
        // returns null) and one size.
        Count(kList, seen + 2);
        std::this_thread::yield();
    }
}

// ---------------------------------------------------------------- cookie store

const int kCookieNames = 6;
// The base time of both clocks in milliseconds. It is small enough for a double to hold each added
// millisecond exactly.
const double kStart = 1700000000000.0;

// Moves on by one millisecond at every reading, so short-lived cookies
// expire while other threads work.
class SteppingClock : public StreamSourceUTCClock {
  public:
    // fetch_add hands each reading its own value, even when several threads ask at once: kStart,
    // then kStart + 1 and so on.
    double GetUTCTimeInMsec() override { return kStart + static_cast<double>(m_ms.fetch_add(1)); }

  private:
    std::atomic<int64_t> m_ms{0};
};

struct CookieRig {
    HTTPCookieMgr store;
    // The two clocks advance separately, each only when read, so a switch can move the store's
    // time backwards as well as forwards.
    SteppingClock first;
    SteppingClock second;
    std::atomic<int> malformed{0};
    std::atomic<int> duplicated{0};
};

// Writer 1 in round 8 gives "k2=w1r8; Max-Age=3600": name 8 % 6 = 2, attribute (8 + 1) % 6 = 3.
// With six names and six attributes a writer keeps pairing a name with the same attribute, and the
// writers differ: k0 comes plain from writer 0, with Max-Age=0 from writer 1 and with Max-Age=-1
// from writer 2. Changing either number changes this mix.
std::string CookieText(int writer, uint32_t round) {
    static const char* const kAttributes[] = {
        "", "; Max-Age=0", "; Max-Age=-1", "; Max-Age=3600", "; Path=/p/", "; Domain=example.com"};
    const uint32_t kinds = sizeof(kAttributes) / sizeof(kAttributes[0]);
    return "k" + std::to_string(round % kCookieNames) + "=w" + std::to_string(writer) + "r" +
           std::to_string(round) + kAttributes[(round + static_cast<uint32_t>(writer)) % kinds];
}

void CookieWriter(CookieRig& rig, int writer) {
    for (uint32_t round = 0; !g_stop.load(); ++round) {
        std::string text = CookieText(writer, round);
        // StoreCookie is given a writable buffer, so the text is built afresh each round.
        rig.store.StoreCookie(&text[0], "http://a.example.com/p/x", false);
        Count(kCookies);
    }
}

// The writers' cookies all have path /p/ and domain a.example.com
// (host-only) or example.com, so one name has at most two identities.
const int kIdentitiesPerName = 2;

void CookieReader(CookieRig& rig, bool raw) {
    while (!g_stop.load()) {
        char url[] = "http://a.example.com/p/y";
        size_t nameSize = 0;
        size_t valueSize = 0;
        Count(kCookies);
        // First call with null buffers, to learn the sizes. False is no error here; the reader
        // just tries again.
        if (!rig.store.GetCookies(url, nullptr, nameSize, nullptr, valueSize, raw)) {
            continue;
        }
        // Filled with '#' and one byte longer than asked for, so that a write past the end shows.
        std::vector<char> value(valueSize + 1, '#');
        char name[7];
        // The store may have changed since the sizes were read, so a refusal is not counted; only
        // a call that succeeds has its text judged.
        if (rig.store.GetCookies(url, name, nameSize, value.data(), valueSize, raw)) {
            const size_t length = std::strlen(value.data());
            // The byte after the reported size must be untouched and the terminator must lie
            // within that size. The form of the header is checked for the non-raw reader alone.
            if (value[valueSize] != '#' || length >= valueSize ||
                (!raw && !cookietest::WellFormedHeader(value.data(), length + 1 == valueSize,
                                                       kCookieNames, kIdentitiesPerName))) {
                rig.malformed.fetch_add(1);
            }
        }
        Count(kCookies);
    }
}

void CookieClockSwitcher(CookieRig& rig) {
    for (int i = 0; !g_stop.load(); ++i) {
        // Begins with second, since the test installs first before the threads start.
        rig.store.SetTimeSource(i % 2 == 0 ? &rig.second : &rig.first);
        Count(kCookies);
        std::this_thread::yield();
    }
}

// ---------------------------------------------------------------- the soak

const int kSchedulerWorkers = 3;
const int kQueueProducers = 3;
const int kQueueConsumers = 2;
const int kListProducers = 2;
const int kListConsumers = 2;
const int kCookieWriters = 3;

// Each producer's items sit in their own array and never move when the outer vector grows. The
// links hold addresses of items and of each other, so a move would break them.
template <typename Item>
std::vector<std::unique_ptr<Item[]>> MakeItems(int producers) {
    std::vector<std::unique_ptr<Item[]>> items;
    for (int p = 0; p < producers; ++p) {
        items.emplace_back(new Item[kItemsPerProducer]);
    }
    return items;
}

// Needs all threads joined and the scheduler destroyed; before that, tasks still alive would show
// as not destroyed.
void CheckScheduler(SchedulerRig& rig) {
    EXPECT_GT(rig.calls.load(), 0u);
    EXPECT_EQ(rig.callsAfterDestruction.load(), 0);
    EXPECT_EQ(rig.created.load(), rig.destroyed.load());
    const uint32_t tracked = std::min(rig.created.load(), kTrackedParams);
    uint32_t wrong = 0;
    for (uint32_t serial = 0; serial < tracked; ++serial) {
        // 0 means a leaked parameter, 2 or more a repeated destruction. Totals alone would miss
        // one of each, as they cancel out.
        wrong += rig.destroyedBySerial[serial].load() != 1 ? 1u : 0u;
    }
    EXPECT_EQ(wrong, 0u) << "parameters not destroyed exactly once";
    std::set<int> ids;
    size_t total = 0;
    for (const std::vector<int>& byWorker : rig.idsByWorker) {
        ids.insert(byWorker.begin(), byWorker.end());
        total += byWorker.size();
    }
    // If two workers had the ids {1, 2} and {2, 3}, the set would hold 3 ids against a total of 4.
    EXPECT_EQ(ids.size(), total) << "a task id was handed out twice";
}

// Drains what the consumers left, claiming it as they do, so that puts and takes can balance. The
// lock is released last because the draining still uses it.
void CheckQueue(QueueRig& rig) {
    while (void* item = StreamQ_get(&rig.q)) {
        Claim(rig, static_cast<QueueItem*>(item));
    }
    EXPECT_EQ(StreamQ_cnt(&rig.q), 0);
    EXPECT_EQ(rig.doubleTakes.load(), 0);
    EXPECT_EQ(rig.badCounts.load(), 0);
    uint64_t puts = 0;
    for (const std::unique_ptr<QueueItem[]>& items : rig.itemsByProducer) {
        for (int i = 0; i < kItemsPerProducer; ++i) {
            EXPECT_EQ(items[i].puts.load(), items[i].takes.load()) << "queue item " << i;
            puts += items[i].puts.load();
        }
    }
    EXPECT_GT(puts, 0u);
    Tavik_CriticalSection_Release(rig.q.lock);
}

void CheckList(ListRig& rig) {
    while (ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&rig.list)) {
        auto* item = reinterpret_cast<ListItem*>(link);
        item->listed.store(0);
        item->pops.fetch_add(1);
    }
    EXPECT_EQ(ordered_StreamList_size(&rig.list), 0u);
    EXPECT_EQ(rig.doublePops.load(), 0);
    EXPECT_EQ(rig.unsortedWalks.load(), 0);
    uint64_t pushes = 0;
    for (const std::unique_ptr<ListItem[]>& items : rig.itemsByProducer) {
        for (int i = 0; i < kItemsPerProducer; ++i) {
            // A lost item shows as more pushes than pops, a duplicated one as more pops than
            // pushes.
            EXPECT_EQ(items[i].pushes.load(), items[i].pops.load()) << "list item " << i;
            pushes += items[i].pushes.load();
        }
    }
    EXPECT_GT(pushes, 0u);
    Tavik_CriticalSection_Release(rig.list.lock);
}

void CheckCookies(CookieRig& rig) {
    EXPECT_EQ(rig.malformed.load(), 0);
    EXPECT_EQ(cookietest::DuplicateIdentity(rig.store), "");
    // Six names with two identities each allow at most 12 cookies.
    EXPECT_LE(cookietest::List(rig.store).size(),
              static_cast<size_t>(kCookieNames * kIdentitiesPerName));
    // Still takes in and assembles.
    std::string last = "k0=wlast";
    ASSERT_TRUE(rig.store.StoreCookie(&last[0], "http://a.example.com/p/x", false));
    char url[] = "http://a.example.com/p/x";
    size_t nameSize = 0;
    size_t valueSize = 0;
    ASSERT_TRUE(rig.store.GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    std::vector<char> value(valueSize);
    ASSERT_TRUE(rig.store.GetCookies(url, nullptr, nameSize, value.data(), valueSize, false));
    // Searches instead of comparing the whole value, since cookies from the soak may still be in
    // the store.
    EXPECT_NE(std::string(value.data()).find("k0=wlast"), std::string::npos) << value.data();
}

TEST(Soak, EveryLockedComponentFromManyThreadsAtOnce) {
    ResetLogMasks(0);
    const double seconds = SoakSeconds();

    auto scheduler = std::make_unique<SchedulerRig>();
    // Checked before a thread exists: a failed ASSERT returns from the test, and destroying a
    // joinable std::thread ends the program.
    ASSERT_EQ(scheduler->result, 0);
    scheduler->idsByWorker.resize(kSchedulerWorkers);
    QueueRig queue;
    StreamQ_init(&queue.q, nullptr);
    queue.itemsByProducer = MakeItems<QueueItem>(kQueueProducers);
    ListRig list;
    ordered_StreamList_init(&list.list, ORDERED_STREAMLIST_ASCENDING,
                            ORDERED_STREAMLIST_EQUAL_BEHIND, nullptr);
    list.itemsByProducer = MakeItems<ListItem>(kListProducers);
    CookieRig cookies;
    cookies.store.SetTimeSource(&cookies.first);

    std::vector<std::thread> threads;
    // Has to be the first thread, because the shutdown below joins from the back and keeps the
    // front one for last.
    threads.emplace_back(SchedulerLoop, std::ref(*scheduler));
    for (int i = 0; i < kSchedulerWorkers; ++i) {
        threads.emplace_back(SchedulerWorker, std::ref(*scheduler), i);
    }
    for (int i = 0; i < kQueueProducers; ++i) {
        threads.emplace_back(QueueProducer, std::ref(queue), i);
    }
    for (int i = 0; i < kQueueConsumers; ++i) {
        threads.emplace_back(QueueConsumer, std::ref(queue), i);
    }
    for (int i = 0; i < kListProducers; ++i) {
        threads.emplace_back(ListProducer, std::ref(list), i);
    }
    for (int i = 0; i < kListConsumers; ++i) {
        threads.emplace_back(ListConsumer, std::ref(list));
    }
    threads.emplace_back(ListWalker, std::ref(list));
    for (int i = 0; i < kCookieWriters; ++i) {
        threads.emplace_back(CookieWriter, std::ref(cookies), i);
    }
    threads.emplace_back(CookieReader, std::ref(cookies), false);
    threads.emplace_back(CookieReader, std::ref(cookies), true);
    threads.emplace_back(CookieClockSwitcher, std::ref(cookies));

    // Saved now, since the joins empty the vector.
    const size_t threadCount = threads.size();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    g_stop.store(true);
    // The loop may have been started again after the workers' last stop.
    while (threads.size() > 1) {
        threads.back().join();
        threads.pop_back();
    }
    // The workers are gone, so no one else would end a running Start and the join below would wait
    // for ever.
    scheduler->sch->Stop(true);
    threads.front().join();

    std::printf("[  SOAK    ] %zu threads for %.1f s; library calls:", threadCount, seconds);
    for (int c = 0; c < kComponents; ++c) {
        std::printf(" %s %llu%s", kComponentNames[c],
                    static_cast<unsigned long long>(g_calls[c].load()),
                    c + 1 < kComponents ? "," : "\n");
    }
    std::printf("[  SOAK    ] task callbacks %llu, owned parameters %u\n",
                static_cast<unsigned long long>(scheduler->calls.load()),
                scheduler->created.load());

    // One task is left for the destructor, which disposes of it.
    EXPECT_NE(0, AddOwned(*scheduler, true));
    // Must precede CheckScheduler, which expects as many parameters destroyed as created.
    scheduler->sch.reset();
    CheckScheduler(*scheduler);
    CheckQueue(queue);
    CheckList(list);
    CheckCookies(cookies);
}

}  // namespace
