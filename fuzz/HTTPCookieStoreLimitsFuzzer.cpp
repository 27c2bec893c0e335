// The cookie store's fuzz model, every input starting from a store filled to
// its limits, so that each intake may evict.
#define COOKIE_STORE_FUZZ_AT_LIMITS 1
#include "HTTPCookieStoreFuzzer.cpp"
