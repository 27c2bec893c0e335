// The cookie URL grammar, read once: LocateUrl finds the spans and every
// user cuts or copies at them. The exported splitter (in HTTPCookieStore.cpp,
// with its messages) cuts a copy; header assembly and intake match against
// the request URL in place, so a header costs no allocation. Only a port
// that is not plain digits sends a URL through the exported negotiation,
// which alone reports and refuses odd ports.
#include <string.h>

#include "HTTPCookieStore.h"
#include "HTTPCookieStoreParts.h"
#include "StreamBytes.h"
#include "Tavik_StdText.h"

namespace cookiestore {

namespace {

const char kHttpPrefix[] = "http://";
const char kHttpsPrefix[] = "https://";
const size_t kHttpPrefixLen = sizeof(kHttpPrefix) - 1;
const size_t kHttpsPrefixLen = sizeof(kHttpsPrefix) - 1;
// The most digits a port can have.
const size_t kMostPortDigits = 5;

// A port of 1 to kMostPortDigits plain digits, 1 to 65535, filling its
// text: FillPortNumber reads it without a message and to the same number.
bool IsPlainPort(const char* text, size_t length) {
    if (length == 0 || length > kMostPortDigits) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!streambytes::IsDigit(c)) {
            return false;
        }
        value = value * 10u + (c - '0');
    }
    return value != 0 && value <= kPortMask;
}

// The two-call negotiation with the exported splitter, as a client makes
// it: for its messages and its refusals only.
SplitStatus SplitWithMessages(const char* url) {
    const size_t urlLen = strlen(url);
    size_t hostSize = 0;
    size_t pathSize = 0;
    unsigned short port = 0;
    if (!HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, nullptr, 0, hostSize, port, nullptr,
                                                   0, pathSize)) {
        return kSplitRefused;
    }
    HeapText hostBuffer;
    HeapText pathBuffer;
    if (!hostBuffer.Allocate(hostSize) || !pathBuffer.Allocate(pathSize)) {
        return kSplitNoMemory;
    }
    size_t hostNeeded = 0;
    size_t pathNeeded = 0;
    if (!HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, hostBuffer.Get(), hostSize,
                                                   hostNeeded, port, pathBuffer.Get(), pathSize,
                                                   pathNeeded)) {
        return kSplitFailed;
    }
    return kSplitOk;
}

}  // namespace

size_t SchemePrefixLength(const char* url) {
    if (std_strnicmp(url, kHttpPrefix, kHttpPrefixLen) == 0) {
        return kHttpPrefixLen;
    }
    if (std_strnicmp(url, kHttpsPrefix, kHttpsPrefixLen) == 0) {
        return kHttpsPrefixLen;
    }
    return 0;
}

UrlSpans LocateUrl(const char* url) {
    UrlSpans s;
    s.schemeLen = SchemePrefixLength(url);
    const char* hostStart = url + s.schemeLen;
    s.firstSlash = std_strchr(hostStart, '/');
    s.authorityEnd = hostStart + strcspn(hostStart, "/?#");
    if (*s.authorityEnd == '/') {
        s.requestPath = s.authorityEnd;
        s.requestPathLen = strcspn(s.authorityEnd, "?#");
    }
    const size_t authorityLen = static_cast<size_t>(s.authorityEnd - hostStart);
    const void* at = std_memrchr(hostStart, '@', authorityLen);
    s.host = at != nullptr ? static_cast<const char*>(at) + 1 : hostStart;
    const size_t rest = static_cast<size_t>(s.authorityEnd - s.host);
    const char* hostEnd = s.authorityEnd;
    const char* close = rest != 0 && s.host[0] == '['
                            ? static_cast<const char*>(std_memchr(s.host, ']', rest))
                            : nullptr;
    if (close != nullptr) {
        hostEnd = close + 1;
        if (hostEnd < s.authorityEnd && *hostEnd == ':') {
            s.portText = hostEnd + 1;
        }
    } else {
        const char* colon = static_cast<const char*>(std_memchr(s.host, ':', rest));
        if (colon != nullptr) {
            hostEnd = colon;
            s.portText = colon + 1;
        }
    }
    s.hostLen = static_cast<size_t>(hostEnd - s.host);
    return s;
}

SplitStatus SplitUrl::Split(const char* url) {
    const UrlSpans spans = LocateUrl(url);
    if (spans.portText != nullptr &&
        !IsPlainPort(spans.portText, static_cast<size_t>(spans.authorityEnd - spans.portText))) {
        const SplitStatus status = SplitWithMessages(url);
        if (status != kSplitOk) {
            return status;
        }
    }
    hasScheme = spans.schemeLen != 0;
    isHttps = spans.schemeLen == kHttpsPrefixLen;
    host = spans.host;
    hostLen = spans.hostLen;
    path = spans.requestPath;
    pathLen = spans.requestPathLen;
    return kSplitOk;
}

}  // namespace cookiestore
