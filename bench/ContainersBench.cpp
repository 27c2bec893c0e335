// The locked queue and the locked ordered list against Boost.Intrusive
// containers guarded by a std::recursive_mutex per operation, the nearest
// thing a client would build instead.
#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "StreamQueue.h"
#include "Streamlist.h"

namespace {

namespace bi = boost::intrusive;

// The lock alone, in this process that never starts a thread (LockBench
// has the pair with threads running).

// Entered twice, the lock is left twice; the platform's refuses a third.
bool NestsOnce(bench::PlatformLock& lock) {
    Tavik_CriticalSectionHandle h = lock.handle;
    return h != nullptr && Tavik_CriticalSection_Enter(h) == 0 &&
           Tavik_CriticalSection_Enter(h) == 0 && Tavik_CriticalSection_Leave(h) == 0 &&
           Tavik_CriticalSection_Leave(h) == 0 && Tavik_CriticalSection_Leave(h) != 0;
}

bool NestsOnce(std::recursive_mutex& lock) {
    lock.lock();
    const bool again = lock.try_lock();
    if (again) {
        lock.unlock();
    }
    lock.unlock();
    return again;
}

template <typename Lock>
void LockPair(benchmark::State& state) {
    Lock lock;
    if (!bench::Agree(state, NestsOnce(lock), "entered twice, left twice")) {
        return;
    }
    long counter = 0;
    for (auto _ : state) {
        lock.lock();
        ++counter;
        benchmark::DoNotOptimize(counter);
        lock.unlock();
    }
}

// Queue.

struct QueueItem {
    StreamQ_link_struct link;
    bi::list_member_hook<> hook;
    int id = 0;
};

using PeerQueue =
    bi::list<QueueItem, bi::member_hook<QueueItem, bi::list_member_hook<>, &QueueItem::hook>>;

struct LockedPeerQueue {
    std::recursive_mutex mutex;
    PeerQueue items;

    static void Prepare(QueueItem&) {}
    void Put(QueueItem& item) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        items.push_back(item);
    }

    QueueItem* Get() {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (items.empty()) {
            return nullptr;
        }
        QueueItem& front = items.front();
        items.pop_front();
        return &front;
    }
};

struct LibraryQueue {
    StreamQ_type q{};

    LibraryQueue() { StreamQ_init(&q, nullptr); }
    ~LibraryQueue() { Tavik_CriticalSection_Release(q.lock); }

    // The item is linked once beforehand, as the peer's hook is.
    static void Prepare(QueueItem& item) { StreamQ_link(&item, &item.link); }
    void Put(QueueItem& item) { StreamQ_put(&q, &item.link); }
    QueueItem* Get() { return static_cast<QueueItem*>(StreamQ_get(&q)); }
};

// Both queues hand back three items in the order they went in, then nothing.
template <typename Queue>
bool KeepsOrder(Queue& queue) {
    QueueItem items[3];
    for (int i = 0; i < 3; ++i) {
        items[i].id = i;
        Queue::Prepare(items[i]);
        queue.Put(items[i]);
    }
    for (int i = 0; i < 3; ++i) {
        QueueItem* item = queue.Get();
        if (item == nullptr || item->id != i) {
            return false;
        }
    }
    return queue.Get() == nullptr;
}

template <typename Queue>
void PutGet(benchmark::State& state) {
    Queue queue;
    if (!bench::Agree(state, KeepsOrder(queue), "FIFO order of three items")) {
        return;
    }
    QueueItem item;
    Queue::Prepare(item);
    for (auto _ : state) {
        queue.Put(item);
        benchmark::DoNotOptimize(queue.Get());
    }
}

// Ordered list: a window of `links` items with rising keys; each step takes
// the front and pushes it again with the next key, so every push goes behind
// the back and the size stays put.

struct ListItem {
    ordered_StreamList_link_struct link;
    bi::list_member_hook<> listHook;
    bi::set_member_hook<> setHook;
    uint64_t key = 0;

    friend bool operator<(const ListItem& a, const ListItem& b) { return a.key < b.key; }
};

using PeerList =
    bi::list<ListItem, bi::member_hook<ListItem, bi::list_member_hook<>, &ListItem::listHook>>;
using PeerSet =
    bi::multiset<ListItem, bi::member_hook<ListItem, bi::set_member_hook<>, &ListItem::setHook>>;

constexpr int kAscendingEqualBehind = ORDERED_STREAMLIST_ASCENDING;
constexpr size_t kLongWalkLinks = 100000;
constexpr double kLongWalkSeconds = 0.02;
constexpr int kEqualBehind = ORDERED_STREAMLIST_EQUAL_BEHIND;

struct LibraryList {
    ordered_StreamList_type list{};

    LibraryList() { ordered_StreamList_init(&list, kAscendingEqualBehind, kEqualBehind, nullptr); }
    ~LibraryList() { Tavik_CriticalSection_Release(list.lock); }

    void Push(ListItem& item, uint64_t key) {
        item.key = key;  // as the peers keep it, for the next step's key
        ordered_StreamList_push(&list, &item.link, key);
    }

    uint64_t PopFrontKey() {
        ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&list);
        return link == nullptr ? UINT64_MAX : link->key;
    }

    ListItem* PopFront() {
        ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&list);
        return reinterpret_cast<ListItem*>(link);  // the link is the item's first member
    }
};

// An ordered push into an intrusive list, looking for the place from the
// back as in-order keys want it.
struct LockedPeerList {
    std::recursive_mutex mutex;
    PeerList items;

    ~LockedPeerList() { items.clear(); }

    void Push(ListItem& item, uint64_t key) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        item.key = key;
        auto place = items.end();
        while (place != items.begin() && key < std::prev(place)->key) {
            --place;
        }
        items.insert(place, item);
    }

    ListItem* PopFront() {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (items.empty()) {
            return nullptr;
        }
        ListItem& front = items.front();
        items.pop_front();
        return &front;
    }

    uint64_t PopFrontKey() {
        ListItem* item = PopFront();
        return item == nullptr ? UINT64_MAX : item->key;
    }
};

struct LockedPeerSet {
    std::recursive_mutex mutex;
    PeerSet items;

    ~LockedPeerSet() { items.clear(); }

    void Push(ListItem& item, uint64_t key) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        item.key = key;
        items.insert(item);
    }

    ListItem* PopFront() {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (items.empty()) {
            return nullptr;
        }
        ListItem& front = *items.begin();
        items.erase(items.begin());
        return &front;
    }

    uint64_t PopFrontKey() {
        ListItem* item = PopFront();
        return item == nullptr ? UINT64_MAX : item->key;
    }
};

// Keys pushed out of order come out sorted, equal keys in arrival order.
template <typename List>
bool SortsKeys() {
    List list;
    const uint64_t keys[] = {5, 1, 3, 3, 9};
    const uint64_t sorted[] = {1, 3, 3, 5, 9};
    ListItem items[5];
    for (int i = 0; i < 5; ++i) {
        list.Push(items[i], keys[i]);
    }
    for (uint64_t key : sorted) {
        if (list.PopFrontKey() != key) {
            return false;
        }
    }
    return list.PopFrontKey() == UINT64_MAX;
}

// How the key of each push is chosen: the next of a rising count (every
// push goes behind the back), or the popped front's key plus a random step
// below twice the number of links, the "hold" model of a timer queue, which
// spreads the pushes over the whole list.
enum class Keys { kInOrder, kRandom };

constexpr size_t kStepCount = 4096;  // a power of two, walked with a mask
constexpr unsigned kStepSeed = 7;

std::vector<uint64_t> RandomSteps(size_t links) {
    std::mt19937_64 random(kStepSeed);
    std::uniform_int_distribution<uint64_t> step(0, 2 * links - 1);
    std::vector<uint64_t> steps(kStepCount);
    for (uint64_t& s : steps) {
        s = step(random);
    }
    return steps;
}

template <typename List>
void PushPopFront(benchmark::State& state, size_t links, Keys keys) {
    if (!bench::Agree(state, SortsKeys<List>(), "ascending order of five keys")) {
        return;
    }
    std::vector<ListItem> items(links);
    List list;
    uint64_t nextKey = 0;
    for (ListItem& item : items) {
        list.Push(item, nextKey++);
    }
    const std::vector<uint64_t> steps = RandomSteps(links);
    size_t i = 0;
    for (auto _ : state) {
        ListItem* front = list.PopFront();
        if (keys == Keys::kInOrder) {
            list.Push(*front, nextKey++);
        } else {
            list.Push(*front, front->key + steps[i++ & (kStepCount - 1)]);
        }
    }
    while (list.PopFront() != nullptr) {
    }
}

void Register() {
    const std::string pair = "Tavik_CriticalSection_Enter+Leave";
    bench::Register(bench::Name(pair, "one thread", bench::kLibrary),
                    LockPair<bench::PlatformLock>);
    bench::Register(bench::Name(pair, "one thread", "recursive_mutex"),
                    LockPair<std::recursive_mutex>);

    const std::string queue = "StreamQ_put+StreamQ_get";
    bench::Register(bench::Name(queue, "uncontended", bench::kLibrary), PutGet<LibraryQueue>);
    bench::Register(bench::Name(queue, "uncontended", "intrusive list+recursive_mutex"),
                    PutGet<LockedPeerQueue>);

    const std::string list = "ordered_StreamList_push+pop_front";
    for (Keys keys : {Keys::kInOrder, Keys::kRandom}) {
        for (size_t links : {16, 1000, 100000}) {
            const std::string what = std::to_string(links) + " links, " +
                                     (keys == Keys::kInOrder ? "in-order keys" : "random keys");
            // A random push into 100000 links walks tens of thousands of them.
            const bool longWalk = keys == Keys::kRandom && links >= kLongWalkLinks;
            for (auto* b :
                 {bench::Register(bench::Name(list, what, bench::kLibrary),
                                  PushPopFront<LibraryList>, links, keys),
                  bench::Register(bench::Name(list, what, "intrusive list+recursive_mutex"),
                                  PushPopFront<LockedPeerList>, links, keys),
                  bench::Register(bench::Name(list, what, "intrusive multiset+recursive_mutex"),
                                  PushPopFront<LockedPeerSet>, links, keys)}) {
                if (longWalk) {
                    b->MinTime(kLongWalkSeconds);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
