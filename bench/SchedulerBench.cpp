// The scheduler's own cost: one pass over tasks that return at once, and
// the processor time an idle scheduler takes.
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "BenchSupport.h"
#include "Scheduler.h"

namespace {

constexpr int kTaskCount = 20;
constexpr int kDefaultIdleMs = 2000;
// The compare script shortens the idle measurement in a smoke run.
constexpr const char* kIdleMsVariable = "STREAMUTILS_BENCH_IDLE_MS";

int ReturnAtOnce(void* calls) {
    ++*static_cast<long*>(calls);
    return 0;
}

// Per task and pass, the counter "per_task" in seconds.
void PassOverTasks(benchmark::State& state) {
    int result = 0;
    Scheduler scheduler(result);
    if (!bench::Agree(state, result == 0, "scheduler created")) {
        return;
    }
    long calls = 0;
    for (int i = 0; i < kTaskCount; ++i) {
        scheduler.AddTask(ReturnAtOnce, &calls, false, false);
    }
    scheduler.RunTasks();
    if (!bench::Agree(state, calls == kTaskCount, "every task called once per pass")) {
        return;
    }
    for (auto _ : state) {
        scheduler.RunTasks();
    }
    state.counters["per_task"] = benchmark::Counter(
        kTaskCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    scheduler.Stop(true);
}

double ProcessCpuSeconds() {
    struct timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int IdleMs() {
    const char* setting = getenv(kIdleMsVariable);
    const int ms = setting != nullptr ? atoi(setting) : 0;
    return ms > 0 ? ms : kDefaultIdleMs;
}

// Process processor time over wall time while one idle task is scheduled,
// in percent of one core, the counter "cpu_percent".
void IdleScheduler(benchmark::State& state) {
    int result = 0;
    Scheduler scheduler(result);
    if (!bench::Agree(state, result == 0, "scheduler created")) {
        return;
    }
    long calls = 0;
    scheduler.AddTask(ReturnAtOnce, &calls, false, false);
    const auto span = std::chrono::milliseconds(IdleMs());
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        std::thread loop([&scheduler] { scheduler.Start(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(span);
        cpu += ProcessCpuSeconds() - cpuBefore;
        wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        scheduler.Stop(true);
        loop.join();
        scheduler.AddTask(ReturnAtOnce, &calls, false, false);
    }
    bench::Agree(state, calls > 0, "the idle task ran");
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}

void Register() {
    benchmark::RegisterBenchmark(
        bench::Name("Scheduler::RunTasks", "20 tasks, per task", bench::kLibrary).c_str(),
        PassOverTasks);
    benchmark::RegisterBenchmark(
        bench::Name("Scheduler idle", "1 task, CPU over 2 s", bench::kLibrary).c_str(),
        IdleScheduler)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
