// Log masks live in a small fixed table of atomics so that GetLogMask, which
// guards every log line of the library, is a short scan with no lock. Writers
// (the setters and the one-time read of TAVIK_LOG_MASK) serialise on a mutex
// and publish a new entry by bumping the count with release ordering.
#include <android/log.h>
#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "Tavik_LogMask.h"

namespace {

constexpr int kMaxModules = 32;
constexpr const char* kEnvironmentVariable = "TAVIK_LOG_MASK";
constexpr int kAndroidErrorPriority = 6;

struct ModuleMask {
    std::atomic<int> module{0};
    std::atomic<uint32_t> mask{0};
};

struct MaskTable {
    ModuleMask entries[kMaxModules];
    std::atomic<int> count{0};
    std::atomic<uint32_t> fallback{TAVIK_LOG_DEFAULT_MASK};
    std::mutex writers;
};

MaskTable& Table() {
    static MaskTable table;
    return table;
}

// Caller holds the writers' mutex.
int StoreMask(MaskTable& table, int module, uint32_t mask) {
    if (module == TAVIK_LOG_ALL_MODULES) {
        table.fallback.store(mask, std::memory_order_relaxed);
        return 0;
    }
    const int count = table.count.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (table.entries[i].module.load(std::memory_order_relaxed) == module) {
            table.entries[i].mask.store(mask, std::memory_order_relaxed);
            return 0;
        }
    }
    if (count == kMaxModules) {
        return 1;
    }
    table.entries[count].module.store(module, std::memory_order_relaxed);
    table.entries[count].mask.store(mask, std::memory_order_relaxed);
    table.count.store(count + 1, std::memory_order_release);
    return 0;
}

bool ParseNumber(const char* begin, const char* end, long long min, long long max,
                 long long* out) {
    if (begin == end) {
        return false;
    }
    char* stop = nullptr;
    errno = 0;
    long long value = strtoll(begin, &stop, 0);
    if (errno != 0 || stop != end || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

struct Pair {
    int module;
    uint32_t mask;
};

// One "module:mask" item of [begin, end); "*" stands for every module.
bool ParsePair(const char* begin, const char* end, Pair* pair) {
    const char* colon = begin;
    while (colon < end && *colon != ':') {
        ++colon;
    }
    if (colon == end) {
        return false;
    }
    long long module = 0;
    long long mask = 0;
    if (colon - begin == 1 && *begin == '*') {
        module = TAVIK_LOG_ALL_MODULES;
    } else if (!ParseNumber(begin, colon, 0, 0x7fffffff, &module)) {
        return false;
    }
    if (!ParseNumber(colon + 1, end, 0, 0xffffffffLL, &mask)) {
        return false;
    }
    pair->module = static_cast<int>(module);
    pair->mask = static_cast<uint32_t>(mask);
    return true;
}

// All or nothing: a value with any malformed item changes no mask.
bool ParseSetting(const char* text, Pair* pairs, int* count) {
    *count = 0;
    const char* item = text;
    for (;;) {
        const char* end = item;
        while (*end != '\0' && *end != ',') {
            ++end;
        }
        if (*count == kMaxModules + 1 || !ParsePair(item, end, &pairs[*count])) {
            return false;
        }
        ++*count;
        if (*end == '\0') {
            return true;
        }
        item = end + 1;
    }
}

void LoadFromEnvironment(MaskTable& table) {
    const char* setting = getenv(kEnvironmentVariable);
    if (setting == nullptr) {
        return;
    }
    Pair pairs[kMaxModules + 1];
    int count = 0;
    if (!ParseSetting(setting, pairs, &count)) {
        __android_log_print(kAndroidErrorPriority, "Tavik_OSAL: LogMask.cpp: ",
                            "Ignoring malformed %s=\"%s\"", kEnvironmentVariable, setting);
        return;
    }
    std::lock_guard<std::mutex> hold(table.writers);
    for (int i = 0; i < count; ++i) {
        StoreMask(table, pairs[i].module, pairs[i].mask);
    }
}

MaskTable& LoadedTable() {
    static const bool loaded = (LoadFromEnvironment(Table()), true);
    (void)loaded;
    return Table();
}

}  // namespace

uint32_t GetLogMask(int module) {
    MaskTable& table = LoadedTable();
    const int count = table.count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (table.entries[i].module.load(std::memory_order_relaxed) == module) {
            return table.entries[i].mask.load(std::memory_order_relaxed);
        }
    }
    return table.fallback.load(std::memory_order_relaxed);
}

int SetLogMask(int module, uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    return StoreMask(table, module, mask);
}

void ResetLogMasks(uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    table.count.store(0, std::memory_order_release);
    table.fallback.store(mask, std::memory_order_relaxed);
}
