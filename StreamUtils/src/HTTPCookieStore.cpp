// The cookie jar keeps one list in the order the Cookie header lists its
// cookies (longer paths first, then earlier creation), so that assembly is
// one walk with nothing to sort; every public locked
// operation holds the store's critical section from start to end, clock call
// included, so intake, header assembly and clock changes never interleave.
// This source holds its three concerns in order: intake, the exported URL
// splitter, header assembly. The cookie date and the URL grammar are read in
// HTTPCookieStoreDates.cpp and HTTPCookieStoreUrl.cpp, which never log, so
// every line of the store is tagged with this file.
//
// A cookie is one heap block: the links of the store's indexes, the record,
// whose last member is where the name begins, then the Set-Cookie text, the
// value, the domain and the path.
// The strings are reached from the block's start and the name's offset so
// that nothing indexes the declared one-byte array past its end.
//
// Beside the list the store keeps indexes (HTTPCookieStoreIndex.h): an
// intake finds the cookie it supersedes and counts its domain against the
// limit, keeping the least recently used (ties to the one stored first) as
// the one to evict, among its domain's cookies only, and the new cookie's
// place in O(log n); a full store's least recently used cookie is the first
// of the use order, which a header's cookies move to its end. A header
// merges the chains of the host's domains. The whole list is walked only
// when a cookie may have expired and for a Secure cookie an insecure intake
// might shadow.
//
// A Domain that is a public suffix may name only the request host, and then
// binds the cookie to that host alone; otherwise every site under the
// suffix would get it.
//
// Cookie values are credentials and request queries often carry signed
// tokens: no log line ever shows a value, and logged paths stop before "?"
// and "#".
#include "HTTPCookieStore.h"

#include <stddef.h>
#include <string.h>

#include <limits>
#include <new>

#include "HTTPCookieStoreIndex.h"
#include "HTTPCookieStoreParts.h"
#include "PublicSuffix.h"
#include "StreamBytes.h"
#include "StreamLog.h"
#include "StreamSourceClock.h"
#include "StreamTextUtils.h"
#include "Tavik_Memory.h"
#include "Tavik_StdText.h"

namespace {

using cookiestore::HeapText;
using cookiestore::StoreIndex;
using Cookie = HTTPCookieMgr::HTTPCookie;

// Stands in for a cookie value in every log line.
const char kHiddenValue[] = "(hidden)";

const char* CookieName(const Cookie* cookie) {
    return reinterpret_cast<const char*>(cookie) + offsetof(Cookie, name);
}

// A length as the precision of "%.*s".
int LogLength(size_t length) {
    const size_t maxInt = 0x7FFFFFFF;
    return static_cast<int>(length < maxInt ? length : maxInt);
}

// How many characters of a path may go into a log line: up to its query
// or fragment.
int LoggablePathLength(const char* path, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '?' || path[i] == '#') {
            return LogLength(i);
        }
    }
    return LogLength(length);
}

// A stored domain's length: it ends where the path begins.
size_t DomainLength(const Cookie& cookie) {
    return static_cast<size_t>(cookie.pPath - cookie.pDomain) - 1;
}

bool IsExpired(const Cookie& cookie, double now) {
    return (cookie.flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 && cookie.expiryTime < now;
}

void DeleteExpired(HTTPCookieMgr& store, Cookie* cookie) {
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
               "CookieStore: Delete Expired Cookie %s, Value %s", CookieName(cookie), kHiddenValue);
    StoreIndex::Remove(store, cookie);
}

// Removes every expired cookie, in list order, when one may have expired,
// and calls `onLive` once, at the first cookie that stays (so that what it
// logs falls where a walk of the list would put it).
template <typename OnLive>
void SweepExpired(HTTPCookieMgr& store, double now, OnLive onLive) {
    Cookie** link = StoreIndex::Head(store);
    if (!StoreIndex::MayHoldExpired(store, now)) {
        if (*link != nullptr) {
            onLive();
        }
        return;
    }
    bool live = false;
    double earliest = std::numeric_limits<double>::infinity();
    while (*link != nullptr) {
        Cookie* cookie = *link;
        if (IsExpired(*cookie, now)) {
            DeleteExpired(store, cookie);
            continue;
        }
        if ((cookie->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 &&
            cookie->expiryTime < earliest) {
            earliest = cookie->expiryTime;
        }
        if (!live) {
            live = true;
            onLive();
        }
        link = &cookie->pNext;
    }
    StoreIndex::SetEarliestExpiry(store, earliest);
}

bool EqualsIgnoringCase(const char* a, size_t aLen, const char* b, size_t bLen) {
    return aLen == bLen && streambytes::EqualsNoCase(a, b, aLen);
}

// `name` is `domain` or one of its subdomains: it ends in "." + domain.
bool DomainOrSubdomain(const char* name, size_t nameLen, const char* domain, size_t domainLen) {
    if (domainLen >= nameLen) {
        return EqualsIgnoringCase(name, nameLen, domain, domainLen);
    }
    const size_t cut = nameLen - domainLen;
    return name[cut - 1] == '.' && streambytes::EqualsNoCase(name + cut, domain, domainLen);
}

// RFC 6265 section 5.1.4, the path rule of header assembly and of the
// Secure overlap test: the paths are equal, or the cookie's path is a prefix
// of the request path that ends in "/" or is followed there by "/". So
// /a goes to /a/b but not to /ab.
bool PathMatches(const char* path, size_t pathLen, const char* cookiePath, size_t cookieLen) {
    if (cookieLen > pathLen || memcmp(path, cookiePath, cookieLen) != 0) {
        return false;
    }
    return cookieLen == pathLen || (cookieLen != 0 && cookiePath[cookieLen - 1] == '/') ||
           path[cookieLen] == '/';
}

// One NUL per string stored behind the record: name, text, value, domain, path.
const size_t kCookieTerminators = 5;
const double kMsecPerSecond = 1000.0;

// Why an intake took in no cookie, finer than the public decision where the
// log lines tell more (two allocation lines, a split with or without a line
// of the store's own). LogRefusal holds every reason's lines.
enum class Refusal {
    kNone,
    kUrlRefused,  // the splitter's own message only
    kControlCharacters,
    kTextTooLarge,
    kNoNameValuePair,
    kNoClockForMaxAge,
    kTooLarge,
    kNoMemoryForUrl,
    kUrlParse,
    kDomainMismatch,
    kPublicSuffix,
    kSecureOverHttp,
    kShadowsSecure,
    kNoClockForRecord,
    kNoMemoryForRecord,
};

HTTPCookieMgr::CookieDecision DecisionFor(Refusal reason) {
    switch (reason) {
        case Refusal::kNone:
            return HTTPCookieMgr::COOKIE_STORED;
        case Refusal::kUrlRefused:
        case Refusal::kUrlParse:
            return HTTPCookieMgr::COOKIE_REFUSED_URL;
        case Refusal::kControlCharacters:
            return HTTPCookieMgr::COOKIE_REFUSED_CONTROL_CHARACTERS;
        case Refusal::kTextTooLarge:
            return HTTPCookieMgr::COOKIE_REFUSED_TEXT_SIZE;
        case Refusal::kNoNameValuePair:
            return HTTPCookieMgr::COOKIE_REFUSED_PARSE;
        case Refusal::kNoClockForMaxAge:
        case Refusal::kNoClockForRecord:
            return HTTPCookieMgr::COOKIE_REFUSED_NO_TIME_SOURCE;
        case Refusal::kTooLarge:
            return HTTPCookieMgr::COOKIE_REFUSED_SIZE_LIMIT;
        case Refusal::kDomainMismatch:
            return HTTPCookieMgr::COOKIE_REFUSED_DOMAIN;
        case Refusal::kPublicSuffix:
            return HTTPCookieMgr::COOKIE_REFUSED_PUBLIC_SUFFIX;
        case Refusal::kSecureOverHttp:
            return HTTPCookieMgr::COOKIE_REFUSED_SECURE_OVER_HTTP;
        case Refusal::kShadowsSecure:
            return HTTPCookieMgr::COOKIE_REFUSED_SECURE_OVERLAP;
        case Refusal::kNoMemoryForUrl:
        case Refusal::kNoMemoryForRecord:
            return HTTPCookieMgr::COOKIE_REFUSED_ALLOCATION;
    }
    return HTTPCookieMgr::COOKIE_REFUSED_ARGUMENTS;
}

// What a refusal's lines show besides the name: the request's path or
// host and the cookie's path or domain.
struct RefusalDetail {
    const char* name = "";
    const char* request = "";
    size_t requestLen = 0;
    const char* cookie = "";
    size_t cookieLen = 0;
};

// The store's log lines. Their texts, misspellings included, are an
// interface that log readers match on: their spelling is fixed and never
// corrected here. Programs that want the reasons read CookieDecision.
void LogRefusal(Refusal reason, const RefusalDetail& d) {
    switch (reason) {
        case Refusal::kNone:
        case Refusal::kUrlRefused:
            return;
        case Refusal::kControlCharacters:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie with control characters");
            return;
        case Refusal::kTextTooLarge:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie for Text Size Limit");
            return;
        case Refusal::kNoNameValuePair:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie without Name Value pair");
            return;
        case Refusal::kNoClockForMaxAge:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                       "HTTPCookieMgr::StoreCookie m_pSourceClock is NULL");
            return;
        case Refusal::kTooLarge:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Size Limit", d.name);
            return;
        case Refusal::kNoMemoryForUrl:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for allocation faliure", d.name);
            return;
        case Refusal::kUrlParse:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for URL Parse", d.name);
            return;
        case Refusal::kDomainMismatch:
        case Refusal::kPublicSuffix:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Domain Mismatch", d.name);
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "url domain %.*s, cookie domain %.*s", LogLength(d.requestLen), d.request,
                       LogLength(d.cookieLen), d.cookie);
            return;
        case Refusal::kSecureOverHttp:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Secure over http", d.name);
            return;
        case Refusal::kShadowsSecure:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Secure Cookie Overlap", d.name);
            return;
        case Refusal::kNoClockForRecord:
        case Refusal::kNoMemoryForRecord:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for allocation faliure, path %.*s", d.name,
                       LoggablePathLength(d.cookie, d.cookieLen), d.cookie);
            return;
    }
}

// Where one attribute lies in the Set-Cookie text: from the byte after the
// ";" before it up to the ";" after it or the end. `end` 0 marks none.
struct Segment {
    size_t begin = 0;
    size_t end = 0;
};

// Max-Age saturates here, in seconds either way, so no value wraps.
const int64_t kMostMaxAgeSeconds = 0x7FFFFFFF;

// The attributes of one Set-Cookie text that count: the last of each valued
// one (RFC 6265 section 5.3), an attribute whose value is over the limit or
// that does not convert counting as absent. Domain and Path point into the
// working copy.
struct CookieAttributes {
    char* pDomain = nullptr;
    char* pPath = nullptr;
    bool hasMaxAge = false;
    int64_t maxAgeSeconds = 0;
    bool hasExpires = false;
    double expiresTime = 0.0;
    uint32_t flags = 0;
    // The segments a record keeps, in the order of kKept.
    Segment kept[6];
};

enum KeptAttribute {
    kKeptDomain,
    kKeptPath,
    kKeptMaxAge,
    kKeptExpires,
    kKeptSecure,
    kKeptHttpOnly
};

template <size_t N>
bool NameBegins(const char* name, const char (&keyword)[N]) {
    return streambytes::EqualsNoCase(name, keyword, N - 1);
}

// A Max-Age that parseuint32 takes whole in base 0, as signed seconds
// saturated at +-(2^31 - 1). False for any other text.
bool ReadMaxAge(const char* text, int64_t& seconds) {
    unsigned int low = 0;
    if (!parseuint32(text, 0, &low)) {
        return false;
    }
    seconds = streambytes::ScanBase0Saturating(text, kMostMaxAgeSeconds);
    return true;
}

// Takes one attribute; false when it does not count.
bool TakeAttribute(const HTTPCookieMgr::NVPair& attr, CookieAttributes& attrs, Segment segment) {
    if (strlen(attr.pValue) > HTTPCookieMgr::MAX_COOKIE_ATTRIBUTE_VALUE_BYTES) {
        return false;
    }
    if (NameBegins(attr.pName, "Domain")) {
        attrs.pDomain = attr.pValue;
        attrs.kept[kKeptDomain] = segment;
    } else if (NameBegins(attr.pName, "Path")) {
        attrs.pPath = attr.pValue;
        attrs.kept[kKeptPath] = segment;
    } else if (NameBegins(attr.pName, "Max-Age")) {
        if (!ReadMaxAge(attr.pValue, attrs.maxAgeSeconds)) {
            return false;
        }
        attrs.hasMaxAge = true;
        attrs.kept[kKeptMaxAge] = segment;
    } else if (NameBegins(attr.pName, "Expires")) {
        double time = 0.0;
        if (!cookiestore::ReadCookieDate(attr.pValue, time)) {
            return false;
        }
        attrs.hasExpires = true;
        attrs.expiresTime = time;
        attrs.kept[kKeptExpires] = segment;
    } else if (NameBegins(attr.pName, "Secure")) {
        attrs.flags |= HTTPCookieMgr::COOKIE_SECURE;
        attrs.kept[kKeptSecure] = segment;
    } else if (NameBegins(attr.pName, "HttpOnly")) {
        attrs.flags |= HTTPCookieMgr::COOKIE_HTTP_ONLY;
        attrs.kept[kKeptHttpOnly] = segment;
    } else {
        return false;
    }
    return true;
}

// Reads the attributes after the name/value pair; `copy` is the working
// copy whose cutting `cursor` goes on with, and `text` the Set-Cookie text it
// was copied from, which still shows where each ";" was. True when every
// attribute was kept.
bool ReadAttributes(char* copy, char** ppCursor, const char* text, CookieAttributes& attrs) {
    bool all = true;
    HTTPCookieMgr::NVPair attr;
    for (;;) {
        const size_t begin = static_cast<size_t>(*ppCursor - copy);
        if (HTTPCookieMgr::ParseNVPairs(ppCursor, ";", '=', &attr, 1) != 1) {
            return all && text[begin] == '\0';
        }
        Segment segment{begin, static_cast<size_t>(*ppCursor - copy)};
        if (segment.end > begin && text[segment.end - 1] == ';') {
            --segment.end;
        }
        all = TakeAttribute(attr, attrs, segment) && all;
    }
}

// The cookie's expiry: Max-Age (seconds from now) before Expires. A Max-Age
// of 0 or less, or an Expires at or before now (the epoch included), makes
// the Set-Cookie a deletion.
struct Expiry {
    double time = 0.0;
    bool persistent = false;
    bool deletion = false;
};

// False when a valid Max-Age finds no clock.
bool ComputeExpiry(StreamSourceUTCClock* clock, const CookieAttributes& attrs, Expiry& expiry) {
    if (attrs.hasMaxAge) {
        if (clock == nullptr) {
            return false;
        }
        expiry.time =
            clock->GetUTCTimeInMsec() + static_cast<double>(attrs.maxAgeSeconds) * kMsecPerSecond;
        expiry.persistent = true;
        expiry.deletion = attrs.maxAgeSeconds <= 0;
    } else if (attrs.hasExpires) {
        expiry.time = attrs.expiresTime;
        expiry.persistent = true;
        expiry.deletion = clock != nullptr && expiry.time <= clock->GetUTCTimeInMsec();
    }
    return true;
}

// A request URL's host and request path copied into buffers of their own,
// NUL-terminated, for the intake's tests and records.
struct CopiedUrl {
    HeapText host;
    HeapText path;
    bool isHttps = false;

    cookiestore::SplitStatus Split(const char* url) {
        cookiestore::SplitUrl spans;
        const cookiestore::SplitStatus status = spans.Split(url);
        if (status != cookiestore::kSplitOk) {
            return status;
        }
        if (!host.Allocate(spans.hostLen + 1) || !path.Allocate(spans.pathLen + 1)) {
            return cookiestore::kSplitNoMemory;
        }
        PlaceAt(host.Get(), spans.host, spans.hostLen);
        PlaceAt(path.Get(), spans.path, spans.pathLen);
        isHttps = spans.isHttps;
        return cookiestore::kSplitOk;
    }

    static void PlaceAt(char* buffer, const char* text, size_t length) {
        memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
};

// Where an accepted cookie belongs; domain and path point into the
// working copy or into the copied URL.
struct CookieScope {
    CopiedUrl url;
    const char* pDomain = "";
    size_t domainLen = 0;
    const char* pPath = "";
    size_t pathLen = 0;
};

// A Path attribute beginning with "/" is the cookie's path, whatever the
// request path (RFC 6265 section 5.2.4: a site may set cookies for its other
// paths). Any other, or none, gives the request path up to its last "/",
// unless that is its first character.
void ChoosePath(const char* attrPath, CookieScope& scope) {
    if (attrPath != nullptr && attrPath[0] == '/') {
        scope.pPath = attrPath;
        scope.pathLen = strlen(attrPath);
        return;
    }
    const char* requestPath = scope.url.path.Get();
    const size_t length = strlen(requestPath);
    const void* lastSlash = std_memrchr(requestPath, '/', length);
    size_t keep = length;
    if (lastSlash != nullptr && lastSlash != requestPath) {
        keep = static_cast<size_t>(static_cast<const char*>(lastSlash) - requestPath) + 1;
    }
    scope.pPath = requestPath;
    scope.pathLen = keep;
}
// An IPv4 dotted form (digits and dots only) or a bracketed IPv6 literal.
bool IsIpLiteral(const char* host) {
    const size_t len = strlen(host);
    if (len >= 2 && host[0] == '[' && host[len - 1] == ']') {
        return true;
    }
    bool digit = false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (!streambytes::IsDigit(c) && c != '.') {
            return false;
        }
        digit = digit || streambytes::IsDigit(c);
    }
    return digit;
}

bool BeginsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The Domain attribute against request host: the host itself, or the host
// at most one label longer than the domain; never another name than the
// host itself for an IP literal.
bool DomainAttributeAccepted(const char* domain, const char* host) {
    if (std_strchr(domain, '.') == nullptr && !BeginsWith(domain, "local")) {
        return false;
    }
    const size_t d = strlen(domain);
    const size_t h = strlen(host);
    if (h < d) {
        return false;
    }
    if (h == d || IsIpLiteral(host)) {
        return std_stricmp(host, domain) == 0;
    }
    const size_t prefix = h - d - 1;
    return host[prefix] == '.' && std_stricmp(host + prefix + 1, domain) == 0 &&
           std_memchr(host, '.', prefix) == nullptr;
}

void TakeHostAsDomain(const char* host, CookieScope& scope, uint32_t& flags) {
    scope.pDomain = host;
    scope.domainLen = strlen(host);
    flags |= HTTPCookieMgr::COOKIE_HOST_ONLY;
}

Refusal ChooseDomain(const char* attrDomain, CookieScope& scope, uint32_t& flags,
                     RefusalDetail& detail) {
    const char* host = scope.url.host.Get();
    if (attrDomain == nullptr) {
        TakeHostAsDomain(host, scope, flags);
        return Refusal::kNone;
    }
    const char* domain = attrDomain[0] == '.' ? attrDomain + 1 : attrDomain;
    const bool publicSuffix = IsPublicSuffix(domain);
    // A suffix may still name the request host itself, but only where the
    // one-dot rule lets it name a host at all (Domain=com from host com not).
    if (publicSuffix && std_stricmp(domain, host) == 0 && DomainAttributeAccepted(domain, host)) {
        TakeHostAsDomain(host, scope, flags);
        return Refusal::kNone;
    }
    if (publicSuffix || !DomainAttributeAccepted(domain, host)) {
        detail.request = host;
        detail.requestLen = strlen(host);
        detail.cookie = domain;
        detail.cookieLen = strlen(domain);
        return publicSuffix ? Refusal::kPublicSuffix : Refusal::kDomainMismatch;
    }
    scope.pDomain = domain;
    scope.domainLen = strlen(domain);
    return Refusal::kNone;
}

// Splits the request URL and places the cookie by path, then domain.
Refusal ResolveScope(const char* url, const CookieAttributes& attrs, CookieScope& scope,
                     uint32_t& flags, RefusalDetail& detail) {
    switch (scope.url.Split(url)) {
        case cookiestore::kSplitOk:
            break;
        case cookiestore::kSplitRefused:
            return Refusal::kUrlRefused;
        case cookiestore::kSplitNoMemory:
            return Refusal::kNoMemoryForUrl;
        case cookiestore::kSplitFailed:
            return Refusal::kUrlParse;
    }
    ChoosePath(attrs.pPath, scope);
    return ChooseDomain(attrs.pDomain, scope, flags, detail);
}

// A cookie given without "=" and without blanks around its text is a value
// without a name.
void SwapIfNameless(HTTPCookieMgr::NVPair& pair) {
    if (pair.pValue == pair.pName + strlen(pair.pName)) {
        char* text = pair.pName;
        pair.pName = pair.pValue;
        pair.pValue = text;
    }
}

// A byte that case folding might map to or from another.
bool MayHaveCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// False when `cookie` cannot be superseded by `name` in a domain of
// `domainLen`, judged without a scan: a stored cookie's strings lie one after
// the other, each ending where the next begins, so the lengths of its name
// and domain are pointer differences, and names that match ignoring case
// have the same length and, in their last byte, no difference but case.
bool MaySupersede(const Cookie& cookie, const char* name, size_t nameLen, size_t domainLen) {
    const char* stored = CookieName(&cookie);
    if (static_cast<size_t>(cookie.pCookieText - stored) != nameLen + 1 ||
        static_cast<size_t>(cookie.pPath - cookie.pDomain) != domainLen + 1) {
        return false;
    }
    if (nameLen == 0) {
        return true;
    }
    const unsigned char mine = static_cast<unsigned char>(name[nameLen - 1]);
    const unsigned char theirs = static_cast<unsigned char>(stored[nameLen - 1]);
    return mine == theirs || MayHaveCase(mine) || MayHaveCase(theirs);
}

// A Secure cookie that an insecure intake of `name` in `scope` would
// replace or shadow: the same name, domains that domain-match one way or
// the other, and a new path that path-matches the stored one.
bool WouldShadow(const Cookie& cookie, const char* name, const CookieScope& scope) {
    if ((cookie.flags & HTTPCookieMgr::COOKIE_SECURE) == 0 ||
        std_stricmp(CookieName(&cookie), name) != 0) {
        return false;
    }
    const size_t d = strlen(cookie.pDomain);
    const bool domainsMeet = DomainOrSubdomain(scope.pDomain, scope.domainLen, cookie.pDomain, d) ||
                             DomainOrSubdomain(cookie.pDomain, d, scope.pDomain, scope.domainLen);
    return domainsMeet &&
           PathMatches(scope.pPath, scope.pathLen, cookie.pPath, strlen(cookie.pPath));
}

// What one intake learns of the store: the cookie the new one supersedes,
// whether it would shadow a Secure cookie, and, the superseded cookie left
// out, the count and least recently used cookie of the new cookie's
// domain. Expired cookies are removed first. Only the new cookie's domain
// is walked, and the whole list only for a Secure cookie that an insecure
// intake might shadow; a full store's least recently used cookie is the
// first of its use order.
struct IntakeWalk {
    Cookie* superseded = nullptr;
    Cookie* oldestInDomain = nullptr;
    size_t inDomain = 0;
    bool shadowsSecure = false;

    void Run(HTTPCookieMgr& store, const char* name, const CookieScope& scope, bool insecure,
             double now, bool sweep) {
        if (sweep) {
            SweepExpired(store, now, [] {});
        }
        if (insecure && StoreIndex::SecureCount(store) != 0) {
            for (Cookie* c = *StoreIndex::Head(store); c != nullptr && !shadowsSecure;
                 c = c->pNext) {
                shadowsSecure = WouldShadow(*c, name, scope);
            }
        }
        const size_t nameLen = strlen(name);
        for (Cookie* c = StoreIndex::FirstInDomain(store, scope.pDomain, scope.domainLen);
             c != nullptr; c = StoreIndex::NextInDomain(c, scope.pDomain, scope.domainLen)) {
            if (superseded == nullptr && Supersedes(*c, name, nameLen, scope)) {
                superseded = c;
                continue;
            }
            ++inDomain;
            if (oldestInDomain == nullptr || StoreIndex::UsedBefore(c, oldestInDomain)) {
                oldestInDomain = c;
            }
        }
    }

    static bool Supersedes(Cookie& cookie, const char* name, size_t nameLen,
                           const CookieScope& scope) {
        return MaySupersede(cookie, name, nameLen, scope.domainLen) &&
               HTTPCookieMgr::DoesCookieSupersedes(&cookie, name, scope.pDomain, scope.domainLen,
                                                   scope.pPath, scope.pathLen);
    }

    // Removes the superseded cookie; returns the creation time to carry
    // over (0.0 for "now"). A carried creation keeps the old cookie's place
    // in the header, which `order` then receives.
    double ReleaseSuperseded(HTTPCookieMgr& store, const char* name, const uint64_t*& order,
                             uint64_t& carried) {
        Cookie* old = superseded;
        superseded = nullptr;
        order = nullptr;
        if (old == nullptr) {
            return 0.0;
        }
        const bool carry = (old->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0;
        const double creation = carry ? old->creationTime : 0.0;
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "CookieStore: Superdedes Cookie %s",
                   name);
        if (carry) {
            carried = StoreIndex::OrderOf(old);
            order = &carried;
        }
        StoreIndex::Remove(store, old);
        return creation;
    }

    // Makes room for one more cookie: the least recently used one of a full
    // domain, else of a full store.
    void MakeRoom(HTTPCookieMgr& store, HTTPCookieMgr::StoreOutcome& outcome) {
        Cookie* victim = nullptr;
        if (inDomain >= HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN) {
            victim = oldestInDomain;
            outcome.eviction = HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT;
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Evict Cookie %s for Domain Limit", CookieName(victim));
        } else if (StoreIndex::Count(store) >= HTTPCookieMgr::MAX_COOKIES) {
            victim = StoreIndex::LeastRecentlyUsed(store);
            outcome.eviction = HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT;
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Evict Cookie %s for Store Limit", CookieName(victim));
        }
        if (victim != nullptr) {
            if (outcome.pEvictedName != nullptr) {
                std_strlcpy(outcome.pEvictedName, CookieName(victim), outcome.evictedNameSize);
            }
            StoreIndex::Remove(store, victim);
        }
    }
};

// Copies `length` bytes of `src` to `cursor`, terminates them and moves the
// cursor past the NUL. Returns where the copy starts.
char* PlaceText(char*& cursor, const char* src, size_t length) {
    char* start = cursor;
    memcpy(start, src, length);
    start[length] = '\0';
    cursor = start + length + 1;
    return start;
}

// Sum of the lengths plus the fixed part; false when it would wrap.
bool CookieBlockSize(const size_t (&lengths)[5], size_t& size) {
    size = StoreIndex::LinksSize() + sizeof(Cookie) + kCookieTerminators;
    for (size_t length : lengths) {
        if (length > static_cast<size_t>(-1) - size) {
            return false;
        }
        size += length;
    }
    return true;
}

// CreateCookie's record, linked nowhere: the links the store's indexes
// use, then the record and its texts. Numbers it from `intakes`.
Cookie* MakeCookie(StreamSourceUTCClock* clock, uint64_t& intakes,
                   HTTPCookieMgr::NVPair* pNameValue, const char* pDomain, size_t domainLen,
                   const char* pPath, size_t pathLen, double expiryTime, unsigned int flags,
                   double creationTime, char* pCookieText) {
    if (pNameValue == nullptr || pNameValue->pName == nullptr || pNameValue->pValue == nullptr) {
        return nullptr;
    }
    const char* domain = pDomain != nullptr ? pDomain : "";
    const char* path = pPath != nullptr ? pPath : "";
    const char* text = pCookieText != nullptr ? pCookieText : "";
    const size_t lengths[5] = {strlen(pNameValue->pName), strlen(text), strlen(pNameValue->pValue),
                               streambytes::BoundedLength(domain, domainLen),
                               streambytes::BoundedLength(path, pathLen)};
    size_t size = 0;
    if (!CookieBlockSize(lengths, size)) {
        return nullptr;
    }
    void* block = Tavik_malloc(size, __FILE__, __LINE__);
    if (block == nullptr) {
        return nullptr;
    }
    memset(block, 0, size);
    new (block) StoreIndex::Links();
    Cookie* cookie = new (StoreIndex::RecordIn(block)) Cookie();
    cookie->flags = flags;
    cookie->expiryTime = expiryTime;
    if (clock == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "HTTPCookieMgr::CreateCookie m_pSourceClock is NULL");
        Tavik_free(block, __FILE__, __LINE__);
        return nullptr;
    }
    const double now = clock->GetUTCTimeInMsec();
    cookie->lastAccessTime = now;
    cookie->creationTime = creationTime != 0.0 ? creationTime : now;
    cookie->sequence = intakes++;
    char* cursor = reinterpret_cast<char*>(cookie) + offsetof(Cookie, name);
    PlaceText(cursor, pNameValue->pName, lengths[0]);
    cookie->pCookieText = PlaceText(cursor, text, lengths[1]);
    cookie->pValue = PlaceText(cursor, pNameValue->pValue, lengths[2]);
    cookie->pDomain = PlaceText(cursor, domain, lengths[3]);
    cookie->pPath = PlaceText(cursor, path, lengths[4]);
    return cookie;
}

// One Set-Cookie under intake: its pieces point into the working copy and
// into the copied request URL, and live as long as the intake.
struct Intake {
    HTTPCookieMgr::NVPair pair;
    size_t pairEnd = 0;  // where the name/value segment ends in the text
    bool keepsAll = true;
    CookieAttributes attrs;
    Expiry expiry;
    CookieScope scope;
    RefusalDetail detail;
    HeapText keptText;
};

// Cuts the working copy `copy` of `text` and decides where the cookie
// belongs.
Refusal ReadCookie(StreamSourceUTCClock* clock, const char* text, char* copy, const char* url,
                   Intake& in) {
    char* cursor = copy;
    if (HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', &in.pair, 1) != 1) {
        return Refusal::kNoNameValuePair;
    }
    in.pairEnd = static_cast<size_t>(cursor - copy);
    if (in.pairEnd > 0 && text[in.pairEnd - 1] == ';') {
        --in.pairEnd;
    }
    SwapIfNameless(in.pair);
    in.detail.name = in.pair.pName;
    if (strlen(in.pair.pName) + strlen(in.pair.pValue) >
        HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES) {
        return Refusal::kTooLarge;
    }
    in.keepsAll = ReadAttributes(copy, &cursor, text, in.attrs);
    if (!ComputeExpiry(clock, in.attrs, in.expiry)) {
        return Refusal::kNoClockForMaxAge;
    }
    if (url == nullptr) {
        return Refusal::kNone;
    }
    const Refusal refusal = ResolveScope(url, in.attrs, in.scope, in.attrs.flags, in.detail);
    if (refusal == Refusal::kNone && !in.scope.url.isHttps &&
        (in.attrs.flags & HTTPCookieMgr::COOKIE_SECURE) != 0) {
        return Refusal::kSecureOverHttp;
    }
    return refusal;
}

// The text a record keeps: `text` itself when every attribute counted,
// else its name/value segment and the attributes that count, in their
// order and spelling. Null when memory is short.
const char* KeptText(const char* text, Intake& in) {
    if (in.keepsAll) {
        return text;
    }
    const Segment* kept = in.attrs.kept;
    const size_t count = sizeof(in.attrs.kept) / sizeof(in.attrs.kept[0]);
    size_t size = in.pairEnd + 1;
    for (size_t i = 0; i < count; ++i) {
        size += kept[i].end != 0 ? kept[i].end - kept[i].begin + 1 : 0;
    }
    if (!in.keptText.Allocate(size)) {
        return nullptr;
    }
    char* out = in.keptText.Get();
    memcpy(out, text, in.pairEnd);
    size_t used = in.pairEnd;
    // Segments in the order of the text: pick the next one after `from`.
    for (size_t from = 0;;) {
        const Segment* next = nullptr;
        for (size_t i = 0; i < count; ++i) {
            if (kept[i].end != 0 && kept[i].begin >= from &&
                (next == nullptr || kept[i].begin < next->begin)) {
                next = &kept[i];
            }
        }
        if (next == nullptr) {
            break;
        }
        out[used++] = ';';
        memcpy(out + used, text + next->begin, next->end - next->begin);
        used += next->end - next->begin;
        from = next->end;
    }
    out[used] = '\0';
    return out;
}

// Applies a read cookie to the list: a deletion, or a new record in its
// place in the header order.
Refusal PlaceCookie(HTTPCookieMgr& store, StreamSourceUTCClock* clock, const char* setCookie,
                    bool insecure, Intake& in, HTTPCookieMgr::StoreOutcome& outcome) {
    IntakeWalk walk;
    const double now = clock != nullptr ? clock->GetUTCTimeInMsec() : 0.0;
    walk.Run(store, in.pair.pName, in.scope, insecure, now, clock != nullptr);
    if (walk.shadowsSecure) {
        return Refusal::kShadowsSecure;
    }
    if (in.expiry.deletion) {
        if (walk.superseded != nullptr) {
            StoreIndex::Remove(store, walk.superseded);
        }
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "CookieStore: Delete Cookie %s by expiry", in.pair.pName);
        outcome.decision = HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY;
        return Refusal::kNone;
    }
    const CookieScope& scope = in.scope;
    in.detail.cookie = scope.pPath;
    in.detail.cookieLen = scope.pathLen;
    const char* keptText = KeptText(setCookie, in);
    if (keptText == nullptr) {
        return Refusal::kNoMemoryForRecord;
    }
    const bool replacing = walk.superseded != nullptr;
    const uint64_t* order = nullptr;
    uint64_t carried = 0;
    const double creation = walk.ReleaseSuperseded(store, in.pair.pName, order, carried);
    const uint32_t flags =
        in.attrs.flags | (in.expiry.persistent ? uint32_t{HTTPCookieMgr::COOKIE_PERSISTENT} : 0u);
    Cookie* cookie =
        MakeCookie(clock, StoreIndex::Intakes(store), &in.pair, scope.pDomain, scope.domainLen,
                   scope.pPath, scope.pathLen, in.expiry.persistent ? in.expiry.time : 0.0, flags,
                   creation, const_cast<char*>(keptText));
    if (cookie == nullptr) {
        return clock == nullptr ? Refusal::kNoClockForRecord : Refusal::kNoMemoryForRecord;
    }
    // Room is made only for a record that exists, so that an intake that
    // fails evicts nothing.
    walk.MakeRoom(store, outcome);
    StoreIndex::Insert(store, cookie, order);
    const int pathLog = LoggablePathLength(scope.pPath, scope.pathLen);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
               "CookieStore: Added Cookie %s , value %s", in.pair.pName, kHiddenValue);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "Cookie path %.*s, cookie domain %.*s",
               pathLog, scope.pPath, LogLength(scope.domainLen), scope.pDomain);
    outcome.decision = replacing ? HTTPCookieMgr::COOKIE_REPLACED : HTTPCookieMgr::COOKIE_STORED;
    return Refusal::kNone;
}

// StoreCookie's work under the lock; true when the cookie was handled. A
// refusal is logged while the texts its lines show still exist.
bool TakeInCookie(HTTPCookieMgr& store, StreamSourceUTCClock* clock, const char* setCookie,
                  const char* url, HTTPCookieMgr::StoreOutcome& outcome) {
    Intake in;
    Refusal reason = Refusal::kNone;
    const size_t length = strlen(setCookie);
    HeapText copy;
    if (length > HTTPCookieMgr::MAX_SET_COOKIE_BYTES) {
        reason = Refusal::kTextTooLarge;
    } else if (streambytes::HasFieldControl(setCookie)) {
        reason = Refusal::kControlCharacters;
    } else if (!copy.Allocate(length + 1)) {
        outcome.decision = HTTPCookieMgr::COOKIE_REFUSED_ALLOCATION;
        return false;
    } else {
        memcpy(copy.Get(), setCookie, length + 1);
        reason = ReadCookie(clock, setCookie, copy.Get(), url, in);
        if (reason == Refusal::kNone) {
            const bool insecure = url != nullptr && !in.scope.url.isHttps;
            reason = PlaceCookie(store, clock, setCookie, insecure, in, outcome);
        }
    }
    LogRefusal(reason, in.detail);
    if (reason != Refusal::kNone) {
        outcome.decision = DecisionFor(reason);
    }
    return reason == Refusal::kNone;
}

}  // namespace

HTTPCookieMgr::HTTPCookieMgr()
    : m_pCookies(nullptr),
      m_hCriticalSection(nullptr),
      m_pSourceClock(nullptr),
      m_nIntakes(0),
      m_pLevels(),
      m_pUsedFirst(),
      m_pUsedLast(),
      m_pDomains(),
      m_nCookies(0),
      m_nSecure(0),
      m_dEarliestExpiry(0.0) {
    StoreIndex::Reset(*this);
    if (Tavik_CriticalSection_Create(&m_hCriticalSection) != 0) {
        m_hCriticalSection = nullptr;
    }
}

HTTPCookieMgr::~HTTPCookieMgr() {
    if (m_hCriticalSection != nullptr) {
        Tavik_CriticalSection_Enter(m_hCriticalSection);
    }
    while (m_pCookies != nullptr) {
        DeleteCookie(&m_pCookies);
    }
    if (m_hCriticalSection != nullptr) {
        Tavik_CriticalSection_Leave(m_hCriticalSection);
        Tavik_CriticalSection_Release(m_hCriticalSection);
        m_hCriticalSection = nullptr;
    }
}

void HTTPCookieMgr::SetTimeSource(StreamSourceUTCClock* pClock) {
    if (m_hCriticalSection == nullptr) {
        return;
    }
    Tavik_CriticalSection_Enter(m_hCriticalSection);
    m_pSourceClock = pClock;
    Tavik_CriticalSection_Leave(m_hCriticalSection);
}

bool HTTPCookieMgr::StoreCookie(char* pSetCookie, const char* pUrl, bool bRaw) {
    StoreOutcome outcome;
    return StoreCookie(pSetCookie, pUrl, bRaw, outcome);
}

bool HTTPCookieMgr::StoreCookie(char* pSetCookie, const char* pUrl, bool bRaw,
                                StoreOutcome& outcome) {
    outcome.decision = COOKIE_REFUSED_ARGUMENTS;
    outcome.eviction = COOKIE_EVICTED_NONE;
    if (outcome.pEvictedName != nullptr && outcome.evictedNameSize != 0) {
        outcome.pEvictedName[0] = '\0';
    }
    if (m_hCriticalSection == nullptr) {
        return false;
    }
    Tavik_CriticalSection_Enter(m_hCriticalSection);
    bool added = false;
    if (pSetCookie != nullptr && (pUrl != nullptr || bRaw)) {
        added = TakeInCookie(*this, m_pSourceClock, pSetCookie, pUrl, outcome);
    }
    Tavik_CriticalSection_Leave(m_hCriticalSection);
    return added;
}

namespace {

const char* const kDecisionTexts[] = {
    "stored",
    "replaced an older cookie",
    "deleted by expiry",
    "refused: missing argument",
    "refused: control characters",
    "refused: Set-Cookie text too long",
    "refused: no name=value pair",
    "refused: name and value too long",
    "refused: no time source",
    "refused: URL cannot be split",
    "refused: Domain does not match the host",
    "refused: Domain is a public suffix",
    "refused: Secure over http",
    "refused: overlaps a Secure cookie",
    "refused: out of memory",
};
static_assert(sizeof(kDecisionTexts) / sizeof(kDecisionTexts[0]) ==
                  HTTPCookieMgr::COOKIE_REFUSED_ALLOCATION + 1,
              "one text per decision");

const char* const kEvictionTexts[] = {
    "none",
    "evicted for the domain limit",
    "evicted for the store limit",
};
static_assert(sizeof(kEvictionTexts) / sizeof(kEvictionTexts[0]) ==
                  HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT + 1,
              "one text per eviction");

}  // namespace

const char* HTTPCookieMgr::CookieDecisionText(CookieDecision decision) {
    const unsigned index = static_cast<unsigned>(decision);
    return index < sizeof(kDecisionTexts) / sizeof(kDecisionTexts[0]) ? kDecisionTexts[index]
                                                                      : "unknown";
}

const char* HTTPCookieMgr::CookieEvictionText(CookieEviction eviction) {
    const unsigned index = static_cast<unsigned>(eviction);
    return index < sizeof(kEvictionTexts) / sizeof(kEvictionTexts[0]) ? kEvictionTexts[index]
                                                                      : "unknown";
}

int HTTPCookieMgr::ParseNVPairs(char** ppCursor, const char* pDelimiters, char separator,
                                NVPair* pPairs, int maxPairs) {
    if (ppCursor == nullptr || *ppCursor == nullptr || pDelimiters == nullptr || maxPairs < 1) {
        return 0;
    }
    char* next = *ppCursor;
    int count = 0;
    while (*next != '\0' && count < maxPairs) {
        char* segment = next;
        char* end = std_strchrsend(segment, pDelimiters);
        next = end;
        if (*end != '\0') {
            *end = '\0';
            next = end + 1;
        }
        if (end == segment) {
            continue;
        }
        char* value = end;
        char* sep = separator != '\0' ? std_strchr(segment, separator) : nullptr;
        if (sep != nullptr) {
            *sep = '\0';
            value = sep + 1;
        }
        segment[std_trim(segment, strlen(segment))] = '\0';
        value[std_trim(value, strlen(value))] = '\0';
        if (pPairs != nullptr) {
            pPairs[count].pName = segment;
            pPairs[count].pValue = value;
        }
        ++count;
    }
    *ppCursor = next;
    return count;
}

bool HTTPCookieMgr::CreateCookie(HTTPCookie** ppHead, NVPair* pNameValue, const char* pDomain,
                                 size_t domainLen, const char* pPath, size_t pathLen,
                                 double expiryTime, unsigned int flags, double creationTime,
                                 char* pCookieText) {
    if (ppHead == nullptr) {
        return false;
    }
    HTTPCookie* cookie = MakeCookie(m_pSourceClock, m_nIntakes, pNameValue, pDomain, domainLen,
                                    pPath, pathLen, expiryTime, flags, creationTime, pCookieText);
    if (cookie == nullptr) {
        return false;
    }
    cookie->pNext = *ppHead;
    *ppHead = cookie;
    return true;
}

bool HTTPCookieMgr::DoesCookieSupersedes(HTTPCookie* pCookie, const char* pName,
                                         const char* pDomain, size_t domainLen, const char* pPath,
                                         size_t pathLen) {
    if (pCookie == nullptr || pName == nullptr || pDomain == nullptr || pPath == nullptr) {
        return false;
    }
    return std_stricmp(CookieName(pCookie), pName) == 0 && strlen(pCookie->pDomain) == domainLen &&
           streambytes::EqualsNoCase(pCookie->pDomain, pDomain, domainLen) &&
           strlen(pCookie->pPath) == pathLen && std_strncmp(pCookie->pPath, pPath, pathLen) == 0;
}

void HTTPCookieMgr::DeleteCookie(HTTPCookie** ppLink) {
    if (ppLink == nullptr || *ppLink == nullptr) {
        return;
    }
    HTTPCookie* cookie = *ppLink;
    *ppLink = cookie->pNext;
    Tavik_free(StoreIndex::BlockOf(cookie), __FILE__, __LINE__);
}

namespace {

const unsigned short kDefaultPort = 80;

}  // namespace

bool HTTPCookieMgr::GetUrlHostPortRelativePath(const char* pUrl, size_t urlLen, char* pHostName,
                                               size_t hostNameBufSize,
                                               size_t& hostNameBufSizeRequested,
                                               unsigned short& port, char* pRelativePath,
                                               size_t relativePathBufSize,
                                               size_t& relativePathBufSizeRequested) {
    hostNameBufSizeRequested = 0;
    port = 0;
    relativePathBufSizeRequested = 0;
    bool result = false;
    HeapText localUrl;
    if (pUrl != nullptr && urlLen != static_cast<size_t>(-1)) {
        const size_t length = streambytes::BoundedLength(pUrl, urlLen);
        if (!localUrl.Allocate(length + 1)) {
            STREAM_LOG(STREAM_LOG_MODULE_COOKIE_URL, STREAM_LOG_ERROR,
                       "HTTPCookieStore::GetHostAndPortFromUrl - Failed to allocate localUrl");
        } else {
            memcpy(localUrl.Get(), pUrl, length);
            localUrl.Get()[length] = '\0';
            FillHostPortPath(localUrl.Get(), pHostName, hostNameBufSize, hostNameBufSizeRequested,
                             port, pRelativePath, relativePathBufSize,
                             relativePathBufSizeRequested);
            result = true;
        }
    }
    if (port == 0 || hostNameBufSizeRequested == 0 || relativePathBufSizeRequested == 0) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "HTTPStackCommon::GetHostAndPortFromUrl - Port '%d', or  "
                   "hostNameBufSizeRequested '%u' or relativePathBufSizeRequested '%u'is zero",
                   static_cast<int>(port), static_cast<unsigned int>(hostNameBufSizeRequested),
                   static_cast<unsigned int>(relativePathBufSizeRequested));
        result = false;
    }
    return result;
}

void HTTPCookieMgr::FillHostPortPath(char* pUrl, char* pHostName, size_t hostNameBufSize,
                                     size_t& hostNameBufSizeRequested, unsigned short& port,
                                     char* pRelativePath, size_t relativePathBufSize,
                                     size_t& relativePathBufSizeRequested) {
    if (pUrl == nullptr) {
        FillRelativePath(pRelativePath, relativePathBufSize, relativePathBufSizeRequested, nullptr);
        port = kDefaultPort;
        return;
    }
    const cookiestore::UrlSpans spans = cookiestore::LocateUrl(pUrl);
    // The path is reported before the authority is cut.
    FillRelativePath(pRelativePath, relativePathBufSize, relativePathBufSizeRequested,
                     spans.firstSlash);
    char* host = pUrl + (spans.host - pUrl);
    pUrl[spans.authorityEnd - pUrl] = '\0';
    host[spans.hostLen] = '\0';
    if (spans.portText != nullptr) {
        FillPortNumber(port, spans.portText);
    } else {
        port = kDefaultPort;
    }
    FillHostName(pHostName, hostNameBufSize, hostNameBufSizeRequested, host);
}

void HTTPCookieMgr::FillHostName(char* pHostName, size_t hostNameBufSize,
                                 size_t& hostNameBufSizeRequested, const char* pHost) {
    if (pHost == nullptr) {
        return;
    }
    hostNameBufSizeRequested = strlen(pHost) + 1;
    if (pHostName != nullptr) {
        std_strlcpy(pHostName, pHost, hostNameBufSize);
    }
}

void HTTPCookieMgr::FillPortNumber(unsigned short& port, const char* pPortText) {
    port = kDefaultPort;
    if (pPortText == nullptr) {
        return;
    }
    // atoi's reading, kept modulo 2^16 so that no length of digits overflows.
    bool nonZero = false;
    const uint32_t low = streambytes::AtoiModulo(pPortText, cookiestore::kPortMask, &nonZero);
    if (!nonZero) {
        STREAM_LOG(STREAM_LOG_MODULE_COOKIE_URL, STREAM_LOG_ERROR,
                   "HTTPCookieStore::PopulatePortNumber - Error in  parsing");
        return;
    }
    port = static_cast<unsigned short>(low);
}

void HTTPCookieMgr::FillRelativePath(char* pRelativePath, size_t relativePathBufSize,
                                     size_t& relativePathBufSizeRequested, const char* pPath) {
    const char* path = pPath != nullptr ? pPath : "/";
    relativePathBufSizeRequested = strlen(path) + 1;
    if (pRelativePath != nullptr) {
        std_strlcpy(pRelativePath, path, relativePathBufSize);
    }
}

namespace {

const char kHeaderName[] = "Cookie";
const char kValueSeparator[] = "; ";
const size_t kValueSeparatorLen = sizeof(kValueSeparator) - 1;

// Cookie domain against request host: a host-only cookie needs the very
// host; any other takes the host or any of its subdomains.
bool DomainMatches(const Cookie& cookie, const char* host, size_t hostLen) {
    const size_t d = DomainLength(cookie);
    if ((cookie.flags & HTTPCookieMgr::COOKIE_HOST_ONLY) != 0) {
        return EqualsIgnoringCase(host, hostLen, cookie.pDomain, d);
    }
    return DomainOrSubdomain(host, hostLen, cookie.pDomain, d);
}

bool CookieMatches(const Cookie& cookie, const cookiestore::SplitUrl& url) {
    if ((cookie.flags & HTTPCookieMgr::COOKIE_HTTP_ONLY) != 0 && !url.hasScheme) {
        return false;
    }
    if (!DomainMatches(cookie, url.host, url.hostLen)) {
        return false;
    }
    if ((cookie.flags & HTTPCookieMgr::COOKIE_SECURE) != 0 && !url.isHttps) {
        return false;
    }
    return PathMatches(url.path, url.pathLen, cookie.pPath, strlen(cookie.pPath));
}

// Bounded writer of the header value: a piece that does not fit is cut,
// and the buffer being full then, nothing after it is written.
class ValueWriter {
  public:
    ValueWriter(char* buffer, size_t capacity) : m_pBuffer(buffer), m_nCapacity(capacity) {}

    void Put(const char* text, size_t length) {
        const size_t room = m_nCapacity - 1 - m_nUsed;
        if (length > room) {
            length = room;
        }
        memcpy(m_pBuffer + m_nUsed, text, length);
        m_nUsed += length;
    }
    void Terminate() { m_pBuffer[m_nUsed] = '\0'; }

  private:
    char* m_pBuffer;
    size_t m_nCapacity;
    size_t m_nUsed = 0;
};

// One walk over the list for a header value: removes expired cookies and
// sizes or writes the qualifying ones.
struct Assembly {
    HTTPCookieMgr& store;  // whose use order a sent cookie moves in
    char* pUrl;
    bool bRaw;
    bool bSizeQuery;
    double now;
    ValueWriter writer;
    size_t needed = 1;
    bool any = false;
    bool splitTried = false;
    bool urlUsable = false;
    cookiestore::SplitUrl url;

    Assembly(HTTPCookieMgr& store_, char* url_, bool raw, bool sizeQuery, double now_, char* buffer,
             size_t capacity)
        : store(store_),
          pUrl(url_),
          bRaw(raw),
          bSizeQuery(sizeQuery),
          now(now_),
          writer(buffer, capacity) {}

    bool Qualifies(const Cookie& cookie) {
        if (bRaw && pUrl == nullptr) {
            return true;
        }
        if (pUrl == nullptr) {
            return false;
        }
        SplitOnce();
        return urlUsable && CookieMatches(cookie, url);
    }

    void SplitOnce() {
        if (!splitTried) {
            splitTried = true;
            urlUsable = url.Split(pUrl) == cookiestore::kSplitOk;
        }
    }

    void Add(Cookie& cookie) {
        const char* name = CookieName(&cookie);
        // The strings lie one after the other, each ending where the next begins.
        const size_t nameLen = static_cast<size_t>(cookie.pCookieText - name) - 1;
        const size_t valueLen = static_cast<size_t>(cookie.pDomain - cookie.pValue) - 1;
        const size_t textLen = static_cast<size_t>(cookie.pValue - cookie.pCookieText) - 1;
        if (bSizeQuery) {
            needed += any ? kValueSeparatorLen : 0;
            needed += bRaw ? textLen : (nameLen != 0 ? nameLen + 1 : 0) + valueLen;
        } else {
            if (any) {
                writer.Put(kValueSeparator, kValueSeparatorLen);
            }
            if (bRaw) {
                writer.Put(cookie.pCookieText, textLen);
            } else {
                if (nameLen != 0) {
                    writer.Put(name, nameLen);
                    writer.Put("=", 1);
                }
                writer.Put(cookie.pValue, valueLen);
                StoreIndex::Touch(store, &cookie, now);
            }
        }
        any = true;
    }
};

// The whole list in its order, for raw mode without a URL.
void WalkCookies(HTTPCookieMgr& store, Assembly& assembly, bool selecting) {
    SweepExpired(store, assembly.now, [] {});
    for (Cookie* c = *StoreIndex::Head(store); c != nullptr; c = c->pNext) {
        if (selecting && assembly.Qualifies(*c)) {
            assembly.Add(*c);
        }
    }
}

// A host's domain chain: the host and each name after one of its dots,
// any of which a cookie's domain may be. Hosts of more labels than this are
// served from the whole list, and so is a store of so few cookies that
// walking them costs less than finding the host's domains.
const size_t kMostDomainsPerHost = 16;
const size_t kWalkedStoreSize = 16;

// The chains that hold the cookies of a host's domains, one per slot, so
// that no cookie is reached twice; the chains hold other domains too, which
// the host's own tests leave out.
struct HostChains {
    Cookie* at[kMostDomainsPerHost];
    size_t count = 0;

    // False when the host has more than kMostDomainsPerHost domains.
    bool Find(const HTTPCookieMgr& store, const char* host, size_t hostLen) {
        uint32_t slots[kMostDomainsPerHost];
        size_t domains = 0;
        uint32_t hash = StoreIndex::kHashStart;
        for (size_t i = hostLen + 1; i-- > 0;) {
            if (i < hostLen) {
                hash = StoreIndex::HashStep(hash, host[i]);
            }
            if (i != 0 && host[i - 1] != '.') {
                continue;
            }
            if (domains == kMostDomainsPerHost) {
                return false;
            }
            const uint32_t slot = StoreIndex::SlotOf(hash);
            bool seen = false;
            for (size_t k = 0; k < domains && !seen; ++k) {
                seen = slots[k] == slot;
            }
            slots[domains++] = slot;
            Cookie* first = seen ? nullptr : StoreIndex::FirstInSlot(store, slot);
            if (first != nullptr) {
                at[count++] = first;
            }
        }
        return true;
    }
};

// Selects, in header order, the cookies of the request host's domains:
// each chain is in header order, so a merge of them is too. False,
// selecting nothing, when the host has too many labels.
bool SelectByDomain(HTTPCookieMgr& store, Assembly& assembly) {
    HostChains chains;
    if (!chains.Find(store, assembly.url.host, assembly.url.hostLen)) {
        return false;
    }
    while (chains.count != 0) {
        size_t next = 0;
        for (size_t k = 1; k < chains.count; ++k) {
            if (StoreIndex::Before(chains.at[k], chains.at[next])) {
                next = k;
            }
        }
        Cookie* cookie = chains.at[next];
        chains.at[next] = StoreIndex::NextInSlot(cookie);
        if (chains.at[next] == nullptr) {
            chains.at[next] = chains.at[--chains.count];
        }
        if (CookieMatches(*cookie, assembly.url)) {
            assembly.Add(*cookie);
        }
    }
    return true;
}

// Sizes or writes the header value for a URL (or none, which selects
// nothing), removing expired cookies. The URL is split at the first cookie
// that stays, where a walk of the list would first need it.
void AssembleForUrl(HTTPCookieMgr& store, Assembly& assembly, bool selecting) {
    const bool wantsUrl = selecting && assembly.pUrl != nullptr;
    SweepExpired(store, assembly.now, [&assembly, wantsUrl] {
        if (wantsUrl) {
            assembly.SplitOnce();
        }
    });
    if (!wantsUrl || !assembly.urlUsable) {
        return;
    }
    if (StoreIndex::Count(store) > kWalkedStoreSize && SelectByDomain(store, assembly)) {
        return;
    }
    for (Cookie* c = *StoreIndex::Head(store); c != nullptr; c = c->pNext) {
        if (CookieMatches(*c, assembly.url)) {
            assembly.Add(*c);
        }
    }
}

}  // namespace

bool HTTPCookieMgr::GetCookies(char* pUrl, char* pHeaderName, size_t& headerNameSize,
                               char* pHeaderValue, size_t& headerValueSize, bool bRaw) {
    if (m_hCriticalSection == nullptr) {
        return false;
    }
    Tavik_CriticalSection_Enter(m_hCriticalSection);
    if (m_pSourceClock == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "HTTPCookieMgr::GetCookies: m_pSourceClock is NULL");
        Tavik_CriticalSection_Leave(m_hCriticalSection);
        return false;
    }
    const double now = m_pSourceClock->GetUTCTimeInMsec();
    if (pHeaderName != nullptr && headerNameSize >= sizeof(kHeaderName)) {
        memcpy(pHeaderName, kHeaderName, sizeof(kHeaderName));
    } else if (pHeaderName != nullptr) {
        std_strlcpy(pHeaderName, kHeaderName, headerNameSize);
    } else {
        headerNameSize = sizeof(kHeaderName);
    }
    const bool sizeQuery = headerValueSize == 0;
    bool any = false;
    if (m_pCookies == nullptr) {
        if (sizeQuery) {
            headerValueSize = 1;
        }
    } else {
        Assembly assembly(*this, pUrl, bRaw, sizeQuery, now, pHeaderValue, headerValueSize);
        const bool selecting = sizeQuery || pHeaderValue != nullptr;
        if (bRaw && pUrl == nullptr) {
            WalkCookies(*this, assembly, selecting);
        } else {
            AssembleForUrl(*this, assembly, selecting);
        }
        any = assembly.any;
        if (sizeQuery) {
            headerValueSize = assembly.needed;
        } else if (any) {
            assembly.writer.Terminate();
        }
    }
    Tavik_CriticalSection_Leave(m_hCriticalSection);
    return any;
}

bool HTTPCookieMgr::IsCookieValidForURL(HTTPCookie* pCookie, char* pUrl) {
    if (pCookie == nullptr || pUrl == nullptr) {
        return false;
    }
    cookiestore::SplitUrl url;
    return url.Split(pUrl) == cookiestore::kSplitOk && CookieMatches(*pCookie, url);
}
