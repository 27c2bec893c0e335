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
// environment after the first call. While another thread sets or resets
// masks, the answer is a mask that was set for `module`, or the default;
// never another module's.
TAVIK_API uint32_t GetLogMask(int module);

// Sets the mask of `module`, or of every module without a mask of its own
// when `module` is TAVIK_LOG_ALL_MODULES. At most 32 modules can have masks
// of their own; returns 0, non-zero when that table is full.
TAVIK_API int SetLogMask(int module, uint32_t mask);

// Forgets every module's own mask and sets the default to `mask`.
TAVIK_API void ResetLogMasks(uint32_t mask);

// The masks once more, direct-mapped for GetLogMaskInline: the slot of a
// module number m >= 0 is m & (TAVIK_LOG_MASK_SLOTS - 1), and holds
// (owner << 32) | mask. The owner is the one module with a mask of its own
// that maps there, or TAVIK_LOG_MASK_NO_OWNER when none does (mask: the
// default), or TAVIK_LOG_MASK_SHARED when several do. Written only by the
// setters above, each slot whole; read it only with atomic loads.
#define TAVIK_LOG_MASK_SLOTS 64
#define TAVIK_LOG_MASK_NO_OWNER (-2)
#define TAVIK_LOG_MASK_SHARED (-3)
TAVIK_API extern uint64_t Tavik_LogMaskSlots[TAVIK_LOG_MASK_SLOTS];

// GetLogMask(module), without a call for a module whose slot settles it:
// one load and two comparisons, folded further for a constant module.
static inline uint32_t GetLogMaskInline(int module) {
    if (module >= 0) {
        const uint64_t slot = __atomic_load_n(
            &Tavik_LogMaskSlots[(unsigned)module & (TAVIK_LOG_MASK_SLOTS - 1)], __ATOMIC_RELAXED);
        const uint32_t owner = (uint32_t)(slot >> 32);
        if (owner == (uint32_t)module || owner == (uint32_t)TAVIK_LOG_MASK_NO_OWNER) {
            return (uint32_t)slot;
        }
    }
    return GetLogMask(module);
}

TAVIK_EXTERN_C_END

#endif
