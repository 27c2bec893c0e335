#ifndef STREAMUTILS_STREAMDEBUG_H
#define STREAMUTILS_STREAMDEBUG_H

// Checks of what the interface leaves to the caller (a link handed to an
// operation must be in the queue or list, or in none), made in debug builds
// only: STREAMUTILS_DCHECKS is 1 in the Debug configuration, which the asan
// preset uses. A failed check names itself on stderr and aborts, at the
// fault rather than at the corruption it would cause later. In other builds
// a check compiles to nothing; helpers used only by checks go inside
// `#if STREAMUTILS_DCHECKS` too.
//
// A result the interface documents (StreamQ_delete_ext refusing a link in
// no queue, a pop from an empty list) is never checked here.
#include <stdio.h>
#include <stdlib.h>

#ifndef STREAMUTILS_DCHECKS
#define STREAMUTILS_DCHECKS 0
#endif

#if STREAMUTILS_DCHECKS

namespace streamdebug {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const char* why) {
    fprintf(stderr, "StreamUtils check failed at %s:%d: %s: %s\n", file, line, why, condition);
    fflush(stderr);
    abort();
}

}  // namespace streamdebug

#define STREAM_DCHECK(condition, why) \
    ((condition) ? (void)0 : streamdebug::Fail(__FILE_NAME__, __LINE__, #condition, why))

#else

#define STREAM_DCHECK(condition, why) ((void)0)

#endif

#endif
