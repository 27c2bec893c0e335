#ifndef TAVIK_STDTEXT_H
#define TAVIK_STDTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

// Bounded text functions. Texts are NUL-terminated and must not be null.
// Letter case is ASCII only: bytes from 0x80 up never change case.

TAVIK_API size_t std_strlen(const char* s);
TAVIK_API int std_strcmp(const char* a, const char* b);
TAVIK_API int std_strncmp(const char* a, const char* b, size_t n);
TAVIK_API int std_stricmp(const char* a, const char* b);
TAVIK_API int std_strnicmp(const char* a, const char* b, size_t n);

// Copy/append keeping at most `size` bytes in `dst`, terminator included;
// `dst` is always terminated when `size` is non-zero, and untouched when it
// is 0. Return the length of the text they tried to make.
TAVIK_API size_t std_strlcpy(char* dst, const char* src, size_t size);
TAVIK_API size_t std_strlcat(char* dst, const char* src, size_t size);

TAVIK_API char* std_strchr(const char* s, int c);
TAVIK_API char* std_strstr(const char* text, const char* pattern);

// The first character of `text` that is in `set`, else its terminating NUL.
TAVIK_API char* std_strchrsend(const char* text, const char* set);

// The first or last byte `c` among the `n` bytes at `p`, or null.
TAVIK_API void* std_memchr(const void* p, int c, size_t n);
TAVIK_API void* std_memrchr(const void* p, int c, size_t n);
TAVIK_API void* std_memmove(void* dst, const void* src, size_t n);

// Non-zero when `text` begins (ends) with `prefix` (`suffix`).
TAVIK_API int std_strbegins(const char* text, const char* prefix);
TAVIK_API int std_stribegins(const char* text, const char* prefix);
TAVIK_API int std_striends(const char* text, const char* suffix);

// The unsigned 32-bit number at the start of `text`, as strtoul reads it
// (leading white space, a sign, base 0 picks 8, 10 or 16 by prefix). Writes
// the first unread character to *stop (may be null) and an error code to
// *error (may be null): 0 read, 1 no number, 2 read with a '-' sign,
// 3 overflow (value saturated to 0xFFFFFFFF), 4 bad base.
TAVIK_API uint32_t std_scanul(const char* text, int base, const char** stop, int* error);

TAVIK_EXTERN_C_END

#endif
