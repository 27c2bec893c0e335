// The cookie jar keeps one list, newest first; every public locked
// operation holds the store's critical section from start to end, clock call
// included, so intake, header assembly and clock changes never interleave.
// This source holds its three concerns in order: intake, the exported URL
// splitter, header assembly. The cookie date and the URL grammar are read in
// HTTPCookieStoreDates.cpp and HTTPCookieStoreUrl.cpp, which never log, so
// every line of the store is tagged with this file.
//
// A cookie is one heap block: the record, whose last member is where the
// name begins, then the Set-Cookie text, the value, the domain and the path.
// The strings are reached from the block's start and the name's offset so
// that nothing indexes the declared one-byte array past its end.
//
// An intake walks the list once: it removes expired cookies, finds the one
// the new cookie supersedes and any Secure cookie it would shadow, and
// counts the store and the cookie's domain against their limits, keeping
// the least recently used of each as the one to evict.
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

#include <initializer_list>
#include <new>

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

bool IsExpired(const Cookie& cookie, double now) {
    return (cookie.flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 && cookie.expiryTime < now;
}

void DeleteExpired(Cookie** link) {
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
               "CookieStore: Delete Expired Cookie %s, Value %s", CookieName(*link), kHiddenValue);
    HTTPCookieMgr::DeleteCookie(link);
}

bool EqualsIgnoringCase(const char* a, size_t aLen, const char* b, size_t bLen) {
    return aLen == bLen && std_strnicmp(a, b, aLen) == 0;
}

// `name` is `domain` or one of its subdomains: it ends in "." + domain.
bool DomainOrSubdomain(const char* name, size_t nameLen, const char* domain, size_t domainLen) {
    if (domainLen >= nameLen) {
        return EqualsIgnoringCase(name, nameLen, domain, domainLen);
    }
    const size_t cut = nameLen - domainLen;
    return name[cut - 1] == '.' && std_strnicmp(name + cut, domain, domainLen) == 0;
}

// The path rule of intake, of the Secure overlap test and of header
// assembly: `path` begins with `prefix`, byte for byte.
bool PathBegins(const char* path, size_t pathLen, const char* prefix) {
    const size_t n = strlen(prefix);
    return n <= pathLen && memcmp(path, prefix, n) == 0;
}

// One NUL per string stored behind the record: name, text, value, domain, path.
const size_t kCookieTerminators = 5;
const double kMsecPerSecond = 1000.0;

// Why an intake took in no cookie. LogRefusal holds every reason's lines.
enum class Refusal {
    kNone,
    kUrlRefused,  // the splitter's own message only
    kControlCharacters,
    kNoNameValuePair,
    kNoClockForMaxAge,
    kTooLarge,
    kNoMemoryForUrl,
    kUrlParse,
    kPathMismatch,
    kDomainMismatch,
    kSecureOverHttp,
    kShadowsSecure,
    kNoMemoryForRecord,
};

// What a refusal's lines show besides the name: the request's path or
// host and the cookie's path or domain.
struct RefusalDetail {
    const char* name = "";
    const char* request = "";
    size_t requestLen = 0;
    const char* cookie = "";
    size_t cookieLen = 0;
};

void LogRefusal(Refusal reason, const RefusalDetail& d) {
    switch (reason) {
        case Refusal::kNone:
        case Refusal::kUrlRefused:
            return;
        case Refusal::kControlCharacters:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie with control characters");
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
        case Refusal::kPathMismatch:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Path Mismatch ", d.name);
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "url path %.*s, cookie path %.*s",
                       LoggablePathLength(d.request, d.requestLen), d.request,
                       LoggablePathLength(d.cookie, d.cookieLen), d.cookie);
            return;
        case Refusal::kDomainMismatch:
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
        case Refusal::kNoMemoryForRecord:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for allocation faliure, path %.*s", d.name,
                       LoggablePathLength(d.cookie, d.cookieLen), d.cookie);
            return;
    }
}

// The attributes of one Set-Cookie text, pointing into its working copy;
// only the first of each valued attribute counts.
struct CookieAttributes {
    char* pDomain = nullptr;
    char* pPath = nullptr;
    char* pMaxAge = nullptr;
    char* pExpires = nullptr;
    uint32_t flags = 0;
};

template <size_t N>
bool NameBegins(const char* name, const char (&keyword)[N]) {
    return std_strnicmp(name, keyword, N - 1) == 0;
}

void ReadAttributes(char** ppCursor, CookieAttributes& attrs) {
    HTTPCookieMgr::NVPair attr;
    while (HTTPCookieMgr::ParseNVPairs(ppCursor, ";", '=', &attr, 1) == 1) {
        if (attrs.pDomain == nullptr && NameBegins(attr.pName, "Domain")) {
            attrs.pDomain = attr.pValue;
        } else if (attrs.pPath == nullptr && NameBegins(attr.pName, "Path")) {
            attrs.pPath = attr.pValue;
        } else if (attrs.pMaxAge == nullptr && NameBegins(attr.pName, "Max-Age")) {
            attrs.pMaxAge = attr.pValue;
        } else if (attrs.pExpires == nullptr && NameBegins(attr.pName, "Expires")) {
            attrs.pExpires = attr.pValue;
        } else if (NameBegins(attr.pName, "Secure")) {
            attrs.flags |= HTTPCookieMgr::COOKIE_SECURE;
        } else if (NameBegins(attr.pName, "HttpOnly")) {
            attrs.flags |= HTTPCookieMgr::COOKIE_HTTP_ONLY;
        }
    }
}

// Max-Age saturates here, in seconds either way, so no value wraps.
const int64_t kMostMaxAgeSeconds = 0x7FFFFFFF;
const unsigned kHexBase = 16;
const unsigned kOctalBase = 8;
const unsigned kDecimalBase = 10;

unsigned DigitValue(unsigned char c) {
    if (streambytes::IsDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    const unsigned char lower = static_cast<unsigned char>(c | 0x20);
    return lower >= 'a' && lower <= 'z' ? static_cast<unsigned>(lower - 'a' + 10) : 99u;
}

// A Max-Age that parseuint32 takes whole in base 0, as signed seconds
// saturated at +-(2^31 - 1). False for any other text.
bool ReadMaxAge(const char* text, int64_t& seconds) {
    unsigned int low = 0;
    if (!parseuint32(text, 0, &low)) {
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const bool negative = streambytes::SkipSpaceAndSign(p);
    unsigned base = kDecimalBase;
    if (p[0] == '0' && (p[1] | 0x20) == 'x' && DigitValue(p[2]) < kHexBase) {
        base = kHexBase;
        p += 2;
    } else if (p[0] == '0') {
        base = kOctalBase;
    }
    int64_t magnitude = 0;
    for (unsigned digit = DigitValue(*p); digit < base; digit = DigitValue(*++p)) {
        magnitude = magnitude * base + digit;
        if (magnitude > kMostMaxAgeSeconds) {
            magnitude = kMostMaxAgeSeconds;
        }
    }
    seconds = negative ? -magnitude : magnitude;
    return true;
}

// The cookie's expiry: Max-Age (seconds from now) before Expires. A Max-Age
// of 0 or less, or an Expires at or before now (the epoch included), makes
// the Set-Cookie a deletion.
struct Expiry {
    double time = 0.0;
    bool persistent = false;
    bool deletion = false;
};

// False, after its message, when a valid Max-Age finds no clock.
bool ComputeExpiry(StreamSourceUTCClock* clock, const CookieAttributes& attrs, Expiry& expiry) {
    int64_t seconds = 0;
    if (attrs.pMaxAge != nullptr && ReadMaxAge(attrs.pMaxAge, seconds)) {
        if (clock == nullptr) {
            return false;
        }
        expiry.time = clock->GetUTCTimeInMsec() + static_cast<double>(seconds) * kMsecPerSecond;
        expiry.persistent = true;
        expiry.deletion = seconds <= 0;
    } else if (attrs.pExpires != nullptr &&
               cookiestore::ReadCookieDate(attrs.pExpires, expiry.time)) {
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

// A Path attribute must begin the request path; without one the cookie
// takes the request path up to its last "/", unless that is its first
// character.
Refusal ChoosePath(const char* attrPath, CookieScope& scope, RefusalDetail& detail) {
    const char* requestPath = scope.url.path.Get();
    const size_t length = strlen(requestPath);
    if (attrPath != nullptr) {
        if (!PathBegins(requestPath, length, attrPath)) {
            detail.request = requestPath;
            detail.requestLen = length;
            detail.cookie = attrPath;
            detail.cookieLen = strlen(attrPath);
            return Refusal::kPathMismatch;
        }
        scope.pPath = attrPath;
        scope.pathLen = strlen(attrPath);
        return Refusal::kNone;
    }
    const void* lastSlash = std_memrchr(requestPath, '/', length);
    size_t keep = length;
    if (lastSlash != nullptr && lastSlash != requestPath) {
        keep = static_cast<size_t>(static_cast<const char*>(lastSlash) - requestPath) + 1;
    }
    scope.pPath = requestPath;
    scope.pathLen = keep;
    return Refusal::kNone;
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
        return Refusal::kDomainMismatch;
    }
    scope.pDomain = domain;
    scope.domainLen = strlen(domain);
    return Refusal::kNone;
}

// Splits the request URL and accepts or refuses the cookie by path, then
// domain.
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
    const Refusal path = ChoosePath(attrs.pPath, scope, detail);
    return path != Refusal::kNone ? path : ChooseDomain(attrs.pDomain, scope, flags, detail);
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

// The stored domain is `domain`, ignoring case. Cookies of one domain
// mostly spell it alike, so the exact comparison is tried first.
bool InDomain(const Cookie& cookie, const char* domain, size_t domainLen) {
    return static_cast<size_t>(cookie.pPath - cookie.pDomain) == domainLen + 1 &&
           (memcmp(cookie.pDomain, domain, domainLen) == 0 ||
            std_strnicmp(cookie.pDomain, domain, domainLen) == 0);
}

// A Secure cookie that an insecure intake of `name` in `scope` would
// replace or shadow: the same name, domains that domain-match one way or
// the other, and a new path under the stored one.
bool WouldShadow(const Cookie& cookie, const char* name, const CookieScope& scope) {
    if ((cookie.flags & HTTPCookieMgr::COOKIE_SECURE) == 0 ||
        std_stricmp(CookieName(&cookie), name) != 0) {
        return false;
    }
    const size_t d = strlen(cookie.pDomain);
    const bool domainsMeet = DomainOrSubdomain(scope.pDomain, scope.domainLen, cookie.pDomain, d) ||
                             DomainOrSubdomain(cookie.pDomain, d, scope.pDomain, scope.domainLen);
    return domainsMeet && PathBegins(scope.pPath, scope.pathLen, cookie.pPath);
}

// What one intake learns in its walk over the list: the cookie the new one
// supersedes, whether it would shadow a Secure cookie, and, the superseded
// cookie left out, the counts and least recently used cookies of the store
// and of the new cookie's domain. Expired cookies are removed on the way.
// The domain can be full only when the store holds at least as many cookies
// as a domain may, so only then does a second walk count the domain and find
// the eviction candidates; a store below that pays one walk. The links stay valid while a walk
// removes only cookies behind them; removing the superseded cookie afterwards is allowed for by
// ReleaseSuperseded.
struct IntakeWalk {
    Cookie** superseded = nullptr;
    Cookie** oldestInStore = nullptr;
    Cookie** oldestInDomain = nullptr;
    size_t inStore = 0;
    size_t inDomain = 0;
    bool shadowsSecure = false;

    void Run(Cookie** ppHead, const char* name, const CookieScope& scope, bool insecure,
             StreamSourceUTCClock* clock) {
        const bool sweep = clock != nullptr;
        const double now = sweep ? clock->GetUTCTimeInMsec() : 0.0;
        const size_t nameLen = strlen(name);
        for (Cookie** link = ppHead; *link != nullptr;) {
            Cookie& cookie = **link;
            if (sweep && IsExpired(cookie, now)) {
                DeleteExpired(link);
                continue;
            }
            shadowsSecure = shadowsSecure || (insecure && WouldShadow(cookie, name, scope));
            if (superseded == nullptr && Supersedes(cookie, name, nameLen, scope)) {
                superseded = link;
            } else {
                ++inStore;
            }
            link = &cookie.pNext;
        }
        if (inStore >= HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN) {
            FindCandidates(ppHead, scope);
        }
    }

    static bool Supersedes(Cookie& cookie, const char* name, size_t nameLen,
                           const CookieScope& scope) {
        return MaySupersede(cookie, name, nameLen, scope.domainLen) &&
               HTTPCookieMgr::DoesCookieSupersedes(&cookie, name, scope.pDomain, scope.domainLen,
                                                   scope.pPath, scope.pathLen);
    }

    // Ties go to the cookie further back, which was stored earlier.
    static void KeepOlder(Cookie**& oldest, Cookie** link) {
        if (oldest == nullptr || (*link)->lastAccessTime <= (*oldest)->lastAccessTime) {
            oldest = link;
        }
    }

    void FindCandidates(Cookie** ppHead, const CookieScope& scope) {
        for (Cookie** link = ppHead; *link != nullptr; link = &(*link)->pNext) {
            if (link == superseded) {
                continue;
            }
            KeepOlder(oldestInStore, link);
            if (InDomain(**link, scope.pDomain, scope.domainLen)) {
                ++inDomain;
                KeepOlder(oldestInDomain, link);
            }
        }
    }

    // Removes the superseded cookie; returns the creation time to carry
    // over (0.0 for "now").
    double ReleaseSuperseded(const char* name) {
        if (superseded == nullptr) {
            return 0.0;
        }
        Cookie* old = *superseded;
        for (Cookie*** oldest : {&oldestInStore, &oldestInDomain}) {
            if (*oldest == &old->pNext) {
                *oldest = superseded;
            }
        }
        const double creation =
            (old->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 ? old->creationTime : 0.0;
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "CookieStore: Superdedes Cookie %s",
                   name);
        HTTPCookieMgr::DeleteCookie(superseded);
        superseded = nullptr;
        return creation;
    }

    // Makes room for one more cookie: the least recently used one of a full
    // domain, else of a full store.
    void MakeRoom() {
        Cookie** victim = nullptr;
        if (inDomain >= HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN) {
            victim = oldestInDomain;
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Evict Cookie %s for Domain Limit", CookieName(*victim));
        } else if (inStore >= HTTPCookieMgr::MAX_COOKIES) {
            victim = oldestInStore;
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Evict Cookie %s for Store Limit", CookieName(*victim));
        }
        if (victim != nullptr) {
            HTTPCookieMgr::DeleteCookie(victim);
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
    size = sizeof(Cookie) + kCookieTerminators;
    for (size_t length : lengths) {
        if (length > static_cast<size_t>(-1) - size) {
            return false;
        }
        size += length;
    }
    return true;
}

// One Set-Cookie under intake: its pieces point into the working copy and
// into the copied request URL, and live as long as the intake.
struct Intake {
    HTTPCookieMgr::NVPair pair;
    CookieAttributes attrs;
    Expiry expiry;
    CookieScope scope;
    RefusalDetail detail;
};

// Cuts the working copy `copy` and decides where the cookie belongs.
Refusal ReadCookie(StreamSourceUTCClock* clock, char* copy, const char* url, Intake& in) {
    char* cursor = copy;
    if (HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', &in.pair, 1) != 1) {
        return Refusal::kNoNameValuePair;
    }
    SwapIfNameless(in.pair);
    in.detail.name = in.pair.pName;
    if (strlen(in.pair.pName) + strlen(in.pair.pValue) >
        HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES) {
        return Refusal::kTooLarge;
    }
    ReadAttributes(&cursor, in.attrs);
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

// Applies a read cookie to the list: a deletion, or a new record in front.
Refusal PlaceCookie(HTTPCookieMgr& store, Cookie** ppHead, StreamSourceUTCClock* clock,
                    char* setCookie, bool insecure, Intake& in) {
    IntakeWalk walk;
    walk.Run(ppHead, in.pair.pName, in.scope, insecure, clock);
    if (walk.shadowsSecure) {
        return Refusal::kShadowsSecure;
    }
    if (in.expiry.deletion) {
        if (walk.superseded != nullptr) {
            HTTPCookieMgr::DeleteCookie(walk.superseded);
        }
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "CookieStore: Delete Cookie %s by expiry", in.pair.pName);
        return Refusal::kNone;
    }
    const double creation = walk.ReleaseSuperseded(in.pair.pName);
    walk.MakeRoom();
    const CookieScope& scope = in.scope;
    const uint32_t flags =
        in.attrs.flags | (in.expiry.persistent ? uint32_t{HTTPCookieMgr::COOKIE_PERSISTENT} : 0u);
    if (!store.CreateCookie(ppHead, &in.pair, scope.pDomain, scope.domainLen, scope.pPath,
                            scope.pathLen, in.expiry.persistent ? in.expiry.time : 0.0, flags,
                            creation, setCookie)) {
        in.detail.cookie = scope.pPath;
        in.detail.cookieLen = scope.pathLen;
        return Refusal::kNoMemoryForRecord;
    }
    const int pathLog = LoggablePathLength(scope.pPath, scope.pathLen);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
               "CookieStore: Added Cookie %s , value %s", in.pair.pName, kHiddenValue);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "Cookie path %.*s, cookie domain %.*s",
               pathLog, scope.pPath, LogLength(scope.domainLen), scope.pDomain);
    return Refusal::kNone;
}

// StoreCookie's work under the lock; true when the cookie was handled. A
// refusal is logged while the texts its lines show still exist.
bool TakeInCookie(HTTPCookieMgr& store, Cookie** ppHead, StreamSourceUTCClock* clock,
                  char* setCookie, const char* url) {
    Intake in;
    if (streambytes::HasFieldControl(setCookie)) {
        LogRefusal(Refusal::kControlCharacters, in.detail);
        return false;
    }
    const size_t size = strlen(setCookie) + 1;
    HeapText copy;
    if (!copy.Allocate(size)) {
        return false;
    }
    memcpy(copy.Get(), setCookie, size);
    Refusal reason = ReadCookie(clock, copy.Get(), url, in);
    if (reason == Refusal::kNone) {
        const bool insecure = url != nullptr && !in.scope.url.isHttps;
        reason = PlaceCookie(store, ppHead, clock, setCookie, insecure, in);
    }
    LogRefusal(reason, in.detail);
    return reason == Refusal::kNone;
}

}  // namespace

HTTPCookieMgr::HTTPCookieMgr()
    : m_pCookies(nullptr), m_hCriticalSection(nullptr), m_pSourceClock(nullptr) {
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
    if (m_hCriticalSection == nullptr) {
        return false;
    }
    Tavik_CriticalSection_Enter(m_hCriticalSection);
    bool added = false;
    if (pSetCookie != nullptr && (pUrl != nullptr || bRaw)) {
        added = TakeInCookie(*this, &m_pCookies, m_pSourceClock, pSetCookie, pUrl);
    }
    Tavik_CriticalSection_Leave(m_hCriticalSection);
    return added;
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
    if (ppHead == nullptr || pNameValue == nullptr || pNameValue->pName == nullptr ||
        pNameValue->pValue == nullptr) {
        return false;
    }
    const char* domain = pDomain != nullptr ? pDomain : "";
    const char* path = pPath != nullptr ? pPath : "";
    const char* text = pCookieText != nullptr ? pCookieText : "";
    const size_t lengths[5] = {strlen(pNameValue->pName), strlen(text), strlen(pNameValue->pValue),
                               streambytes::BoundedLength(domain, domainLen),
                               streambytes::BoundedLength(path, pathLen)};
    size_t size = 0;
    if (!CookieBlockSize(lengths, size)) {
        return false;
    }
    void* block = Tavik_malloc(size, __FILE__, __LINE__);
    if (block == nullptr) {
        return false;
    }
    memset(block, 0, size);
    HTTPCookie* cookie = new (block) HTTPCookie();
    cookie->flags = flags;
    cookie->expiryTime = expiryTime;
    if (m_pSourceClock == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "HTTPCookieMgr::CreateCookie m_pSourceClock is NULL");
        Tavik_free(block, __FILE__, __LINE__);
        return false;
    }
    const double now = m_pSourceClock->GetUTCTimeInMsec();
    cookie->lastAccessTime = now;
    cookie->creationTime = creationTime != 0.0 ? creationTime : now;
    char* cursor = static_cast<char*>(block) + offsetof(HTTPCookie, name);
    PlaceText(cursor, pNameValue->pName, lengths[0]);
    cookie->pCookieText = PlaceText(cursor, text, lengths[1]);
    cookie->pValue = PlaceText(cursor, pNameValue->pValue, lengths[2]);
    cookie->pDomain = PlaceText(cursor, domain, lengths[3]);
    cookie->pPath = PlaceText(cursor, path, lengths[4]);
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
           std_strnicmp(pCookie->pDomain, pDomain, domainLen) == 0 &&
           strlen(pCookie->pPath) == pathLen && std_strncmp(pCookie->pPath, pPath, pathLen) == 0;
}

void HTTPCookieMgr::DeleteCookie(HTTPCookie** ppLink) {
    if (ppLink == nullptr || *ppLink == nullptr) {
        return;
    }
    HTTPCookie* cookie = *ppLink;
    *ppLink = cookie->pNext;
    Tavik_free(cookie, __FILE__, __LINE__);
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
    const size_t d = strlen(cookie.pDomain);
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
    return PathBegins(url.path, url.pathLen, cookie.pPath);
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

    Assembly(char* url_, bool raw, bool sizeQuery, double now_, char* buffer, size_t capacity)
        : pUrl(url_), bRaw(raw), bSizeQuery(sizeQuery), now(now_), writer(buffer, capacity) {}

    bool Qualifies(const Cookie& cookie) {
        if (bRaw && pUrl == nullptr) {
            return true;
        }
        if (pUrl == nullptr) {
            return false;
        }
        if (!splitTried) {
            splitTried = true;
            urlUsable = url.Split(pUrl) == cookiestore::kSplitOk;
        }
        return urlUsable && CookieMatches(cookie, url);
    }

    void Add(Cookie& cookie) {
        const char* name = CookieName(&cookie);
        const size_t nameLen = strlen(name);
        const size_t valueLen = strlen(cookie.pValue);
        const size_t textLen = strlen(cookie.pCookieText);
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
                cookie.lastAccessTime = now;
            }
        }
        any = true;
    }
};

void WalkCookies(Cookie** ppHead, Assembly& assembly, bool selecting) {
    for (Cookie** link = ppHead; *link != nullptr;) {
        Cookie* cookie = *link;
        if (IsExpired(*cookie, assembly.now)) {
            DeleteExpired(link);
            continue;
        }
        if (selecting && assembly.Qualifies(*cookie)) {
            assembly.Add(*cookie);
        }
        link = &cookie->pNext;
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
    if (pHeaderName != nullptr) {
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
        Assembly assembly(pUrl, bRaw, sizeQuery, now, pHeaderValue, headerValueSize);
        WalkCookies(&m_pCookies, assembly, sizeQuery || pHeaderValue != nullptr);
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
