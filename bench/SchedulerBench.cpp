// The scheduler's own cost: one pass over 1, 20 (the pool) and 10000 tasks
// that return at once, the fill of the table by AddTask, and the processor
// time an idle scheduler takes.
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Scheduler.h"

namespace {

constexpr int kPassTaskCounts[] = {1, Scheduler::kPoolSize, 10000};
constexpr int kFillTaskCounts[] = {Scheduler::kPoolSize, 1000, 10000};
constexpr int kLongFillTasks = 10000;
constexpr int kDefaultIdleMs = 2000;
// The compare script shortens the idle measurement in a smoke run.
constexpr const char* kIdleMsVariable = "STREAMUTILS_BENCH_IDLE_MS";

int ReturnAtOnce(void* calls) {
    ++*static_cast<long*>(calls);
    return 0;
}

// Per task and pass, the counter "per_task" in seconds.
void PassOverTasks(benchmark::State& state, int tasks) {
    int result = 0;
    Scheduler scheduler(result);
    if (!bench::Agree(state, result == 0, "scheduler created")) {
        return;
    }
    long calls = 0;
    for (int i = 0; i < tasks; ++i) {
        scheduler.AddTask(ReturnAtOnce, &calls, false, false);
    }
    scheduler.RunTasks();
    if (!bench::Agree(state, calls == tasks, "every task called once per pass")) {
        return;
    }
    for (auto _ : state) {
        scheduler.RunTasks();
    }
    state.counters["per_task"] = benchmark::Counter(
        tasks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    scheduler.Stop(true);
}

// AddTask of `tasks` tasks into a new scheduler, per add: the counter
// "per_add" in seconds. Each add walks the table to its tail, so the fill
// grows with the square of the count beyond the pool.
void FillTable(benchmark::State& state, int tasks) {
    long calls = 0;
    double seconds = 0;
    for (auto _ : state) {
        int result = 0;
        Scheduler scheduler(result);
        int lastId = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < tasks; ++i) {
            lastId = scheduler.AddTask(ReturnAtOnce, &calls, false, false);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!bench::Agree(state, result == 0 && lastId == tasks, "ids 1 to the count")) {
            return;
        }
        seconds = 0;
    }
    state.counters["per_add"] = benchmark::Counter(
        tasks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
    for (int tasks : kPassTaskCounts) {
        const std::string what = std::to_string(tasks) + (tasks == 1 ? " task" : " tasks");
        bench::Register(bench::Name("Scheduler::RunTasks", what + ", per task", bench::kLibrary),
                        PassOverTasks, tasks);
    }
    for (int tasks : kFillTaskCounts) {
        benchmark::internal::Benchmark* fill = bench::Register(
            bench::Name("Scheduler::AddTask",
                        "fill to " + std::to_string(tasks) + " tasks, per add", bench::kLibrary),
            FillTable, tasks);
        fill->UseManualTime()->Unit(benchmark::kMicrosecond);
        if (tasks >= kLongFillTasks) {
            fill->Iterations(1);  // one fill takes a sixth of a second
        }
    }
    bench::Register(bench::Name("Scheduler idle", "1 task, CPU over 2 s", bench::kLibrary),
                    IdleScheduler)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
