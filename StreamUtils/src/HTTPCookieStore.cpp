// The cookie jar keeps one list, newest first; every public locked
// operation holds the store's critical section from start to end, clock call
// included, so intake, header assembly and clock changes never interleave.
//
// A cookie is one heap block: the record, whose last member is where the
// name begins, then the Set-Cookie text, the value, the domain and the path.
// The strings are reached from the block's start and the name's offset so
// that nothing indexes the declared one-byte array past its end.
//
// Request URLs are split in place into host and path buffers of exactly
// their sizes; a URL whose port text only the exported splitter reads (with
// its messages) goes through its two-call size negotiation instead. Header
// assembly splits the request URL once per call and matches every cookie
// against that one host and path.
//
// Where the library is built with the public-suffix list, a Domain that is
// a public suffix may name only the request host, and then binds the cookie
// to that host alone; otherwise every site under the suffix would get it.
//
// Cookie values are credentials and request queries often carry signed
// tokens: no log line ever shows a value, and logged paths stop before "?".
#include "HTTPCookieStore.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "PublicSuffix.h"
#include "StreamLog.h"
#include "StreamSourceClock.h"
#include "StreamSourceTimeUtils.h"
#include "StreamTextUtils.h"
#include "Tavik_Memory.h"
#include "Tavik_StdText.h"

namespace {

using Cookie = HTTPCookieMgr::HTTPCookie;

const char kHttpPrefix[] = "http://";
const char kHttpsPrefix[] = "https://";
const size_t kHttpPrefixLen = sizeof(kHttpPrefix) - 1;
const size_t kHttpsPrefixLen = sizeof(kHttpsPrefix) - 1;
const unsigned short kDefaultPort = 80;
const uint32_t kPortMask = 0xFFFFu;

const char kHeaderName[] = "Cookie";
const char kValueSeparator[] = "; ";
const size_t kValueSeparatorLen = sizeof(kValueSeparator) - 1;
// Stands in for a cookie value in every log line.
const char kHiddenValue[] = "(hidden)";

const char kMonthTable[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const int kMonthNameLen = 3;
const int kFewestDateTokens = 4;
const int kMostDateTokens = 6;
const unsigned int kLastTwoDigitYear = 99;
const unsigned int kLastYearOf1900s = 69;  // two-digit years above it are 19xx

// One NUL per string stored behind the record: name, text, value, domain, path.
const size_t kCookieTerminators = 5;
const double kMsecPerSecond = 1000.0;

// Length of `text` up to its NUL, but at most `limit`.
size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') {
        ++n;
    }
    return n;
}

// Length of the scheme prefix `url` begins with ("http://" or "https://",
// any letter case), 0 for none.
size_t SchemePrefixLength(const char* url) {
    if (std_strnicmp(url, kHttpPrefix, kHttpPrefixLen) == 0) {
        return kHttpPrefixLen;
    }
    if (std_strnicmp(url, kHttpsPrefix, kHttpsPrefixLen) == 0) {
        return kHttpsPrefixLen;
    }
    return 0;
}

bool IsHttpsUrl(const char* url) {
    return std_strnicmp(url, kHttpsPrefix, kHttpsPrefixLen) == 0;
}

bool BeginsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool IsAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// atoi's notion of leading white space in the C locale.
bool IsAtoiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A byte that would let a stored text break a header line; tab is allowed.
bool IsControlByte(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool HasControlCharacter(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (IsControlByte(*p)) {
            return true;
        }
    }
    return false;
}

// A length as the precision of "%.*s".
int LogLength(size_t length) {
    const size_t maxInt = 0x7FFFFFFF;
    return static_cast<int>(length < maxInt ? length : maxInt);
}

// How many characters of a path may go into a log line: up to its query.
int LoggablePathLength(const char* path, size_t length) {
    const void* query = std_memchr(path, '?', length);
    if (query != nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(query) - path);
    }
    return LogLength(length);
}

int LoggablePathLength(const char* path) {
    return LoggablePathLength(path, strlen(path));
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
        if (!IsAsciiDigit(c) && c != '.') {
            return false;
        }
        digit = digit || IsAsciiDigit(c);
    }
    return digit;
}

const char* CookieName(const Cookie* cookie) {
    return reinterpret_cast<const char*>(cookie) + offsetof(Cookie, name);
}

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

enum SplitStatus { kSplitOk, kSplitRefused, kSplitNoMemory, kSplitFailed };

// The most digits a port can have.
const size_t kMostPortDigits = 5;

// Host and path of a request URL, located where FillHostPortPath would cut
// them out of its copy of the URL.
struct UrlParts {
    const char* host = nullptr;
    size_t hostLen = 0;
    const char* path = nullptr;
    size_t pathLen = 0;
};

// A port of 1 to kMostPortDigits plain digits, 1 to 65535, filling its
// text: FillPortNumber reads it without a message and to the same number.
bool IsPlainPort(const char* text, size_t length) {
    if (length == 0 || length > kMostPortDigits) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!IsAsciiDigit(c)) {
            return false;
        }
        value = value * 10u + (c - '0');
    }
    return value != 0 && value <= kPortMask;
}

// FillHostPortPath's reading of `url`, without a copy. False when the URL
// names a port that is not plain, which only the general splitter reads
// with its messages.
bool LocateUrlParts(const char* url, UrlParts& parts) {
    const char* hostStart = url + SchemePrefixLength(url);
    const char* slash = std_strchr(hostStart, '/');
    parts.path = slash != nullptr ? slash : "/";
    parts.pathLen = strlen(parts.path);
    const char* authorityEnd = hostStart + strcspn(hostStart, "/?#");
    const char* host = hostStart;
    const void* at = std_memrchr(hostStart, '@', static_cast<size_t>(authorityEnd - hostStart));
    if (at != nullptr) {
        host = static_cast<const char*>(at) + 1;
    }
    const size_t rest = static_cast<size_t>(authorityEnd - host);
    const char* hostEnd = authorityEnd;
    const char* port = nullptr;
    const char* close = rest != 0 && host[0] == '['
                            ? static_cast<const char*>(std_memchr(host, ']', rest))
                            : nullptr;
    if (close != nullptr) {
        hostEnd = close + 1;
        if (hostEnd < authorityEnd && *hostEnd == ':') {
            port = hostEnd + 1;
        }
    } else {
        const char* colon = static_cast<const char*>(std_memchr(host, ':', rest));
        if (colon != nullptr) {
            hostEnd = colon;
            port = colon + 1;
        }
    }
    if (port != nullptr && !IsPlainPort(port, static_cast<size_t>(authorityEnd - port))) {
        return false;
    }
    parts.host = host;
    parts.hostLen = static_cast<size_t>(hostEnd - host);
    return true;
}

// A request URL split into host and path buffers of exactly the sizes the
// splitter asked for.
struct SplitUrl {
    HeapText host;
    HeapText path;
    bool hasScheme = false;
    bool isHttps = false;

    SplitStatus Split(const char* url) {
        hasScheme = SchemePrefixLength(url) != 0;
        isHttps = IsHttpsUrl(url);
        UrlParts parts;
        if (!LocateUrlParts(url, parts)) {
            return SplitWithMessages(url);
        }
        if (!host.Allocate(parts.hostLen + 1) || !path.Allocate(parts.pathLen + 1)) {
            return kSplitNoMemory;
        }
        PlaceAt(host.Get(), parts.host, parts.hostLen);
        PlaceAt(path.Get(), parts.path, parts.pathLen);
        return kSplitOk;
    }

    static void PlaceAt(char* buffer, const char* text, size_t length) {
        memcpy(buffer, text, length);
        buffer[length] = '\0';
    }

    // The two-call negotiation with the exported splitter, for the URLs
    // whose port text it reads with a message.
    SplitStatus SplitWithMessages(const char* url) {
        const size_t urlLen = strlen(url);
        size_t hostSize = 0;
        size_t pathSize = 0;
        unsigned short port = 0;
        if (!HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, nullptr, 0, hostSize, port,
                                                       nullptr, 0, pathSize)) {
            return kSplitRefused;
        }
        if (!host.Allocate(hostSize) || !path.Allocate(pathSize)) {
            return kSplitNoMemory;
        }
        size_t hostNeeded = 0;
        size_t pathNeeded = 0;
        if (!HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, host.Get(), hostSize,
                                                       hostNeeded, port, path.Get(), pathSize,
                                                       pathNeeded)) {
            return kSplitFailed;
        }
        return kSplitOk;
    }
};

// Cookie domain against request host: a host-only cookie needs the very
// host; any other takes the host or any of its subdomains.
bool DomainMatches(const Cookie& cookie, const char* host) {
    const size_t d = strlen(cookie.pDomain);
    const size_t h = strlen(host);
    if ((cookie.flags & HTTPCookieMgr::COOKIE_HOST_ONLY) != 0 || d >= h) {
        return d == h && std_stricmp(host, cookie.pDomain) == 0;
    }
    return host[h - d - 1] == '.' && std_stricmp(host + (h - d), cookie.pDomain) == 0;
}

bool CookieMatches(const Cookie& cookie, const SplitUrl& url) {
    if ((cookie.flags & HTTPCookieMgr::COOKIE_HTTP_ONLY) != 0 && !url.hasScheme) {
        return false;
    }
    if (!DomainMatches(cookie, url.host.Get())) {
        return false;
    }
    if ((cookie.flags & HTTPCookieMgr::COOKIE_SECURE) != 0 && !url.isHttps) {
        return false;
    }
    return BeginsWith(url.path.Get(), cookie.pPath);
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

// Max-Age (seconds from now, read as signed 32 bits) before Expires. False,
// after its message, when a valid Max-Age finds no clock.
bool ComputeExpiry(StreamSourceUTCClock* clock, CookieAttributes& attrs, double& expiry) {
    unsigned int seconds = 0;
    if (attrs.pMaxAge != nullptr && parseuint32(attrs.pMaxAge, 0, &seconds)) {
        if (clock == nullptr) {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                       "HTTPCookieMgr::StoreCookie m_pSourceClock is NULL");
            return false;
        }
        const int64_t wrap = int64_t{1} << 32;
        const int64_t signedSeconds = seconds > 0x7FFFFFFFu ? int64_t{seconds} - wrap : seconds;
        expiry = clock->GetUTCTimeInMsec() + static_cast<double>(signedSeconds) * kMsecPerSecond;
        attrs.flags |= HTTPCookieMgr::COOKIE_PERSISTENT;
    } else if (attrs.pExpires != nullptr) {
        const double date = HTTPCookieMgr::ParseCookieDate(attrs.pExpires);
        if (date != 0.0) {
            expiry = date;
            attrs.flags |= HTTPCookieMgr::COOKIE_PERSISTENT;
        }
    }
    return true;
}

// Where an accepted cookie belongs; domain and path point into the
// working copy or into the split URL.
struct CookieScope {
    SplitUrl url;
    const char* pDomain = "";
    size_t domainLen = 0;
    const char* pPath = "";
    size_t pathLen = 0;
};

bool ChoosePath(const char* name, const char* attrPath, CookieScope& scope) {
    const char* requestPath = scope.url.path.Get();
    if (attrPath != nullptr) {
        if (!BeginsWith(requestPath, attrPath)) {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for Path Mismatch ", name);
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "url path %.*s, cookie path %.*s", LoggablePathLength(requestPath),
                       requestPath, LoggablePathLength(attrPath), attrPath);
            return false;
        }
        scope.pPath = attrPath;
        scope.pathLen = strlen(attrPath);
        return true;
    }
    // The request path up to its last "/", unless that is its first character.
    const size_t length = strlen(requestPath);
    const void* lastSlash = std_memrchr(requestPath, '/', length);
    size_t keep = length;
    if (lastSlash != nullptr && lastSlash != requestPath) {
        keep = static_cast<size_t>(static_cast<const char*>(lastSlash) - requestPath) + 1;
    }
    scope.pPath = requestPath;
    scope.pathLen = keep;
    return true;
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

bool ChooseDomain(const char* name, const char* attrDomain, CookieScope& scope, uint32_t& flags) {
    const char* host = scope.url.host.Get();
    if (attrDomain == nullptr) {
        TakeHostAsDomain(host, scope, flags);
        return true;
    }
    const char* domain = attrDomain[0] == '.' ? attrDomain + 1 : attrDomain;
    const bool publicSuffix = IsPublicSuffix(domain);
    // A suffix may still name the request host itself, but only where the
    // one-dot rule lets it name a host at all (Domain=com from host com not).
    if (publicSuffix && std_stricmp(domain, host) == 0 && DomainAttributeAccepted(domain, host)) {
        TakeHostAsDomain(host, scope, flags);
        return true;
    }
    if (publicSuffix || !DomainAttributeAccepted(domain, host)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "CookieStore: Discard Cookie %s for Domain Mismatch", name);
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "url domain %s, cookie domain %s",
                   host, domain);
        return false;
    }
    scope.pDomain = domain;
    scope.domainLen = strlen(domain);
    return true;
}

// Splits the request URL and accepts or refuses the cookie by path, then
// domain, logging each refusal.
bool ResolveScope(const char* name, const char* url, const CookieAttributes& attrs,
                  CookieScope& scope, uint32_t& flags) {
    switch (scope.url.Split(url)) {
        case kSplitOk:
            break;
        case kSplitRefused:
            return false;
        case kSplitNoMemory:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for allocation faliure", name);
            return false;
        case kSplitFailed:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie %s for URL Parse", name);
            return false;
    }
    return ChoosePath(name, attrs.pPath, scope) && ChooseDomain(name, attrs.pDomain, scope, flags);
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

// Removes the first cookie the new one supersedes; returns the creation
// time to carry over (0.0 for "now").
double ReplaceOlder(Cookie** ppHead, const char* name, const CookieScope& scope) {
    const size_t nameLen = strlen(name);
    Cookie** link = ppHead;
    while (*link != nullptr &&
           !(MaySupersede(**link, name, nameLen, scope.domainLen) &&
             HTTPCookieMgr::DoesCookieSupersedes(*link, name, scope.pDomain, scope.domainLen,
                                                 scope.pPath, scope.pathLen))) {
        link = &(*link)->pNext;
    }
    if (*link == nullptr) {
        return 0.0;
    }
    const Cookie* old = *link;
    const double creation =
        (old->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 ? old->creationTime : 0.0;
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "CookieStore: Superdedes Cookie %s",
               name);
    HTTPCookieMgr::DeleteCookie(link);
    return creation;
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
    SplitUrl url;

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
            urlUsable = url.Split(pUrl) == kSplitOk;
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

bool IsExpired(const Cookie& cookie, double now) {
    return (cookie.flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 && cookie.expiryTime < now;
}

void WalkCookies(Cookie** ppHead, Assembly& assembly, bool selecting) {
    for (Cookie** link = ppHead; *link != nullptr;) {
        Cookie* cookie = *link;
        if (IsExpired(*cookie, assembly.now)) {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Delete Expired Cookie %s, Value %s", CookieName(cookie),
                       kHiddenValue);
            HTTPCookieMgr::DeleteCookie(link);
            continue;
        }
        if (selecting && assembly.Qualifies(*cookie)) {
            assembly.Add(*cookie);
        }
        link = &cookie->pNext;
    }
}

// The time fields of a cookie date; each piece must convert whole.
bool ParseClock(char* text, Tavik_Time_DateTime& record) {
    if (strchop(text, ":") != 3) {
        return false;
    }
    unsigned int hour = 0;
    unsigned int minute = 0;
    unsigned int second = 0;
    if (!parseuint32(strchopped_nth(text, 0), 10, &hour) ||
        !parseuint32(strchopped_nth(text, 1), 10, &minute) ||
        !parseuint32(strchopped_nth(text, 2), 10, &second)) {
        return false;
    }
    record.hour = static_cast<int32_t>(hour);
    record.minute = static_cast<int32_t>(minute);
    record.second = static_cast<int32_t>(second);
    return true;
}

// Day, month index (0 to 11) and year into the record; a two-digit year
// above 69 is 19xx, any other two-digit year 20xx.
void SetCalendarDate(unsigned int day, unsigned int monthIndex, unsigned int year,
                     Tavik_Time_DateTime& record) {
    if (year <= kLastTwoDigitYear) {
        year += year > kLastYearOf1900s ? 1900 : 2000;
    }
    record.day = static_cast<int32_t>(day);
    record.month = static_cast<int32_t>(monthIndex + 1);
    record.year = static_cast<int32_t>(year);
}

bool ParseDayMonthYear(const char* day, const char* month, const char* year,
                       Tavik_Time_DateTime& record) {
    unsigned int dayValue = 0;
    unsigned int monthIndex = 0;
    unsigned int yearValue = 0;
    if (!parseuint32(day, 10, &dayValue) || !HTTPCookieMgr::parsemonth(month, &monthIndex) ||
        !parseuint32(year, 10, &yearValue)) {
        return false;
    }
    SetCalendarDate(dayValue, monthIndex, yearValue, record);
    return true;
}

// Token `n` of a chopped writable text, as a writable pointer.
char* Token(char* text, int n) {
    return text + (strchopped_nth(text, n) - text);
}

bool IsGmtZone(const char* zone) {
    return std_strncmp(zone, "GMT", 3) == 0;
}

// The three layouts in their plain form (single fields of plain digits, a
// zone of exactly "GMT", a clock of HH:MM:SS) are read here without the
// general cutting and number parsing; the result, and the NULs left in the
// text, are those of the general reading. Anything else is left to it.
struct DateField {
    char* start;
    size_t length;
};

const size_t kClockLength = 8;  // HH:MM:SS
const size_t kMostDayDigits = 2;
const size_t kMostYearDigits = 4;

// The blank-separated fields of `text`, at most kMostDateTokens + 1 of them;
// `length` becomes the length of the text.
int SplitDateFields(char* text, DateField (&fields)[kMostDateTokens + 1], size_t& length) {
    int count = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0' || count > kMostDateTokens) {
            break;
        }
        char* start = p;
        while (*p != ' ' && *p != '\0') {
            ++p;
        }
        fields[count++] = DateField{start, static_cast<size_t>(p - start)};
    }
    length = static_cast<size_t>(p - text) + strlen(p);
    return count;
}

// 1 to `most` plain decimal digits.
bool PlainNumber(const char* text, size_t length, size_t most, unsigned int& value) {
    if (length == 0 || length > most) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!IsAsciiDigit(c)) {
            return false;
        }
        value = value * 10u + (c - '0');
    }
    return true;
}

bool PlainMonth(const char* text, size_t length, unsigned int& index) {
    if (length != static_cast<size_t>(kMonthNameLen)) {
        return false;
    }
    for (index = 0; index < 12; ++index) {
        if (memcmp(kMonthTable + index * kMonthNameLen, text, kMonthNameLen) == 0) {
            return true;
        }
    }
    return false;
}

bool PlainDayMonthYear(const DateField& day, const DateField& month, const DateField& year,
                       Tavik_Time_DateTime& record) {
    unsigned int dayValue = 0;
    unsigned int monthIndex = 0;
    unsigned int yearValue = 0;
    if (!PlainNumber(day.start, day.length, kMostDayDigits, dayValue) ||
        !PlainMonth(month.start, month.length, monthIndex) ||
        !PlainNumber(year.start, year.length, kMostYearDigits, yearValue)) {
        return false;
    }
    SetCalendarDate(dayValue, monthIndex, yearValue, record);
    return true;
}

bool PlainClock(const DateField& clock, Tavik_Time_DateTime& record) {
    const char* t = clock.start;
    unsigned int hour = 0;
    unsigned int minute = 0;
    unsigned int second = 0;
    if (clock.length != kClockLength || t[2] != ':' || t[5] != ':' || !PlainNumber(t, 2, 2, hour) ||
        !PlainNumber(t + 3, 2, 2, minute) || !PlainNumber(t + 6, 2, 2, second)) {
        return false;
    }
    record.hour = static_cast<int32_t>(hour);
    record.minute = static_cast<int32_t>(minute);
    record.second = static_cast<int32_t>(second);
    return true;
}

bool PlainGmt(const DateField& zone) {
    return zone.length == 3 && memcmp(zone.start, "GMT", 3) == 0;
}

// DD-Mon-YY, cut at its two dashes the way strchop cuts it.
bool PlainDashedDate(const DateField& date, Tavik_Time_DateTime& record, char* (&dashes)[2]) {
    char* firstDash = static_cast<char*>(std_memchr(date.start, '-', date.length));
    if (firstDash == nullptr) {
        return false;
    }
    const size_t dayLength = static_cast<size_t>(firstDash - date.start);
    const size_t secondDashAt = dayLength + 1 + kMonthNameLen;
    if (secondDashAt >= date.length || date.start[secondDashAt] != '-') {
        return false;
    }
    dashes[0] = firstDash;
    dashes[1] = date.start + secondDashAt;
    const DateField day{date.start, dayLength};
    const DateField month{firstDash + 1, static_cast<size_t>(kMonthNameLen)};
    const DateField year{dashes[1] + 1, date.length - secondDashAt - 1};
    return PlainDayMonthYear(day, month, year, record);
}

// True when `text` has one of the plain layouts; then it is cut as the
// general reading cuts it and `record` holds its fields.
bool ReadPlainCookieDate(char* text, Tavik_Time_DateTime& record) {
    DateField fields[kMostDateTokens + 1];
    size_t length = 0;
    const int count = SplitDateFields(text, fields, length);
    const DateField* clock = nullptr;
    char* dashes[2] = {nullptr, nullptr};
    bool plain = false;
    if (count == 6) {
        clock = &fields[4];
        plain = PlainGmt(fields[5]) && PlainDayMonthYear(fields[1], fields[2], fields[3], record) &&
                PlainClock(*clock, record);
    } else if (count == 5) {
        clock = &fields[3];
        plain = PlainDayMonthYear(fields[2], fields[1], fields[4], record) &&
                PlainClock(*clock, record);
    } else if (count == 4) {
        clock = &fields[2];
        plain = PlainGmt(fields[3]) && PlainDashedDate(fields[1], record, dashes) &&
                PlainClock(*clock, record);
    }
    if (!plain) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ') {
            text[i] = '\0';
        }
    }
    clock->start[2] = '\0';
    clock->start[5] = '\0';
    for (char* dash : dashes) {
        if (dash != nullptr) {
            *dash = '\0';
        }
    }
    return true;
}

// StoreCookie's work under the lock, on a working copy of the text.
bool TakeInCookie(HTTPCookieMgr& store, Cookie** ppHead, StreamSourceUTCClock* clock,
                  char* setCookie, const char* url) {
    const size_t size = strlen(setCookie) + 1;
    HeapText copy;
    if (!copy.Allocate(size)) {
        return false;
    }
    memcpy(copy.Get(), setCookie, size);
    char* cursor = copy.Get();
    HTTPCookieMgr::NVPair pair;
    if (HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', &pair, 1) != 1) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "CookieStore: Discard Cookie without Name Value pair");
        return false;
    }
    SwapIfNameless(pair);
    CookieAttributes attrs;
    ReadAttributes(&cursor, attrs);
    double expiry = 0.0;
    CookieScope scope;
    if (!ComputeExpiry(clock, attrs, expiry) ||
        (url != nullptr && !ResolveScope(pair.pName, url, attrs, scope, attrs.flags))) {
        return false;
    }
    const double creation = ReplaceOlder(ppHead, pair.pName, scope);
    const int pathLog = LoggablePathLength(scope.pPath, scope.pathLen);
    if (!store.CreateCookie(ppHead, &pair, scope.pDomain, scope.domainLen, scope.pPath,
                            scope.pathLen, expiry, attrs.flags, creation, setCookie)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "CookieStore: Discard Cookie %s for allocation faliure, path %.*s", pair.pName,
                   pathLog, scope.pPath);
        return false;
    }
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
               "CookieStore: Added Cookie %s , value %s", pair.pName, kHiddenValue);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "Cookie path %.*s, cookie domain %.*s",
               pathLog, scope.pPath, LogLength(scope.domainLen), scope.pDomain);
    return true;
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
        if (HasControlCharacter(pSetCookie)) {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "CookieStore: Discard Cookie with control characters");
        } else {
            added = TakeInCookie(*this, &m_pCookies, m_pSourceClock, pSetCookie, pUrl);
        }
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
                               BoundedLength(domain, domainLen), BoundedLength(path, pathLen)};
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
    SplitUrl url;
    return url.Split(pUrl) == kSplitOk && CookieMatches(*pCookie, url);
}

double HTTPCookieMgr::ParseCookieDate(char* pDate) {
    if (pDate == nullptr) {
        return 0.0;
    }
    Tavik_Time_DateTime record;
    memset(&record, 0, sizeof(record));
    if (ReadPlainCookieDate(pDate, record)) {
        return StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(record);
    }
    memset(&record, 0, sizeof(record));
    // Every token is located before any of them is cut further: the cuts add
    // NULs that strchopped_nth would take for token ends.
    const int count = strchop(pDate, " ");
    if (count < kFewestDateTokens || count > kMostDateTokens) {
        return 0.0;
    }
    char* tokens[kMostDateTokens];
    for (int i = 0; i < count; ++i) {
        tokens[i] = Token(pDate, i);
    }
    bool parsed = false;
    if (count == 6) {  // Sun, 06 Nov 1994 08:49:37 GMT
        parsed = IsGmtZone(tokens[5]) &&
                 ParseDayMonthYear(tokens[1], tokens[2], tokens[3], record) &&
                 ParseClock(tokens[4], record);
    } else if (count == 5) {  // Sun Nov 6 08:49:37 1994
        parsed = ParseDayMonthYear(tokens[2], tokens[1], tokens[4], record) &&
                 ParseClock(tokens[3], record);
    } else {  // Sunday, 06-Nov-94 08:49:37 GMT
        char* date = tokens[1];
        parsed = IsGmtZone(tokens[3]) && strchop(date, "-") == 3 &&
                 ParseDayMonthYear(Token(date, 0), Token(date, 1), Token(date, 2), record) &&
                 ParseClock(tokens[2], record);
    }
    return parsed ? StreamSourceTimeUtils::ConvertSysTimeToMSecFromEpoch(record) : 0.0;
}

bool HTTPCookieMgr::parsemonth(const char* pMonth, unsigned int* pMonthIndex) {
    if (pMonth == nullptr || BoundedLength(pMonth, kMonthNameLen + 1) != kMonthNameLen) {
        return false;
    }
    return strmxnstr(kMonthTable, pMonth, kMonthNameLen, pMonthIndex);
}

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
        const size_t length = BoundedLength(pUrl, urlLen);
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
    char* hostStart = pUrl + SchemePrefixLength(pUrl);
    // The path is taken before the authority is cut, from the first "/".
    FillRelativePath(pRelativePath, relativePathBufSize, relativePathBufSizeRequested,
                     std_strchr(hostStart, '/'));
    *std_strchrsend(hostStart, "/?#") = '\0';
    char* host = hostStart;
    void* at = std_memrchr(hostStart, '@', strlen(hostStart));
    if (at != nullptr) {
        host = static_cast<char*>(at) + 1;
    }
    char* portText = nullptr;
    char* close = host[0] == '[' ? std_strchr(host, ']') : nullptr;
    if (close != nullptr) {
        if (close[1] == ':') {
            portText = close + 2;
        }
        close[1] = '\0';
    } else {
        char* colon = std_strchr(host, ':');
        if (colon != nullptr) {
            *colon = '\0';
            portText = colon + 1;
        }
    }
    if (portText != nullptr) {
        FillPortNumber(port, portText);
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
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pPortText);
    while (IsAtoiSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    uint32_t low = 0;
    bool nonZero = false;
    for (; IsAsciiDigit(*p); ++p) {
        low = (low * 10u + static_cast<uint32_t>(*p - '0')) & kPortMask;
        nonZero = nonZero || *p != '0';
    }
    if (!nonZero) {
        STREAM_LOG(STREAM_LOG_MODULE_COOKIE_URL, STREAM_LOG_ERROR,
                   "HTTPCookieStore::PopulatePortNumber - Error in  parsing");
        return;
    }
    port = static_cast<unsigned short>((negative ? 0u - low : low) & kPortMask);
}

void HTTPCookieMgr::FillRelativePath(char* pRelativePath, size_t relativePathBufSize,
                                     size_t& relativePathBufSizeRequested, const char* pPath) {
    const char* path = pPath != nullptr ? pPath : "/";
    relativePathBufSizeRequested = strlen(path) + 1;
    if (pRelativePath != nullptr) {
        std_strlcpy(pRelativePath, path, relativePathBufSize);
    }
}
