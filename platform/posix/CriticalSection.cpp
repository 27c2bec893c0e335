// A re-entrant critical section built from a futex lock word and an owner
// word.
//
// The uncontended paths are one atomic read-modify-write each: Enter takes
// the lock word from free to held with a compare-and-swap, Leave hands it
// back with an exchange that also tells whether anyone may be asleep on it
// (the three-state futex mutex). A waiter spins briefly, then marks the word
// contended and sleeps in the kernel, so a held section costs its waiters no
// processor time.
//
// A nested Enter by the owner is decided by one relaxed load of the owner
// word: only the owning thread can ever have stored its own id there, so a
// thread that reads its id is the owner and needs no ordering. The depth is
// touched only by the owner, while it holds the lock. The thread id is the
// thread pointer (what pthread_self returns on this platform), read without
// a call where the compiler offers it.
//
// The slow paths (spinning, sleeping, waking) live out of line, so the
// uncontended Enter and Leave are leaf functions that save no registers.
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

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread ids must fit a word");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is 32 bits");

// States of the lock word.
constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;  // held, and a thread may be asleep on it

// Tries on a held lock before sleeping: a short critical section is usually
// over within them.
constexpr int kSpinTries = 100;

struct CriticalSection {
    std::atomic<uint32_t> state{kFree};
    std::atomic<uintptr_t> owner{0};
    unsigned depth = 0;
};

inline uintptr_t CurrentThread() {
#if defined(TAVIK_HAVE_THREAD_POINTER)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#endif
}

// The lock word is held by the calling thread `self`.
inline void Own(CriticalSection* section, uintptr_t self) {
    section->owner.store(self, std::memory_order_relaxed);
    section->depth = 1;
}

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation | FUTEX_PRIVATE_FLAG,
                   value, nullptr, nullptr, 0);
}

// Takes the section for `self` once the fast attempt found it held; returns
// Enter's result, so that Enter reaches it with a tail call.
__attribute__((noinline, cold)) int EnterContended(CriticalSection* section, uintptr_t self) {
    for (int i = 0; i < kSpinTries; ++i) {
        uint32_t expected = kFree;
        if (section->state.load(std::memory_order_relaxed) == kFree &&
            section->state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
            Own(section, self);
            return 0;
        }
        CpuRelax();
    }
    // From here on the word says contended while this thread wants it, so
    // the holder's Leave wakes a sleeper.
    while (section->state.exchange(kContended, std::memory_order_acquire) != kFree) {
        Futex(&section->state, FUTEX_WAIT, kContended);
    }
    Own(section, self);
    return 0;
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
        ++section->depth;
        return 0;
    }
    uint32_t expected = kFree;
    if (__builtin_expect(!section->state.compare_exchange_strong(
                             expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed),
                         0)) {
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
    if (--section->depth == 0) {
        section->owner.store(0, std::memory_order_relaxed);
        if (section->state.exchange(kFree, std::memory_order_release) == kContended) {
            WakeOne(section);
        }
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
