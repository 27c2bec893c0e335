// A re-entrant critical section built from a plain mutex and an owner word.
//
// A nested Enter by the owner must be nearly free, so it is decided by one
// relaxed load of the owner: only the owning thread can ever have stored its
// own id there, so a thread that reads its id is the owner and needs no
// ordering. The depth is touched only by the owner, while it holds the mutex.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <new>

#include "Tavik_CriticalSection.h"

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread ids must fit a word");

struct CriticalSection {
    pthread_mutex_t mutex;
    std::atomic<uintptr_t> owner{0};
    unsigned depth = 0;
};

uintptr_t CurrentThread() { return static_cast<uintptr_t>(pthread_self()); }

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
    auto* section = new (memory) CriticalSection;
    if (pthread_mutex_init(&section->mutex, nullptr) != 0) {
        section->~CriticalSection();
        free(memory);
        return 1;
    }
    *handle = section;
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
    if (pthread_mutex_lock(&section->mutex) != 0) {
        return 1;
    }
    section->owner.store(self, std::memory_order_relaxed);
    section->depth = 1;
    return 0;
}

int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr || section->owner.load(std::memory_order_relaxed) != CurrentThread()) {
        return 1;
    }
    if (--section->depth == 0) {
        section->owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&section->mutex);
    }
    return 0;
}

int Tavik_CriticalSection_Release(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr) {
        return 0;
    }
    pthread_mutex_destroy(&section->mutex);
    section->~CriticalSection();
    free(section);
    return 0;
}
