#include <stdlib.h>

#include "Tavik_Memory.h"

void* Tavik_malloc(size_t size, const char* /*file*/, int /*line*/) {
    // malloc(0) may return null, which callers would read as "out of memory".
    return malloc(size == 0 ? 1 : size);
}

void Tavik_free(void* block, const char* /*file*/, int /*line*/) {
    free(block);
}

void Tavik_delete(void* /*object*/, const char* /*file*/, int /*line*/) {}
