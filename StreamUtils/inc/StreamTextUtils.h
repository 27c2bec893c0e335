#ifndef STREAMUTILS_STREAMTEXTUTILS_H
#define STREAMUTILS_STREAMTEXTUTILS_H

#include "StreamUtilsExport.h"

#endif
