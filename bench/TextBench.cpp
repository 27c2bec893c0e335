// std_scanull against strtoull.
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "StreamTextUtils.h"

namespace {

// Both read with base 0, so the hexadecimal prefix is recognised.
constexpr int kBase = 0;

const char* const kNumbers[] = {"18446744073709551615", "12345", "0x1F"};

uint64_t ViaLibrary(const char* text) {
    int error = 0;
    return std_scanull(text, kBase, nullptr, &error);
}

void ScanLibrary(benchmark::State& state, const char* text) {
    const char* input = text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        int error = 0;
        const char* stop = nullptr;
        benchmark::DoNotOptimize(std_scanull(input, kBase, &stop, &error));
        benchmark::DoNotOptimize(stop);
    }
}

void ScanStrtoull(benchmark::State& state, const char* text) {
    if (!bench::Agree(state, strtoull(text, nullptr, kBase) == ViaLibrary(text), text)) {
        return;
    }
    const char* input = text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        char* stop = nullptr;
        benchmark::DoNotOptimize(strtoull(input, &stop, kBase));
        benchmark::DoNotOptimize(stop);
    }
}

void Register() {
    for (const char* text : kNumbers) {
        const std::string what = std::string("\"") + text + "\"";
        benchmark::RegisterBenchmark(bench::Name("std_scanull", what, bench::kLibrary).c_str(),
                                     ScanLibrary, text);
        benchmark::RegisterBenchmark(bench::Name("std_scanull", what, "strtoull").c_str(),
                                     ScanStrtoull, text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
