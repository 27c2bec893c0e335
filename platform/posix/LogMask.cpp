// Log masks live in a small open-addressed hash table of atomics, so that
// GetLogMask, which guards every log line of the library, is one or two
// probes with no lock, however many modules have masks. Writers (the setters
// and the one-time read of TAVIK_LOG_MASK) serialise on a mutex and publish a
// new entry by writing its mask before its module number, with release
// ordering; a slot once taken keeps its module until a reset.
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

// Twice the most modules, a power of two: probe runs stay short.
constexpr int kSlots = 64;
constexpr int kEmpty = -2;  // no module number; TAVIK_LOG_ALL_MODULES is -1

struct ModuleMask {
    std::atomic<int> module{kEmpty};
    std::atomic<uint32_t> mask{0};
};

struct MaskTable {
    ModuleMask slots[kSlots];
    int count = 0;  // modules with a mask of their own; writers only
    std::atomic<uint32_t> fallback{TAVIK_LOG_DEFAULT_MASK};
    std::mutex writers;
};

MaskTable gTable;

inline unsigned Home(int module) {
    return static_cast<unsigned>(module) & (kSlots - 1);
}

// Caller holds the writers' mutex.
int StoreMask(MaskTable& table, int module, uint32_t mask) {
    if (module == TAVIK_LOG_ALL_MODULES) {
        table.fallback.store(mask, std::memory_order_relaxed);
        return 0;
    }
    for (unsigned i = Home(module);; i = (i + 1) & (kSlots - 1)) {
        ModuleMask& slot = table.slots[i];
        const int held = slot.module.load(std::memory_order_relaxed);
        if (held == module) {
            slot.mask.store(mask, std::memory_order_relaxed);
            return 0;
        }
        if (held == kEmpty) {
            if (table.count == kMaxModules) {
                return 1;
            }
            slot.mask.store(mask, std::memory_order_relaxed);
            slot.module.store(module, std::memory_order_release);
            ++table.count;
            return 0;
        }
    }
}

bool ParseNumber(const char* begin, const char* end, long long min, long long max, long long* out) {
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
        __android_log_print(kAndroidErrorPriority,
                            "Tavik_OSAL: LogMask.cpp: ", "Ignoring malformed %s=\"%s\"",
                            kEnvironmentVariable, setting);
        return;
    }
    std::lock_guard<std::mutex> hold(table.writers);
    for (int i = 0; i < count; ++i) {
        StoreMask(table, pairs[i].module, pairs[i].mask);
    }
}

MaskTable& LoadedTable() {
    static const bool loaded = (LoadFromEnvironment(gTable), true);
    (void)loaded;
    return gTable;
}

}  // namespace

uint32_t GetLogMask(int module) {
    MaskTable& table = LoadedTable();
    // At most kMaxModules slots are taken, so a probe meets an empty one.
    for (unsigned i = Home(module);; i = (i + 1) & (kSlots - 1)) {
        const ModuleMask& slot = table.slots[i];
        const int held = slot.module.load(std::memory_order_acquire);
        if (held == module) {
            return slot.mask.load(std::memory_order_relaxed);
        }
        if (held == kEmpty) {
            return table.fallback.load(std::memory_order_relaxed);
        }
    }
}

int SetLogMask(int module, uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    return StoreMask(table, module, mask);
}

void ResetLogMasks(uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    for (ModuleMask& slot : table.slots) {
        slot.module.store(kEmpty, std::memory_order_release);
    }
    table.count = 0;
    table.fallback.store(mask, std::memory_order_relaxed);
}
