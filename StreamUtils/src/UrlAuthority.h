#ifndef STREAMUTILS_URLAUTHORITY_H
#define STREAMUTILS_URLAUTHORITY_H

// The one reading of a URL's authority, shared by the URL holder and the
// cookie store: where the authority begins differs between them (after the
// first "//", after the scheme prefix), but from there it runs to the first
// "/", "?" or "#" (RFC 3986 section 3.2), and the host follows its last "@",
// so "http://a:1@b/x" names host b for both. Internal; takes no lock.
#include <stddef.h>

namespace urlauthority {

struct Authority {
    const char* host;  // after the last "@", else the start
    const char* end;   // the "/", "?" or "#" that ends it, or where the text ends
};

// Reads at most `limit` bytes from `start` and never past a NUL.
inline Authority Locate(const char* start, size_t limit) {
    Authority found{start, start};
    size_t i = 0;
    for (; i < limit; ++i) {
        const char c = start[i];
        if (c == '\0' || c == '/' || c == '?' || c == '#') {
            break;
        }
        if (c == '@') {
            found.host = start + i + 1;
        }
    }
    found.end = start + i;
    return found;
}

}  // namespace urlauthority

#endif
