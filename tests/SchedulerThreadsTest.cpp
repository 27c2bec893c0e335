// Adds, deletes and stops from several threads and from callbacks while the
// loop runs, on the real platform. The sanitizer builds are the judges of the
// unlocked walk; the counts check that every owned parameter is destroyed
// exactly once and never while it is still being called.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "Scheduler.h"
#include "Tavik_LogMask.h"

namespace {

std::atomic<long> g_created{0};
std::atomic<long> g_destroyed{0};
std::atomic<long> g_calls{0};

struct CountedParam : SchedulerTaskParamBase {
    CountedParam() { g_created.fetch_add(1); }
    ~CountedParam() override {
        alive = false;
        g_destroyed.fetch_add(1);
    }
    bool alive = true;  // read by its callback: a call after destruction is caught
};

int Tick(void* param) {
    auto* counted = static_cast<CountedParam*>(static_cast<SchedulerTaskParamBase*>(param));
    EXPECT_TRUE(counted->alive);
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int AddCounted(Scheduler* sch, bool keepOnStop) {
    SchedulerTaskParamBase* param = new CountedParam;
    return sch->AddTask(Tick, param, true, keepOnStop);
}

// A spared task that, on every call, deletes the task it added last time and
// adds another; every 50th call it asks for a sparing stop, and after 200
// calls it deletes itself, so that a sparing stop from a worker can end the
// loop while the others still add.
struct Chain : SchedulerTaskParamBase {
    Scheduler* sch = nullptr;
    std::atomic<int> id{0};
    int lastAdded = 0;
    int calls = 0;
};

int RunChain(void* param) {
    auto* chain = static_cast<Chain*>(static_cast<SchedulerTaskParamBase*>(param));
    if (chain->lastAdded != 0) {
        chain->sch->DeleteTask(chain->lastAdded);
    }
    chain->lastAdded = AddCounted(chain->sch, false);
    if (++chain->calls % 50 == 0) {
        chain->sch->Stop(false);
    }
    if (chain->calls == 200) {
        chain->sch->DeleteTask(chain->id.load());
    }
    return 0;
}

// Deletes itself once its id is known; it may be called before the adding
// thread has stored the id. Not owned: the worker keeps it until the test
// ends, so storing the id can never meet a removal.
struct SelfDeleting {
    Scheduler* sch = nullptr;
    std::atomic<int> id{0};
};

int DeleteSelf(void* param) {
    auto* self = static_cast<SelfDeleting*>(param);
    const int id = self->id.load();
    if (id != 0) {
        self->sch->DeleteTask(id);
    }
    return 0;
}

void Worker(Scheduler* sch, int index, std::deque<SelfDeleting>* selfDeleting) {
    constexpr int kOperations = 1500;
    constexpr int kRecent = 8;
    int recent[kRecent] = {};
    for (int i = 0; i < kOperations; ++i) {
        const int slot = i % kRecent;
        if (recent[slot] != 0) {
            sch->DeleteTask(recent[slot]);
        }
        recent[slot] = AddCounted(sch, (i + index) % 5 == 0);
        if (i % 300 == 299) {
            sch->Stop(false);
        }
        if (i % 10 == 0) {
            selfDeleting->emplace_back();
            SelfDeleting& self = selfDeleting->back();
            self.sch = sch;
            self.id.store(sch->AddTask(DeleteSelf, &self, false, false));
        }
        if (i % 100 == 0) {
            std::this_thread::yield();
        }
    }
}

TEST(SchedulerThreads, AddDeleteAndStopFromManyThreadsWhileTheLoopRuns) {
    ResetLogMasks(0);
    constexpr int kRounds = 3;
    constexpr int kWorkers = 4;
    std::deque<SelfDeleting> selfDeleting[kWorkers];  // outlive the scheduler
    {
        int result = -1;
        Scheduler sch(result);
        ASSERT_EQ(0, result);
        for (int round = 0; round < kRounds; ++round) {
            auto* chain = new Chain;
            chain->sch = &sch;
            chain->id.store(
                sch.AddTask(RunChain, static_cast<SchedulerTaskParamBase*>(chain), true, true));
            ASSERT_NE(0, chain->id.load());
            std::thread loop([&sch] { EXPECT_EQ(1, sch.Start()); });
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back(Worker, &sch, w, &selfDeleting[w]);
            }
            for (std::thread& worker : workers) {
                worker.join();
            }
            sch.Stop(true);
            loop.join();
        }
        // Tasks added after the last loop ended go with the scheduler.
        AddCounted(&sch, true);
    }
    EXPECT_GT(g_calls.load(), 0);
    EXPECT_EQ(g_created.load(), g_destroyed.load());
}

}  // namespace
