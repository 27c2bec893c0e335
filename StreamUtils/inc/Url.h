#ifndef STREAMUTILS_URL_H
#define STREAMUTILS_URL_H

#include "StreamUtilsExport.h"

#endif
