#ifndef TAVIK_CRITICALSECTION_H
#define TAVIK_CRITICALSECTION_H

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

// A pointer-sized handle; null stands for "no critical section".
typedef void* Tavik_CriticalSectionHandle;

// Creates a critical section that is re-entrant for the thread holding it.
// Returns 0 and writes the handle, or non-zero and leaves *handle null.
TAVIK_API int Tavik_CriticalSection_Create(Tavik_CriticalSectionHandle* handle);

// Blocks until the calling thread holds the section; the owner may enter
// again and must then leave as often. Returns 0, or non-zero for a null handle.
TAVIK_API int Tavik_CriticalSection_Enter(Tavik_CriticalSectionHandle handle);

// Undoes one Enter by the owning thread. Returns 0, or non-zero when the
// caller does not hold the section.
TAVIK_API int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle);

// Destroys a section that no thread holds; null is ignored.
TAVIK_API int Tavik_CriticalSection_Release(Tavik_CriticalSectionHandle handle);

TAVIK_EXTERN_C_END

#endif
