#ifndef TAVIK_SIGNAL_H
#define TAVIK_SIGNAL_H

#include <stdint.h>

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

typedef void* Tavik_SignalQHandle;
typedef void* Tavik_SignalHandle;

// Result of Tavik_SignalQ_TimedWait when the time-out passed first.
#define TAVIK_SIGNAL_TIMEOUT 1

// Creates a queue that signals are attached to. Returns 0 and writes the
// handle, or non-zero and leaves *signalQ null.
TAVIK_API int Tavik_SignalQ_Create(Tavik_SignalQHandle* signalQ);

// Destroys a queue whose signals have been released; null is ignored.
TAVIK_API int Tavik_SignalQ_Release(Tavik_SignalQHandle signalQ);

// Blocks until a signal of `signalQ` is set or `timeoutMs` milliseconds pass.
// On a signal it returns 0, clears the signal and writes its user value to
// *userValue and its id to *userId (either pointer may be null); on a
// time-out it returns TAVIK_SIGNAL_TIMEOUT.
TAVIK_API int Tavik_SignalQ_TimedWait(Tavik_SignalQHandle signalQ, uint32_t timeoutMs,
                                      void** userValue, uint32_t* userId);

// Creates a signal on `signalQ`, carrying `userValue` and the 32-bit id that
// `userId` points at (null means 0). Returns 0 and writes the handle, or
// non-zero and leaves *signal null.
TAVIK_API int Tavik_Signal_Create(Tavik_SignalQHandle signalQ, void* userValue,
                                  const uint32_t* userId, Tavik_SignalHandle* signal);

// Sets a signal, waking one waiter of its queue.
TAVIK_API int Tavik_Signal_Set(Tavik_SignalHandle signal);

// Detaches a signal from its queue and destroys it; null is ignored.
TAVIK_API int Tavik_Signal_Release(Tavik_SignalHandle signal);

TAVIK_EXTERN_C_END

#endif
