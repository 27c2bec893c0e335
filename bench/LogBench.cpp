// The cost of a log line whose mask bit is off: the library's own macro, as
// every component uses it.
#include <string>

#include "BenchSupport.h"
#include "StreamLog.h"

namespace {

// A module no one configured, reading the default mask.
constexpr int kUnconfiguredModule = 6013;
// The most module masks the table holds; the benchmark looks up the last.
constexpr int kFullTable = 32;
constexpr int kFirstConfiguredModule = 7000;

void DisabledLine(benchmark::State& state, int module) {
    if (!bench::Agree(state, (GetLogMask(module) & STREAM_LOG_DETAIL) == 0, "bit 32 is off")) {
        return;
    }
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        STREAM_LOG(module, STREAM_LOG_DETAIL, "Remaining No of tasks: %d", value);
        benchmark::ClobberMemory();
    }
}

void DisabledLineUnconfigured(benchmark::State& state) {
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    DisabledLine(state, kUnconfiguredModule);
}

void DisabledLineFullTable(benchmark::State& state) {
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
    for (int i = 0; i < kFullTable; ++i) {
        SetLogMask(kFirstConfiguredModule + i, STREAM_LOG_ERROR);
    }
    DisabledLine(state, kFirstConfiguredModule + kFullTable - 1);
    ResetLogMasks(TAVIK_LOG_DEFAULT_MASK);
}

void Register() {
    bench::Register(bench::Name("disabled log line", "default mask", bench::kLibrary),
                    DisabledLineUnconfigured);
    bench::Register(bench::Name("disabled log line", "32 modules set", bench::kLibrary),
                    DisabledLineFullTable);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
