#ifndef STREAMUTILS_STREAMQUEUE_H
#define STREAMUTILS_STREAMQUEUE_H

#include "StreamUtilsExport.h"

#endif
