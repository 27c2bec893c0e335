#include "SessionTypes.h"

#ifndef STREAMUTILS_VERSION
#define STREAMUTILS_VERSION "unknown"
#endif

std::string DefaultUserAgent() {
    return std::string("stream-session/") + kToolVersion + " StreamUtils/" + STREAMUTILS_VERSION;
}
