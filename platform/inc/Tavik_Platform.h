#ifndef TAVIK_PLATFORM_H
#define TAVIK_PLATFORM_H

#include "Tavik_CriticalSection.h"
#include "Tavik_LogMask.h"
#include "Tavik_Memory.h"
#include "Tavik_Signal.h"
#include "Tavik_StdText.h"
#include "Tavik_Time.h"

#endif
