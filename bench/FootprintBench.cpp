// Memory on record: the heap a stored cookie (150 on one host, under the
// store's limit per domain), a task beyond the scheduler's
// pool and a queued item take, measured as the growth of the C library's
// bytes in use (malloc's own overhead per block and the blocks it maps on
// their own included) over many of them, per one. The counter "bytes" is
// that figure.
#include <malloc.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HTTPCookieStore.h"
#include "Scheduler.h"
#include "StreamQueue.h"
#include "StreamSourceClock.h"

namespace {

constexpr int kCount = 1000;
// Below the store's cookies per domain, so that none is evicted.
constexpr int kCookieCount = 150;

// Bytes in use, the blocks malloc maps on their own included.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void Record(benchmark::State& state, size_t before, size_t after, int count) {
    state.counters["bytes"] = static_cast<double>(after - before) / count;
}

class FixedClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return 1.7e12; }
};

void PerCookie(benchmark::State& state) {
    FixedClock clock;
    std::vector<std::string> texts;
    for (int i = 0; i < kCookieCount; ++i) {
        texts.push_back("n" + std::to_string(i) + "=v" + std::to_string(i) +
                        "; Domain=example.com; Path=/");
    }
    for (auto _ : state) {
        HTTPCookieMgr store;
        store.SetTimeSource(&clock);
        const size_t before = HeapInUse();
        int stored = 0;
        for (std::string& text : texts) {
            stored += store.StoreCookie(&text[0], "http://example.com/index.html", false) ? 1 : 0;
        }
        const size_t after = HeapInUse();
        if (!bench::Agree(state, stored == kCookieCount, "every cookie stored")) {
            return;
        }
        Record(state, before, after, kCookieCount);
    }
}

int ReturnAtOnce(void*) {
    return 0;
}

void PerTaskBeyondThePool(benchmark::State& state) {
    for (auto _ : state) {
        int result = 0;
        Scheduler scheduler(result);
        for (int i = 0; i < Scheduler::kPoolSize; ++i) {
            scheduler.AddTask(ReturnAtOnce, nullptr, false, false);
        }
        const size_t before = HeapInUse();
        int lastId = 0;
        for (int i = 0; i < kCount; ++i) {
            lastId = scheduler.AddTask(ReturnAtOnce, nullptr, false, false);
        }
        const size_t after = HeapInUse();
        if (!bench::Agree(state, lastId == Scheduler::kPoolSize + kCount, "every task added")) {
            return;
        }
        Record(state, before, after, kCount);
        scheduler.Stop(true);
    }
}

struct Item {
    StreamQ_link_struct link;
};

void PerQueuedItem(benchmark::State& state) {
    std::vector<Item> items(kCount);
    for (auto _ : state) {
        StreamQ_type queue{};
        StreamQ_init(&queue, nullptr);
        const size_t before = HeapInUse();
        for (Item& item : items) {
            StreamQ_put(&queue, StreamQ_link(&item, &item.link));
        }
        const size_t after = HeapInUse();
        if (!bench::Agree(state, StreamQ_cnt(&queue) == kCount, "every item queued")) {
            return;
        }
        while (StreamQ_get(&queue) != nullptr) {
        }
        Tavik_CriticalSection_Release(queue.lock);
        Record(state, before, after, kCount);
    }
}

void Register() {
    const std::string what = std::to_string(kCount);
    bench::Register(
        bench::Name("heap bytes per stored cookie",
                    std::to_string(kCookieCount) + " cookies, one host", bench::kLibrary),
        PerCookie)
        ->Iterations(1);
    bench::Register(
        bench::Name("heap bytes per task beyond the pool", what + " tasks", bench::kLibrary),
        PerTaskBeyondThePool)
        ->Iterations(1);
    bench::Register(bench::Name("heap bytes per queued item", what + " items", bench::kLibrary),
                    PerQueuedItem)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
