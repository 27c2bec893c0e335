#ifndef STREAMUTILS_HTTPCOOKIESTORE_H
#define STREAMUTILS_HTTPCOOKIESTORE_H

#include "StreamUtilsExport.h"

#endif
