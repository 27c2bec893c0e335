#ifndef STREAMUTILS_BENCH_SUPPORT_H
#define STREAMUTILS_BENCH_SUPPORT_H

// Shared by the benchmark programs. A benchmark is named
// "<operation>/<case>/<implementation>", with "StreamUtils" as the
// implementation of the library's own side; the compare script pairs the
// library with every peer of the same operation and case.
//
// Before timing, every benchmark checks that its implementation gives the
// same answer as the library on the input; a disagreement fails the
// benchmark with SkipWithError, which the compare script treats as a failure.
#include <benchmark/benchmark.h>

#include <string>

#include "Tavik_CriticalSection.h"

namespace bench {

constexpr const char* kLibrary = "StreamUtils";

inline std::string Name(const std::string& operation, const std::string& what,
                        const std::string& implementation) {
    return operation + "/" + what + "/" + implementation;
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
