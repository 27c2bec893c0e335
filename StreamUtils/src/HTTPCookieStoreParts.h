#ifndef STREAMUTILS_HTTPCOOKIESTOREPARTS_H
#define STREAMUTILS_HTTPCOOKIESTOREPARTS_H

// The cookie store's two readers, shared by its sources: the one reading of
// the cookie URL grammar (HTTPCookieStoreUrl.cpp) and of the cookie date
// (HTTPCookieStoreDates.cpp). Nothing here logs on its own, so every message
// of the store carries HTTPCookieStore.cpp in its tag. Internal to the
// library; no lock is taken.
#include <stddef.h>
#include <stdint.h>

#include "Tavik_Memory.h"

namespace cookiestore {

// Heap text owned for the length of one operation.
class HeapText {
  public:
    HeapText() = default;
    ~HeapText() {
        if (m_pText != nullptr) {
            Tavik_free(m_pText, __FILE__, __LINE__);
        }
    }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;

    bool Allocate(size_t size) {
        m_pText = static_cast<char*>(Tavik_malloc(size, __FILE__, __LINE__));
        return m_pText != nullptr;
    }
    char* Get() const { return m_pText; }

  private:
    char* m_pText = nullptr;
};

// A port is kept to its low 16 bits: the exported splitter reads port text
// modulo this mask + 1, and the in-place split takes plain digits up to it.
const uint32_t kPortMask = 0xFFFFu;

// Length of the scheme prefix `url` begins with: 7 for "http://", 8 for
// "https://" (any letter case), 0 for none.
size_t SchemePrefixLength(const char* url);

// Where the parts of a NUL-terminated URL lie in its text. The authority
// follows the scheme prefix and ends at the first "/", "?", "#" or the NUL;
// the host follows its last "@" and ends at a ":" (after a bracketed IPv6
// literal's "]", brackets kept). The exported splitter cuts and copies at
// these spans; the store matches against them in place.
struct UrlSpans {
    size_t schemeLen = 0;
    const char* host = nullptr;
    size_t hostLen = 0;
    const char* portText = nullptr;      // after the host's ":", null without one
    const char* authorityEnd = nullptr;  // ends the port text too
    const char* firstSlash = nullptr;    // the exported path: the first "/" on, or null
    const char* requestPath = "/";       // the path cookies match: from the authority's
    size_t requestPathLen = 1;           // "/" up to "?" or "#", else "/"
};

UrlSpans LocateUrl(const char* url);

enum SplitStatus { kSplitOk, kSplitRefused, kSplitNoMemory, kSplitFailed };

// A request URL's host and request path as spans of the URL's own text,
// which must outlive it. A URL whose port text is not 1 to 65535 in plain
// digits is first put through the exported two-call negotiation, for its
// messages and its refusal of a port that is 0 in 16 bits.
struct SplitUrl {
    const char* host = nullptr;
    size_t hostLen = 0;
    const char* path = nullptr;
    size_t pathLen = 0;
    bool hasScheme = false;
    bool isHttps = false;

    SplitStatus Split(const char* url);
};

// A cookie date in one of its three layouts as UTC milliseconds; false when
// the text is no such date, so that the epoch stays a date. Cuts `text` in
// place.
bool ReadCookieDate(char* text, double& time);

}  // namespace cookiestore

#endif
