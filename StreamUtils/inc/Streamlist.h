#ifndef STREAMUTILS_STREAMLIST_H
#define STREAMUTILS_STREAMLIST_H

#include "StreamUtilsExport.h"

#endif
