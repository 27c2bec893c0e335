#ifndef STREAMUTILS_EXPORT_H
#define STREAMUTILS_EXPORT_H

// The library is built with hidden visibility: exactly what carries
// STREAMUTILS_API is its interface.
#if defined(_WIN32)
#define STREAMUTILS_API __declspec(dllexport)
#else
#define STREAMUTILS_API __attribute__((visibility("default")))
#endif

#endif
