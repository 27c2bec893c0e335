#ifndef STREAMUTILS_HTTPCOOKIESTORE_H
#define STREAMUTILS_HTTPCOOKIESTORE_H

#include <stddef.h>
#include <stdint.h>

#include "StreamUtilsExport.h"
#include "Tavik_CriticalSection.h"

class StreamSourceUTCClock;

// An in-memory cookie jar. StoreCookie takes in one Set-Cookie value for the
// URL of the request that brought it; GetCookies builds the Cookie header of
// a later request. Cookies live in one singly linked list, newest first,
// guarded by one critical section that every locked operation holds for its
// whole run. "Now" comes from a UTC clock the caller lends (SetTimeSource).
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
    // client to support). A cookie whose name and value together are longer
    // than MAX_COOKIE_NAME_VALUE_BYTES is refused. A new cookie for a domain
    // that holds MAX_COOKIES_PER_DOMAIN cookies, or for a store that holds
    // MAX_COOKIES, first evicts the least recently used one there; expired
    // cookies are removed before anything is counted.
    enum : size_t {
        MAX_COOKIE_NAME_VALUE_BYTES = 4096,
        MAX_COOKIES_PER_DOMAIN = 180,
        MAX_COOKIES = 3000
    };

    // One cookie, stored with its texts in one block: the record, then the
    // name (beginning at `name`), the Set-Cookie text, the value, the domain
    // and the path, each NUL-terminated. The four pointers point into the
    // block and are never null. Freed as one piece.
    struct HTTPCookie {
        HTTPCookie* pNext;      // next (older) cookie, null at the end
        char* pCookieText;      // the whole Set-Cookie text as received
        char* pValue;           // the value
        char* pDomain;          // domain it belongs to, may be empty
        char* pPath;            // path it belongs to, may be empty
        double expiryTime;      // meaningful with COOKIE_PERSISTENT, else 0.0
        double lastAccessTime;  // creation, then each normal-mode header fill
        double creationTime;    // carried over from a replaced persistent cookie
        uint32_t flags;         // COOKIE_* bits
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
    // domain and path. The request path used for Path and the default path
    // ends before "?" and "#". A text with a control character other than
    // tab is refused. Over a URL that is not https://, a Secure cookie is
    // refused, and so is any cookie that would replace or shadow a stored
    // Secure cookie of its name. A Domain that is a public suffix (co.uk) is
    // refused unless it is the request host itself, which keeps the cookie
    // host-only. Needs a time source. Locked.
    bool StoreCookie(char* pSetCookie, const char* pUrl, bool bRaw);

    // The Cookie header for `pUrl`: "Cookie" into `pHeaderName` (capacity
    // `headerNameSize`; when null, `headerNameSize` is set to 7). With
    // `headerValueSize` 0 it reports the bytes the value needs, NUL included,
    // and writes nothing; otherwise it writes at most `headerValueSize` bytes
    // of "name=value; ..." (newest first) into `pHeaderValue`, cut and
    // terminated when short. Raw mode gives the whole Set-Cookie texts and
    // takes a null URL as "every cookie". Removes expired cookies. True when
    // any cookie goes with the URL; false also without a time source. Locked.
    bool GetCookies(char* pUrl, char* pHeaderName, size_t& headerNameSize, char* pHeaderValue,
                    size_t& headerValueSize, bool bRaw);

    // True when `pCookie` goes with `pUrl` by domain, path (the request path
    // ends before "?" and "#"), Secure and HttpOnly; expiry is not looked at.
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
    HTTPCookie* m_pCookies;
    Tavik_CriticalSectionHandle m_hCriticalSection;
    StreamSourceUTCClock* m_pSourceClock;
};

#endif
