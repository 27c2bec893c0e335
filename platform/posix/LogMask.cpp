// Log masks live in a small open-addressed hash table of atomics, so that
// GetLogMask is one or two probes with no lock, however many modules have
// masks. Each slot is one 64-bit word holding module and mask together: a
// reader takes both in one load, so while a reset hands a slot to another
// module it gets the old module's mask or none, never the new module's.
// Writers (the setters and the read of TAVIK_LOG_MASK when the library is
// loaded) serialise on a mutex; a slot once taken keeps its module until a
// reset.
//
// Every log line of the library asks first, inline, the exported
// direct-mapped copy Tavik_LogMaskSlots. After each change the writer
// rebuilds that copy from the table, one whole 64-bit slot at a time, so a
// reader sees for its slot either the old answer or the new one; a module
// whose slot is shared, or not yet rebuilt to name it, asks GetLogMask,
// which answers from the table itself.
#include <android/log.h>
#include <errno.h>
#include <stdint.h>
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
constexpr uint64_t SlotWord(int owner, uint32_t mask) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(owner)) << 32) | mask;
}

inline int OwnerOf(uint64_t word) {
    return static_cast<int>(static_cast<uint32_t>(word >> 32));
}

// TAVIK_LOG_ALL_MODULES never owns a slot (its mask is the fallback), so its
// number marks an empty one; a reader tests for empty before it compares.
constexpr uint64_t kEmpty = SlotWord(TAVIK_LOG_ALL_MODULES, 0);

struct Slot {
    std::atomic<uint64_t> word{kEmpty};
};

struct MaskTable {
    Slot slots[kSlots];
    int count = 0;  // modules with a mask of their own; writers only
    std::atomic<uint32_t> fallback{TAVIK_LOG_DEFAULT_MASK};
    std::mutex writers;
};

MaskTable gTable;

constexpr uint64_t kUnowned = SlotWord(TAVIK_LOG_MASK_NO_OWNER, TAVIK_LOG_DEFAULT_MASK);

inline unsigned DirectSlot(int module) {
    return static_cast<unsigned>(module) & (TAVIK_LOG_MASK_SLOTS - 1);
}

// Caller holds the writers' mutex.
void RebuildDirectSlots(const MaskTable& table) {
    const uint32_t fallback = table.fallback.load(std::memory_order_relaxed);
    uint64_t words[TAVIK_LOG_MASK_SLOTS];
    for (uint64_t& word : words) {
        word = SlotWord(TAVIK_LOG_MASK_NO_OWNER, fallback);
    }
    for (const Slot& entry : table.slots) {
        const uint64_t held = entry.word.load(std::memory_order_relaxed);
        const int module = OwnerOf(held);
        if (held == kEmpty || module < 0) {
            continue;  // negative modules always ask GetLogMask
        }
        uint64_t& word = words[DirectSlot(module)];
        const bool unowned = OwnerOf(word) == TAVIK_LOG_MASK_NO_OWNER;
        word = unowned ? SlotWord(module, static_cast<uint32_t>(held))
                       : SlotWord(TAVIK_LOG_MASK_SHARED, fallback);
    }
    for (unsigned i = 0; i < TAVIK_LOG_MASK_SLOTS; ++i) {
        __atomic_store_n(&Tavik_LogMaskSlots[i], words[i], __ATOMIC_RELEASE);
    }
}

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
        Slot& slot = table.slots[i];
        const uint64_t held = slot.word.load(std::memory_order_relaxed);
        if (held == kEmpty) {
            if (table.count == kMaxModules) {
                return 1;
            }
            ++table.count;
        } else if (OwnerOf(held) != module) {
            continue;
        }
        slot.word.store(SlotWord(module, mask), std::memory_order_release);
        return 0;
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
    RebuildDirectSlots(table);
}

// The setters take the environment's masks first, whoever runs first: the
// load-time reader below or a setter called from another library's
// initialisation.
MaskTable& LoadedTable() {
    static const bool loaded = (LoadFromEnvironment(gTable), true);
    (void)loaded;
    return gTable;
}

__attribute__((constructor)) void LoadAtStart() {
    LoadedTable();
}

}  // namespace

#define TAVIK_UNOWNED_8 \
    kUnowned, kUnowned, kUnowned, kUnowned, kUnowned, kUnowned, kUnowned, kUnowned
uint64_t Tavik_LogMaskSlots[TAVIK_LOG_MASK_SLOTS] = {
    TAVIK_UNOWNED_8, TAVIK_UNOWNED_8, TAVIK_UNOWNED_8, TAVIK_UNOWNED_8,
    TAVIK_UNOWNED_8, TAVIK_UNOWNED_8, TAVIK_UNOWNED_8, TAVIK_UNOWNED_8};
#undef TAVIK_UNOWNED_8
static_assert(TAVIK_LOG_MASK_SLOTS == 64, "the initialiser above names 64 slots");

uint32_t GetLogMask(int module) {
    const MaskTable& table = gTable;
    // At most kMaxModules slots are taken, so a probe meets an empty one.
    for (unsigned i = Home(module);; i = (i + 1) & (kSlots - 1)) {
        const uint64_t held = table.slots[i].word.load(std::memory_order_acquire);
        if (held == kEmpty) {
            return table.fallback.load(std::memory_order_relaxed);
        }
        if (OwnerOf(held) == module) {
            return static_cast<uint32_t>(held);
        }
    }
}

int SetLogMask(int module, uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    const int result = StoreMask(table, module, mask);
    RebuildDirectSlots(table);
    return result;
}

void ResetLogMasks(uint32_t mask) {
    MaskTable& table = LoadedTable();
    std::lock_guard<std::mutex> hold(table.writers);
    for (Slot& slot : table.slots) {
        slot.word.store(kEmpty, std::memory_order_release);
    }
    table.count = 0;
    table.fallback.store(mask, std::memory_order_relaxed);
    RebuildDirectSlots(table);
}
