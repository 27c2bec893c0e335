// std_scanull against strtoull and, on decimal text, std::from_chars.
#include <charconv>
#include <cstdlib>
#include <cstring>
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

uint64_t ViaFromChars(const char* text) {
    uint64_t value = 0;
    std::from_chars(text, text + strlen(text), value);
    return value;
}

// from_chars takes no prefix or white space, the nearest thing to the
// library's loop without the C library's generality, but it takes the end
// of the text: on a C string, as std_scanull reads, that is a strlen first.
void ScanFromChars(benchmark::State& state, const char* text) {
    if (!bench::Agree(state, ViaFromChars(text) == ViaLibrary(text), text)) {
        return;
    }
    const char* input = text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        uint64_t value = 0;
        const std::from_chars_result result = std::from_chars(input, input + strlen(input), value);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(result.ptr);
    }
}

void Register() {
    for (const char* text : kNumbers) {
        const std::string what = std::string("\"") + text + "\"";
        bench::Register(bench::Name("std_scanull", what, bench::kLibrary), ScanLibrary, text);
        bench::Register(bench::Name("std_scanull", what, "strtoull"), ScanStrtoull, text);
        if (text[0] != '0') {
            bench::Register(bench::Name("std_scanull", what, "from_chars"), ScanFromChars, text);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
