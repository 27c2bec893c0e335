// Every fuzz target links this log sink in place of the Android log: with
// all mask bits set, each of the library's messages is formatted (so the
// sanitizers see every argument it prints) and then dropped, which keeps
// the targets fast and their output readable.
#include <android/log.h>

#include <cstdarg>
#include <cstdio>

#include "Tavik_LogMask.h"

extern "C" __attribute__((visibility("default"))) int __android_log_print(int, const char* tag,
                                                                          const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    snprintf(line, sizeof line, "%s", tag);
    return written;
}

namespace {

struct EnableAllMessages {
    EnableAllMessages() { ResetLogMasks(0xffffffffu); }
} enableAllMessages;

}  // namespace
