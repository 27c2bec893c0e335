#ifndef TAVIK_MEMORY_H
#define TAVIK_MEMORY_H

#include <stddef.h>

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

// At least `size` bytes (contents undefined), or null when memory is short.
// `file` and `line` name the calling place, for diagnostics.
TAVIK_API void* Tavik_malloc(size_t size, const char* file, int line);

// Frees a block from Tavik_malloc; null is ignored.
TAVIK_API void Tavik_free(void* block, const char* file, int line);

// Told that the caller is about to destroy `object` with delete. It neither
// frees nor changes the object; it exists so that deletions can be traced.
TAVIK_API void Tavik_delete(void* object, const char* file, int line);

TAVIK_EXTERN_C_END

#endif
