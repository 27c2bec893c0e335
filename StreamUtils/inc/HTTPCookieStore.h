#ifndef STREAMUTILS_HTTPCOOKIESTORE_H
#define STREAMUTILS_HTTPCOOKIESTORE_H

#include <stddef.h>
#include <stdint.h>

#include "StreamUtilsExport.h"
#include "Tavik_CriticalSection.h"

class StreamSourceUTCClock;
namespace cookiestore {
struct StoreIndex;
}

// An in-memory cookie jar. StoreCookie takes in one Set-Cookie value for the
// URL of the request that brought it; GetCookies builds the Cookie header of
// a later request. Cookies live in one singly linked list in the order of
// the Cookie header (longer paths first, then earlier creation), guarded by
// one critical section that every locked operation holds for its whole run.
// Beside the list the store indexes its cookies by domain, so that intake
// and header assembly touch only the cookies of the domains concerned, and
// by use, so that a full store finds the one to evict without a walk.
// "Now" comes from a UTC clock the caller lends (SetTimeSource).
//
// All times are UTC milliseconds since 1970-01-01T00:00:00 as double.
// Every operation that is not marked "locked" takes no lock; applied to the
// store's list it must run under the store's lock.
class STREAMUTILS_API HTTPCookieMgr {
  public:
    // Cookie flags.
    enum : uint32_t {
        COOKIE_PERSISTENT = 1,  // a Max-Age or Expires attribute gave an expiry
        COOKIE_HOST_ONLY = 2,   // no Domain attribute: the domain is the request host
        COOKIE_SECURE = 4,      // goes only to https:// URLs
        COOKIE_HTTP_ONLY = 8    // goes only to URLs with an http:// or https:// prefix
    };

    // What one store keeps at most (the sizes RFC 6265 section 6.1 asks a
    // client to support). A Set-Cookie text longer than MAX_SET_COOKIE_BYTES
    // is refused whole; a cookie whose name and value together are longer
    // than MAX_COOKIE_NAME_VALUE_BYTES is refused; an attribute whose value is
    // longer than MAX_COOKIE_ATTRIBUTE_VALUE_BYTES is ignored (RFC 6265bis
    // section 5.6). A new cookie for a domain that holds
    // MAX_COOKIES_PER_DOMAIN cookies, or for a store that holds MAX_COOKIES,
    // first evicts the least recently used one there; expired cookies are
    // removed before anything is counted.
    //
    // A record keeps, of the Set-Cookie text, the name/value segment and the
    // attributes the store applied (unknown, ignored and overridden ones are
    // dropped), so what a cookie holds is bounded by its name and value and
    // by the few attributes it uses, never by what else a server sent. A
    // text whose attributes all count is kept as it came.
    enum : size_t {
        MAX_SET_COOKIE_BYTES = 8192,
        MAX_COOKIE_NAME_VALUE_BYTES = 4096,
        MAX_COOKIE_ATTRIBUTE_VALUE_BYTES = 1024,
        MAX_COOKIES_PER_DOMAIN = 180,
        MAX_COOKIES = 3000
    };

    // What one StoreCookie did with its Set-Cookie text. The first three
    // took the text in (StoreCookie gives true); every other value names the
    // one rule that refused it. CookieDecisionText gives each a short
    // English text; the log lines of the store are a separate, fixed
    // interface.
    enum CookieDecision : int {
        COOKIE_STORED = 0,                  // a new cookie
        COOKIE_REPLACED,                    // replaced one of its name, domain and path
        COOKIE_DELETED_BY_EXPIRY,           // an expiry at or before now: the older one
                                            // (if any) is removed, nothing is stored
        COOKIE_REFUSED_ARGUMENTS,           // null text, null URL without raw mode, or a
                                            // store without its critical section
        COOKIE_REFUSED_CONTROL_CHARACTERS,  // a control character other than tab
        COOKIE_REFUSED_TEXT_SIZE,           // longer than MAX_SET_COOKIE_BYTES
        COOKIE_REFUSED_PARSE,               // no name/value pair
        COOKIE_REFUSED_SIZE_LIMIT,          // name and value over MAX_COOKIE_NAME_VALUE_BYTES
        COOKIE_REFUSED_NO_TIME_SOURCE,      // no clock lent (SetTimeSource)
        COOKIE_REFUSED_URL,                 // the request URL cannot be split
        COOKIE_REFUSED_DOMAIN,              // Domain does not domain-match the request host
        COOKIE_REFUSED_PUBLIC_SUFFIX,       // Domain is a public suffix other than the host
        COOKIE_REFUSED_SECURE_OVER_HTTP,    // Secure, over a URL that is not https://
        COOKIE_REFUSED_SECURE_OVERLAP,      // would replace or shadow a stored Secure cookie
        COOKIE_REFUSED_ALLOCATION           // memory was short
    };

    // Which limit, if any, made a StoreCookie evict a cookie to make room.
    enum CookieEviction : int {
        COOKIE_EVICTED_NONE = 0,
        COOKIE_EVICTED_FOR_DOMAIN_LIMIT,  // the cookie's domain held MAX_COOKIES_PER_DOMAIN
        COOKIE_EVICTED_FOR_STORE_LIMIT    // the store held MAX_COOKIES
    };

    // What StoreCookie hands back besides its result. `pEvictedName` (may be
    // null) receives, bounded by `evictedNameSize` and terminated, the name
    // of the cookie evicted, "" when none was.
    struct StoreOutcome {
        CookieDecision decision = COOKIE_REFUSED_ARGUMENTS;
        CookieEviction eviction = COOKIE_EVICTED_NONE;
        char* pEvictedName = nullptr;
        size_t evictedNameSize = 0;
    };

    // A short English text for a decision or an eviction ("stored",
    // "refused: Secure over http", ...); never null, "unknown" for a value
    // out of range. The texts may be reworded; compare the values.
    static const char* CookieDecisionText(CookieDecision decision);
    static const char* CookieEvictionText(CookieEviction eviction);

    // One cookie, stored with its texts in one block: the record, then the
    // name (beginning at `name`), the Set-Cookie text, the value, the domain
    // and the path, each NUL-terminated. The four pointers point into the
    // block and are never null. Freed as one piece.
    struct HTTPCookie {
        HTTPCookie* pNext;      // next (older) cookie, null at the end
        char* pCookieText;      // the Set-Cookie text as kept (see the limits)
        char* pValue;           // the value
        char* pDomain;          // domain it belongs to, may be empty
        char* pPath;            // path it belongs to, may be empty
        double expiryTime;      // meaningful with COOKIE_PERSISTENT, else 0.0
        double lastAccessTime;  // creation, then each normal-mode header fill
        double creationTime;    // carried over from a replaced persistent cookie
        uint32_t flags;         // COOKIE_* bits
        uint64_t sequence;      // the store's intake count when stored: breaks time ties
        char name[1];           // start of the name; the block goes on past it
    };

    // A name/value pair pointing into a text that ParseNVPairs cut in place.
    struct NVPair {
        char* pName;
        char* pValue;
    };

    // Empty store, no time source. If the critical section cannot be created
    // every locked operation fails.
    HTTPCookieMgr();
    // Frees every cookie and releases the critical section; the lent clock
    // is not touched. Locked.
    ~HTTPCookieMgr();

    HTTPCookieMgr(const HTTPCookieMgr&) = delete;
    HTTPCookieMgr& operator=(const HTTPCookieMgr&) = delete;

    // Lends the store its source of "now" (null allowed). The store never
    // deletes it; the caller keeps it alive while the store may use it. Locked.
    void SetTimeSource(StreamSourceUTCClock* pClock);

    // Takes in one Set-Cookie value received for `pUrl`; `pSetCookie` is not
    // modified. True when a cookie was added (replacing any older one of the
    // same name, domain and path), and true for a deletion: a Max-Age of 0 or
    // less, or an Expires at or before now, removes that older cookie and
    // stores nothing. Max-Age saturates at 2^31 - 1 seconds either way.
    // `pUrl` may be null only with `bRaw`: the cookie then gets an empty
    // domain and path. The rules of RFC 6265 section 5.3 for Path and for
    // repeated attributes hold: the last of a repeated attribute counts, a
    // Path beginning with "/" is taken whatever the request path, any other
    // Path (or none) gives the default path, the request path up to its last
    // "/" (or all of it when that is its first character). The request path
    // ends before "?" and "#". A text with a control character other than
    // tab is refused. Over a URL that is not https://, a Secure cookie is
    // refused, and so is any cookie that would replace or shadow a stored
    // Secure cookie of its name. A Domain that is a public suffix (co.uk) is
    // refused unless it is the request host itself, which keeps the cookie
    // host-only. Needs a time source. Locked.
    bool StoreCookie(char* pSetCookie, const char* pUrl, bool bRaw);

    // The same intake, also handing back its decision and any eviction in
    // `outcome`. Writes the same log lines. Locked.
    bool StoreCookie(char* pSetCookie, const char* pUrl, bool bRaw, StoreOutcome& outcome);

    // The Cookie header for `pUrl`: "Cookie" into `pHeaderName` (capacity
    // `headerNameSize`; when null, `headerNameSize` is set to 7). With
    // `headerValueSize` 0 it reports the bytes the value needs, NUL included,
    // and writes nothing; otherwise it writes at most `headerValueSize` bytes
    // of "name=value; ..." (longer paths first, then earlier creation, as
    // RFC 6265 section 5.4 orders them) into `pHeaderValue`, cut and
    // terminated when short. Raw mode gives the kept Set-Cookie texts and
    // takes a null URL as "every cookie". Removes expired cookies. True when
    // any cookie goes with the URL; false also without a time source. Locked.
    bool GetCookies(char* pUrl, char* pHeaderName, size_t& headerNameSize, char* pHeaderValue,
                    size_t& headerValueSize, bool bRaw);

    // True when `pCookie` goes with `pUrl` by domain, path (RFC 6265 section
    // 5.1.4: the paths are equal, or the cookie's path is a prefix that ends
    // in "/" or is followed by "/"; the request path ends before "?" and
    // "#"), Secure and HttpOnly; expiry is not looked at.
    // Reads the URL in place and allocates nothing unless its port is not
    // plain digits. False for null arguments or a URL that cannot be split.
    static bool IsCookieValidForURL(HTTPCookie* pCookie, char* pUrl);

    // Cuts up to `maxPairs` pairs "name<separator>value" out of the text at
    // *ppCursor, segments ending at any of `pDelimiters`; names and values are
    // trimmed, empty segments skipped. Stores them in `pPairs` (may be null),
    // advances the cursor past the last segment used and returns the count.
    static int ParseNVPairs(char** ppCursor, const char* pDelimiters, char separator,
                            NVPair* pPairs, int maxPairs);

    // Allocates a cookie from the pair, the first `domainLen` characters of
    // `pDomain` and the first `pathLen` of `pPath`, and links it in front of
    // *ppHead. A `creationTime` of 0.0 stands for now. False, with nothing
    // allocated, when memory is short or there is no time source.
    bool CreateCookie(HTTPCookie** ppHead, NVPair* pNameValue, const char* pDomain,
                      size_t domainLen, const char* pPath, size_t pathLen, double expiryTime,
                      unsigned int flags, double creationTime, char* pCookieText);

    // True when a new cookie of this name (ignoring case), domain (the first
    // `domainLen` characters, ignoring case) and path (the first `pathLen`,
    // exact) would replace `pCookie`.
    static bool DoesCookieSupersedes(HTTPCookie* pCookie, const char* pName, const char* pDomain,
                                     size_t domainLen, const char* pPath, size_t pathLen);

    // Unlinks the cookie *ppLink points to (the link takes its pNext) and
    // frees it.
    static void DeleteCookie(HTTPCookie** ppLink);

    // A cookie date ("Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov 6 08:49:37
    // 1994" or "Sunday, 06-Nov-94 08:49:37 GMT") as UTC milliseconds, or 0.0
    // when the text is no such date. Cuts `pDate` in place.
    static double ParseCookieDate(char* pDate);

    // True when `pMonth` is one of "Jan" .. "Dec" (case-sensitive); then
    // *pMonthIndex (may be null) gets 0 .. 11.
    static bool parsemonth(const char* pMonth, unsigned int* pMonthIndex);

    // Splits the first `urlLen` characters of `pUrl` (never past its NUL)
    // into host, port and path; the URL is not modified. The requested sizes
    // always get the bytes each text needs, NUL included; a given buffer
    // receives a bounded, terminated copy. The scheme prefixes "http://" and
    // "https://" are recognised ignoring case. The host is the authority
    // (ended by "/", "?" or "#") after its last "@", without the port; a
    // bracketed IPv6 host keeps its brackets. The path runs from the first
    // "/" after the prefix to the end, or is "/". False for a null URL, a
    // `urlLen` of SIZE_MAX, a short memory, or a port that is 0 in 16 bits.
    static bool GetUrlHostPortRelativePath(const char* pUrl, size_t urlLen, char* pHostName,
                                           size_t hostNameBufSize, size_t& hostNameBufSizeRequested,
                                           unsigned short& port, char* pRelativePath,
                                           size_t relativePathBufSize,
                                           size_t& relativePathBufSizeRequested);

    // The split behind GetUrlHostPortRelativePath, cutting the writable
    // `pUrl` in place. A null URL gives path "/" and port 80 only.
    static void FillHostPortPath(char* pUrl, char* pHostName, size_t hostNameBufSize,
                                 size_t& hostNameBufSizeRequested, unsigned short& port,
                                 char* pRelativePath, size_t relativePathBufSize,
                                 size_t& relativePathBufSizeRequested);

    // Reports and copies `pHost`; a null host changes nothing.
    static void FillHostName(char* pHostName, size_t hostNameBufSize,
                             size_t& hostNameBufSizeRequested, const char* pHost);

    // The port in `pPortText` (optional blanks and sign, then digits) kept to
    // 16 bits; 80 when the text is null, has no digits or is 0.
    static void FillPortNumber(unsigned short& port, const char* pPortText);

    // Reports and copies `pPath`, or "/" when it is null.
    static void FillRelativePath(char* pRelativePath, size_t relativePathBufSize,
                                 size_t& relativePathBufSizeRequested, const char* pPath);

  private:
    friend struct HTTPCookieMgrTestPeer;    // defined only by the tests and fuzz targets
    friend struct cookiestore::StoreIndex;  // the store's indexes, internal to the library

    // Levels of the skip lists over the header order (above the list
    // itself) and over the use order, and chains of cookies by domain; sized
    // for MAX_COOKIES.
    enum : size_t { kIndexLevels = 6, kDomainSlots = 256 };

    HTTPCookie* m_pCookies;
    Tavik_CriticalSectionHandle m_hCriticalSection;
    StreamSourceUTCClock* m_pSourceClock;
    uint64_t m_nIntakes;                     // numbers the cookies in the order they were stored
    HTTPCookie* m_pLevels[kIndexLevels];     // skip-list heads; level 0 is m_pCookies
    HTTPCookie* m_pUsedFirst[kIndexLevels];  // use order: least recently used first
    HTTPCookie* m_pUsedLast[kIndexLevels];   // and most recently used last, per level
    HTTPCookie* m_pDomains[kDomainSlots];    // chains by domain hash, in header order
    size_t m_nCookies;                       // in the list
    size_t m_nSecure;                        // of them with COOKIE_SECURE
    double m_dEarliestExpiry;                // no persistent cookie expires before this
};

#endif
