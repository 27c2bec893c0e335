#ifndef STREAMUTILS_STREAMLOG_H
#define STREAMUTILS_STREAMLOG_H

// The one way the library writes to the Android log. A line is written only
// when GetLogMask(module) has the line's bit, always at priority 6, with the
// tag "Tavik_OSAL: <source file>:<line>: " built at compile time. The mask is
// tested first, inline (GetLogMaskInline has GetLogMask's answer), so a
// disabled line costs a load and a few comparisons and formats nothing.
#include <android/log.h>

#include "Tavik_LogMask.h"

#define STREAM_LOG_PRIORITY 6

// Log modules.
#define STREAM_LOG_MODULE_GENERAL 6013
#define STREAM_LOG_MODULE_LOOP 6020
#define STREAM_LOG_MODULE_COOKIE_URL 6023

// Mask bits.
#define STREAM_LOG_HEADERS 2u
#define STREAM_LOG_INFO 4u
#define STREAM_LOG_ERROR 8u
#define STREAM_LOG_NO_LOCK 16u
#define STREAM_LOG_DETAIL 32u

#define STREAM_LOG_STRINGIFY_(x) #x
#define STREAM_LOG_STRINGIFY(x) STREAM_LOG_STRINGIFY_(x)
#define STREAM_LOG_TAG "Tavik_OSAL: " __FILE_NAME__ ":" STREAM_LOG_STRINGIFY(__LINE__) ": "

#define STREAM_LOG(module, bit, ...)                                               \
    do {                                                                           \
        if ((GetLogMaskInline(module) & (bit)) != 0) {                             \
            __android_log_print(STREAM_LOG_PRIORITY, STREAM_LOG_TAG, __VA_ARGS__); \
        }                                                                          \
    } while (0)

#endif
