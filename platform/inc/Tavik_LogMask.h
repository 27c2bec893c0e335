#ifndef TAVIK_LOGMASK_H
#define TAVIK_LOGMASK_H

#include <stdint.h>

#include "Tavik_Export.h"

TAVIK_EXTERN_C_BEGIN

// Stands for every module without a mask of its own, in SetLogMask and in
// the TAVIK_LOG_MASK variable (written "*" there).
#define TAVIK_LOG_ALL_MODULES (-1)

// Failures only (bits 8 and 16): the mask of a module nobody configured.
#define TAVIK_LOG_DEFAULT_MASK 0x18u

// The mask of `module`. The masks are read once from the environment
// variable TAVIK_LOG_MASK, a comma-separated list of module:mask pairs in C
// notation ("*:0x3e", "6013:0x3e,6020:8"). Cheap: no lock, no lookup in the
// environment after the first call.
TAVIK_API uint32_t GetLogMask(int module);

// Sets the mask of `module`, or of every module without a mask of its own
// when `module` is TAVIK_LOG_ALL_MODULES. At most 32 modules can have masks
// of their own; returns 0, non-zero when that table is full.
TAVIK_API int SetLogMask(int module, uint32_t mask);

// Forgets every module's own mask and sets the default to `mask`.
TAVIK_API void ResetLogMasks(uint32_t mask);

TAVIK_EXTERN_C_END

#endif
