#ifndef STREAMUTILS_PUBLICSUFFIX_H
#define STREAMUTILS_PUBLICSUFFIX_H

#include <stddef.h>

// The cookie store's public-suffix check of a Domain attribute.
//
// True when `domain` (NUL-terminated, any letter case, one leading dot and
// one trailing root dot ignored) is a public suffix such as "co.uk" or
// "blogspot.com", by the rules of both sections of the public suffix list,
// wildcards and exceptions included. Single-label names that no rule
// mentions (localhost, internal names) are not taken as suffixes; a name
// longer than DNS allows counts as one, since no host can have it. The answer
// comes from libpsl's built-in list where the library is built with libpsl,
// else from the copy of the list compiled into the library. Takes no lock and
// may be called from any thread.
bool IsPublicSuffix(const char* domain);

namespace publicsuffix {

// The longest name DNS allows.
const size_t kMaxDomainName = 253;

// The compiled-in list's answer for `name`: `length` bytes in any ASCII
// letter case, no leading or root dot. Reads only those bytes.
bool IsListedSuffix(const char* name, size_t length);

}  // namespace publicsuffix

#endif
