#include "StreamSourceClock.h"
