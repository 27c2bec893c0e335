#ifndef STREAMUTILS_STREAMLOCK_H
#define STREAMUTILS_STREAMLOCK_H

// The queue's and the list's use of their head's critical section: a null
// handle means the head works without a lock.
//
// Every container operation enters and leaves the platform's section, so the
// calls go through the GOT entry directly, without the PLT stub's extra jump,
// where the compiler offers that. They still bind at load time like any
// other call into the platform.
#include "Tavik_CriticalSection.h"

#if defined(__has_attribute) && !defined(__clang__)
#if __has_attribute(noplt) && (defined(__x86_64__) || defined(__i386__))
extern "C" {
__attribute__((noplt)) int Tavik_CriticalSection_Enter(Tavik_CriticalSectionHandle handle);
__attribute__((noplt)) int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle);
}
#endif
#endif

namespace streamlock {

inline void Enter(Tavik_CriticalSectionHandle lock) {
    if (lock != nullptr) {
        Tavik_CriticalSection_Enter(lock);
    }
}

inline void Leave(Tavik_CriticalSectionHandle lock) {
    if (lock != nullptr) {
        Tavik_CriticalSection_Leave(lock);
    }
}

}  // namespace streamlock

#endif
