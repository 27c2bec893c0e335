#ifndef TAVIK_EXPORT_H
#define TAVIK_EXPORT_H

// The platform layer is a shared library built with hidden visibility; only
// what carries TAVIK_API is part of its interface.
#if defined(_WIN32)
#define TAVIK_API __declspec(dllexport)
#else
#define TAVIK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define TAVIK_EXTERN_C_BEGIN extern "C" {
#define TAVIK_EXTERN_C_END }
#else
#define TAVIK_EXTERN_C_BEGIN
#define TAVIK_EXTERN_C_END
#endif

#endif
