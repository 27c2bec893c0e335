#ifndef STREAMUTILS_STREAMLOCK_H
#define STREAMUTILS_STREAMLOCK_H

// The queue's, the list's and the scheduler's use of their critical
// section: a null handle means the owner works without a lock.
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

// Gives a container head the lock its init was handed: `lock` itself when
// not null (the caller's, shared), else a new section. A former `*headLock`
// is released first unless it is `lock`: releasing the head's own lock and
// then adopting it would leave the head with a destroyed section. False when
// a new section could not be made; the head then works without a lock.
inline bool AdoptLock(Tavik_CriticalSectionHandle* headLock, Tavik_CriticalSectionHandle lock) {
    if (*headLock != nullptr && *headLock != lock) {
        Tavik_CriticalSection_Release(*headLock);
        *headLock = nullptr;
    }
    if (lock != nullptr) {
        *headLock = lock;
        return true;
    }
    return Tavik_CriticalSection_Create(headLock) == 0;
}

}  // namespace streamlock

#endif
