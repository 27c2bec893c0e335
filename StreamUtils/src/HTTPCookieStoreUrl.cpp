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
#include "UrlAuthority.h"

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
    return streambytes::ReadPlainDigits(text, length, &value) == length && value != 0 &&
           value <= kPortMask;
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

// Where a host without brackets ends: at its first ":", whose port text
// then follows, else at the end of the authority.
const char* FirstColon(const char* host, const char* end, const char*& portText) {
    for (const char* p = host; p < end; ++p) {
        if (*p == ':') {
            portText = p + 1;
            return p;
        }
    }
    return end;
}

}  // namespace

size_t SchemePrefixLength(const char* url) {
    if (streambytes::EqualsNoCase(url, kHttpPrefix, kHttpPrefixLen)) {
        return kHttpPrefixLen;
    }
    if (streambytes::EqualsNoCase(url, kHttpsPrefix, kHttpsPrefixLen)) {
        return kHttpsPrefixLen;
    }
    return 0;
}

UrlSpans LocateUrl(const char* url) {
    UrlSpans s;
    s.schemeLen = SchemePrefixLength(url);
    const urlauthority::Authority authority =
        urlauthority::Locate(url + s.schemeLen, static_cast<size_t>(-1));
    s.authorityEnd = authority.end;
    s.host = authority.host;
    const char ender = *s.authorityEnd;
    if (ender == '/') {
        s.firstSlash = s.authorityEnd;
        s.requestPath = s.authorityEnd;
        const char* p = s.authorityEnd;
        while (*p != '\0' && *p != '?' && *p != '#') {
            ++p;
        }
        s.requestPathLen = static_cast<size_t>(p - s.authorityEnd);
    } else if (ender != '\0') {
        s.firstSlash = std_strchr(s.authorityEnd, '/');
    }
    const char* hostEnd = s.authorityEnd;
    if (s.host < s.authorityEnd && s.host[0] == '[') {
        const char* close = s.host;
        while (close < s.authorityEnd && *close != ']') {
            ++close;
        }
        if (close < s.authorityEnd) {
            hostEnd = close + 1;
            if (hostEnd < s.authorityEnd && *hostEnd == ':') {
                s.portText = hostEnd + 1;
            }
        } else {
            hostEnd = FirstColon(s.host, s.authorityEnd, s.portText);
        }
    } else {
        hostEnd = FirstColon(s.host, s.authorityEnd, s.portText);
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
