#ifndef STREAMUTILS_PUBLICSUFFIX_H
#define STREAMUTILS_PUBLICSUFFIX_H

// The cookie store's public-suffix check of a Domain attribute.
//
// True when `domain` (NUL-terminated, any letter case, one trailing root dot
// allowed) is a public suffix such as "co.uk" or "blogspot.com". Single-label
// names the list does not know (localhost, internal names) are not taken as
// suffixes; a name longer than DNS allows counts as one, since no host can
// have it. Built without the list, nothing is a suffix. Takes no lock and may
// be called from any thread.
bool IsPublicSuffix(const char* domain);

#endif
