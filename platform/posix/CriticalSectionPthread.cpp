// A re-entrant critical section as a POSIX recursive mutex, for systems
// without Linux futexes; Linux builds use the futex lock of
// CriticalSection.cpp.
//
// Leave refuses a thread that does not hold the section: a recursive mutex
// reports that unlock as an error.
#if !defined(__linux__)
#include <pthread.h>
#include <stdlib.h>

#include <new>

#include "Tavik_CriticalSection.h"

namespace {

struct CriticalSection {
    pthread_mutex_t mutex;
};

// A recursive mutex in `section`; false when the system refuses one.
bool InitRecursive(CriticalSection* section) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return false;
    }
    const bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                      pthread_mutex_init(&section->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return made;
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
    auto* section = new (memory) CriticalSection;
    if (!InitRecursive(section)) {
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
    return pthread_mutex_lock(&section->mutex) == 0 ? 0 : 1;
}

int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle) {
    auto* section = static_cast<CriticalSection*>(handle);
    if (section == nullptr) {
        return 1;
    }
    return pthread_mutex_unlock(&section->mutex) == 0 ? 0 : 1;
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

#endif  // !__linux__
