// A re-entrant critical section built from a futex lock word and an owner
// word.
//
// With other threads running, the uncontended paths are one atomic
// read-modify-write each (one thread alone needs none, see below): Enter takes
// the lock word from free to held with a compare-and-swap, Leave hands it
// back with an exchange that also tells whether anyone may be asleep on it
// (the three-state futex mutex). A thread that finds the word held marks it
// contended and sleeps in the kernel at once, as the C library's mutex does:
// spinning for it, measured, made eight contending threads two to three
// times slower, since every spinner pulls the word's cache line away from
// the thread that holds it.
//
// A nested Enter by the owner is decided by one relaxed load of the owner
// word: only the owning thread can ever have stored its own id there, so a
// thread that reads its id is the owner and needs no ordering. The thread id
// is the thread pointer (what pthread_self returns on this platform), read
// without a call where the compiler offers it. The nesting count is touched
// only by the owner, while it holds the lock, and is 0 on every first Enter,
// so taking a free section writes only the two words.
//
// While the process has a single thread, the lock word is taken and handed
// back with a plain load and store, as the C library's own mutexes do: no
// other thread exists to race with, and only this one can start one, which
// orders everything before it for the new thread. An atomic read-modify-write
// costs several times more than the rest of the uncontended pair.
//
// The slow paths (sleeping, waking) live out of line, so the uncontended
// Enter and Leave are leaf functions that save no registers.
//
// Built on Linux only: other POSIX systems use CriticalSectionPthread.cpp.
#if defined(__linux__)
#include <linux/futex.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "Tavik_CriticalSection.h"

#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#define TAVIK_HAVE_THREAD_POINTER 1
#endif
#endif

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define TAVIK_HAVE_SINGLE_THREADED 1
#endif
#endif

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread ids must fit a word");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is 32 bits");

// States of the lock word.
constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;  // held, and a thread may be asleep on it

struct CriticalSection {
    std::atomic<uint32_t> state{kFree};
    std::atomic<uintptr_t> owner{0};
    unsigned nested = 0;  // Enters beyond the first; 0 whenever the section is free
};

inline uintptr_t CurrentThread() {
#if defined(TAVIK_HAVE_THREAD_POINTER)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

// True while the process runs one thread; a C library that cannot tell
// gives false, and every path is then atomic. Laid out as the likely case:
// a jump costs little beside the atomic instruction of the other path.
inline bool OnlyThread() {
#if defined(TAVIK_HAVE_SINGLE_THREADED)
    return __builtin_expect(__libc_single_threaded != 0, 1);
#else
    return false;
#endif
}

// The lock word is held by the calling thread `self`.
inline void Own(CriticalSection* section, uintptr_t self) {
    section->owner.store(self, std::memory_order_relaxed);
}

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation | FUTEX_PRIVATE_FLAG,
                   value, nullptr, nullptr, 0);
}

// Takes the section for `self` once the fast attempt found it held; returns
// Enter's result, so that Enter reaches it with a tail call.
__attribute__((noinline, cold)) int EnterContended(CriticalSection* section, uintptr_t self) {
    // From here on the word says contended while this thread wants it, so
    // the holder's Leave wakes a sleeper.
    while (section->state.exchange(kContended, std::memory_order_acquire) != kFree) {
        Futex(&section->state, FUTEX_WAIT, kContended);
    }
    Own(section, self);
    return 0;
}

// Takes a free lock word; false when it is held.
inline bool TryTake(CriticalSection* section) {
    if (OnlyThread()) {
        if (section->state.load(std::memory_order_relaxed) != kFree) {
            return false;
        }
        section->state.store(kHeld, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_acquire);
        return true;
    }
    uint32_t expected = kFree;
    return section->state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                  std::memory_order_relaxed);
}

// Frees the lock word and returns the state it had.
inline uint32_t Free(CriticalSection* section) {
    if (OnlyThread()) {
        const uint32_t was = section->state.load(std::memory_order_relaxed);
        section->state.store(kFree, std::memory_order_release);
        return was;
    }
    return section->state.exchange(kFree, std::memory_order_release);
}

__attribute__((noinline, cold)) void WakeOne(CriticalSection* section) {
    Futex(&section->state, FUTEX_WAKE, 1);
}

}  // namespace

int Tavik_CriticalSection_Create(Tavik_CriticalSectionHandle* handle) {
    if (handle == nullptr) {
        return 1;
    }
    *handle = nullptr;
    void* memory = malloc(sizeof(CriticalSection));
    if (memory == nullptr) {
        return 1;
    }
    *handle = new (memory) CriticalSection;
    return 0;
}

int Tavik_CriticalSection_Enter(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr) {
        return 1;
    }
    const uintptr_t self = CurrentThread();
    if (section->owner.load(std::memory_order_relaxed) == self) {
        ++section->nested;
        return 0;
    }
    if (__builtin_expect(!TryTake(section), 0)) {
        return EnterContended(section, self);
    }
    Own(section, self);
    return 0;
}

int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr || section->owner.load(std::memory_order_relaxed) != CurrentThread()) {
        return 1;
    }
    if (section->nested != 0) {
        --section->nested;
        return 0;
    }
    section->owner.store(0, std::memory_order_relaxed);
    if (Free(section) == kContended) {
        WakeOne(section);
    }
    return 0;
}

int Tavik_CriticalSection_Release(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr) {
        return 0;
    }
    section->~CriticalSection();
    free(section);
    return 0;
}

#endif  // __linux__
