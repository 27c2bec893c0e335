#ifndef STREAMUTILS_BENCH_SUPPORT_H
#define STREAMUTILS_BENCH_SUPPORT_H

// Shared by the benchmark programs. A benchmark is named
// "<operation>/<case>/<implementation>", with "StreamUtils" as the
// implementation of the library's own side; the compare script pairs the
// library with every peer of the same operation and case.
//
// Every benchmark is registered with bench::Register. Given the environment
// variable STREAMUTILS_BENCH_ITERATIONS, each then runs exactly that many
// iterations, once: the compare script runs a program so under callgrind at
// two counts and takes the difference, which is the instructions of the
// timed loop alone, set-up and agreement checks cancelled out.
//
// Before timing, every benchmark checks that its implementation gives the
// same answer as the library on the input; a disagreement fails the
// benchmark with SkipWithError, which the compare script treats as a failure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "Tavik_CriticalSection.h"

namespace bench {

constexpr const char* kLibrary = "StreamUtils";

inline std::string Name(const std::string& operation, const std::string& what,
                        const std::string& implementation) {
    return operation + "/" + what + "/" + implementation;
}

// The iterations STREAMUTILS_BENCH_ITERATIONS asks for, or 0 for the usual
// timing by minimum time.
inline benchmark::IterationCount FixedIterations() {
    const char* text = std::getenv("STREAMUTILS_BENCH_ITERATIONS");
    const long long count = text != nullptr ? std::atoll(text) : 0;
    return count > 0 ? static_cast<benchmark::IterationCount>(count) : 0;
}

// benchmark::RegisterBenchmark, at the fixed iteration count when one is set.
template <typename... Arguments>
benchmark::internal::Benchmark* Register(const std::string& name, Arguments&&... arguments) {
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...);
    if (const benchmark::IterationCount count = FixedIterations()) {
        registered->Iterations(count);
    }
    return registered;
}

// False (and the benchmark failed) when `same` does not hold.
inline bool Agree(benchmark::State& state, bool same, const std::string& detail) {
    if (!same) {
        const std::string message = "not the same answer: " + detail;
        state.SkipWithError(message.c_str());
    }
    return same;
}

// The platform's critical section with the interface of std::mutex.
struct PlatformLock {
    Tavik_CriticalSectionHandle handle = nullptr;
    PlatformLock() { Tavik_CriticalSection_Create(&handle); }
    ~PlatformLock() { Tavik_CriticalSection_Release(handle); }
    PlatformLock(const PlatformLock&) = delete;
    PlatformLock& operator=(const PlatformLock&) = delete;
    void lock() { Tavik_CriticalSection_Enter(handle); }
    void unlock() { Tavik_CriticalSection_Leave(handle); }
};

// The main of every benchmark program: `registerAll` registers its
// benchmarks, then the command line of Google Benchmark applies.
inline int Main(int argc, char** argv, void (*registerAll)()) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

#endif
