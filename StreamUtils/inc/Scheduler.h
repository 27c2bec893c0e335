#ifndef STREAMUTILS_SCHEDULER_H
#define STREAMUTILS_SCHEDULER_H

#include "StreamUtilsExport.h"

#endif
