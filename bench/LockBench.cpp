// The platform's critical section against a recursive std::mutex (a POSIX
// recursive mutex underneath) while other threads exist: one Enter+Leave
// pair with a second thread parked, and two and eight threads contending
// for one section (wall time per pair and thread). The one-thread pair is in ContainersBench, whose
// process never starts a thread: the C library decides once per process whether locks may skip
// their atomic instructions, so the two cases need two programs.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BenchSupport.h"

namespace {

constexpr size_t kCacheLine = 64;
constexpr int kContendingThreads[] = {2, 8};

// Counts under the lock from every thread of the benchmark; with one thread
// it is the uncontended pair.
template <typename Lock>
void CountUnderLock(benchmark::State& state) {
    // Apart, so that neither lock shares a cache line with the data.
    alignas(kCacheLine) static Lock lock;
    alignas(kCacheLine) static long counter = 0;  // plain: only the lock protects it
    if (state.thread_index() == 0) {
        counter = 0;
    }
    for (auto _ : state) {
        lock.lock();
        ++counter;
        lock.unlock();
    }
    if (state.thread_index() == 0) {
        lock.lock();
        benchmark::DoNotOptimize(counter);
        lock.unlock();
    }
}

// Two threads counting 1000 times each under the lock end at 2000.
template <typename Lock>
bool Serialises() {
    Lock lock;
    long counter = 0;
    auto count = [&] {
        for (int i = 0; i < 1000; ++i) {
            lock.lock();
            ++counter;
            lock.unlock();
        }
    };
    std::thread other(count);
    count();
    other.join();
    return counter == 2000;
}

template <typename Lock>
void Pair(benchmark::State& state) {
    if (state.thread_index() == 0 &&
        !bench::Agree(state, Serialises<Lock>(), "two threads counting under the lock")) {
        return;
    }
    CountUnderLock<Lock>(state);
}

// A thread that sleeps until the program ends, so that every benchmark runs
// in a process with more than one thread.
class ParkedThread {
  public:
    ParkedThread()
        : thread_([this] {
              std::unique_lock<std::mutex> hold(mutex_);
              wake_.wait(hold, [this] { return done_; });
          }) {}
    ~ParkedThread() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

void Register() {
    const std::string pair = "Tavik_CriticalSection_Enter+Leave";
    const std::string peer = "recursive_mutex";
    bench::Register(bench::Name(pair, "threads running", bench::kLibrary),
                    Pair<bench::PlatformLock>);
    bench::Register(bench::Name(pair, "threads running", peer), Pair<std::recursive_mutex>);
    for (int threads : kContendingThreads) {
        const std::string contended = std::to_string(threads) + " threads contending";
        bench::Register(bench::Name(pair, contended, bench::kLibrary), Pair<bench::PlatformLock>)
            ->Threads(threads)
            ->UseRealTime();
        bench::Register(bench::Name(pair, contended, peer), Pair<std::recursive_mutex>)
            ->Threads(threads)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ParkedThread parked;
    return bench::Main(argc, argv, Register);
}
