// A sequence of Set-Cookie intakes and Cookie header requests against one
// store, with a client clock that moves and is sometimes taken away. Texts
// and URLs come from the input, either raw or assembled from the attribute
// names and hosts the store cares about. After every step the list must
// hold no two cookies of one identity, stand in the header's order (longer
// paths first, then earlier creation), each record must keep its texts in
// order inside its one block, and no expired cookie may outlive a header
// request or a handled intake. Each intake's decision is checked against a
// model of the rules written apart from the store: the last valid of each
// attribute, the path a Path attribute or the request gives, the domain
// (one label at most above the Domain, never a public suffix of the
// checked-in list unless it is the host, never another name for an IP
// literal), the expiry a Max-Age or Expires gives, deletions, and Secure
// only from https. Each header request is sized, then filled into buffers
// of every size from 1 up, and the text must be what the model's matching
// rules (the RFC 6265 path boundary included) pick from the list. Every
// intake evicts exactly when its domain or the store is at its limit, and
// then the cookie a walk of the list finds least recently used (ties to the
// earlier intake); the limits build of this target starts each input there.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CookieStorePeer.h"
#include "CookieUrlModel.h"
#include "FuzzInput.h"
#include "HTTPCookieStore.h"
#include "PublicSuffix.h"
#include "StreamSourceClock.h"

namespace {

using cookietest::Cookie;
using cookietest::Head;
using cookietest::NameOf;

const char kTarget[] = "cookie store";
constexpr int kMaxSteps = 48;
// Built a second time as HTTPCookieStoreLimitsFuzzer, where every input
// first fills the domain example.com, the whole store or both to their
// limits (some 180 or 3000 intakes) and then takes fewer steps, each of
// which checks that many cookies.
#ifndef COOKIE_STORE_FUZZ_AT_LIMITS
#define COOKIE_STORE_FUZZ_AT_LIMITS 0
#endif
constexpr bool kAtLimits = COOKIE_STORE_FUZZ_AT_LIMITS != 0;
constexpr int kStepsAtLimits = 16;
constexpr size_t kMaxText = 96;
constexpr size_t kEverySizeUpTo = 256;  // longer values get a few sizes only
constexpr uint32_t kAllFlags = HTTPCookieMgr::COOKIE_PERSISTENT | HTTPCookieMgr::COOKIE_HOST_ONLY |
                               HTTPCookieMgr::COOKIE_SECURE | HTTPCookieMgr::COOKIE_HTTP_ONLY;

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

class MovingClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return m_now; }
    void Move(fuzz::Input& in) {
        static const double kSteps[] = {0.0,     1.0,        999.0, 1000.0,
                                        60000.0, 86400000.0, 2.6e9, -1000.0};
        const uint8_t choice = in.Byte();
        if (choice < 0xf0)
            m_now += kSteps[choice % 8] * (1 + choice / 8);
        else
            m_now = static_cast<double>(static_cast<int32_t>(in.U32())) * 1000.0;
    }
    double Now() const { return m_now; }
    void Add(double ms) { m_now += ms; }

  private:
    double m_now = 1700000000000.0;
};

std::vector<Cookie*> List(HTTPCookieMgr& store) {
    std::vector<Cookie*> cookies;
    for (Cookie* c = Head(store); c != nullptr; c = c->pNext) {
        cookies.push_back(c);
        Require(cookies.size() < 100000, "the list does not end");
    }
    return cookies;
}

// The texts follow the fixed members in the order name, cookie text, value,
// domain, path, and the whole run lies in addressable memory of one block.
void CheckRecord(const Cookie* c) {
    const char* name = NameOf(c);
    Require(c->pCookieText == name + strlen(name) + 1, "cookie text does not follow the name");
    Require(c->pValue == c->pCookieText + strlen(c->pCookieText) + 1,
            "value does not follow the cookie text");
    Require(c->pDomain == c->pValue + strlen(c->pValue) + 1, "domain does not follow the value");
    Require(c->pPath == c->pDomain + strlen(c->pDomain) + 1, "path does not follow the domain");
    const char* end = c->pPath + strlen(c->pPath) + 1;
    const size_t size = static_cast<size_t>(end - reinterpret_cast<const char*>(c));
    Require(__asan_region_is_poisoned(const_cast<Cookie*>(c), size) == nullptr,
            "a cookie's texts leave its block");
    Require((c->flags & ~kAllFlags) == 0, "unknown flag bits");
    Require((c->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 || c->expiryTime == 0.0,
            "a session cookie has an expiry");
    for (const char* p = c->pCookieText; *p; ++p)
        Require(static_cast<unsigned char>(*p) >= 0x20 || *p == '\t',
                "a stored cookie text holds a control character");
}

void CheckList(HTTPCookieMgr& store) {
    const std::vector<Cookie*> cookies = List(store);
    for (size_t i = 0; i < cookies.size(); ++i) {
        CheckRecord(cookies[i]);
        if (i > 0) {
            const size_t before = strlen(cookies[i - 1]->pPath);
            const size_t here = strlen(cookies[i]->pPath);
            Require(before > here || (before == here &&
                                      cookies[i - 1]->creationTime <= cookies[i]->creationTime),
                    "the list is not in the header's order");
        }
    }
    // Identities as name and domain in lower case and the path as it is,
    // sorted, so that a full store is checked without comparing every pair.
    std::vector<std::string> identities;
    for (const Cookie* c : cookies) {
        std::string identity = std::string(NameOf(c)) + '\0' + c->pDomain;
        for (char& ch : identity)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        identities.push_back(identity + '\0' + c->pPath);
    }
    std::sort(identities.begin(), identities.end());
    Require(std::adjacent_find(identities.begin(), identities.end()) == identities.end(),
            "two cookies of one identity");
}

// ---- the model: the rules as a client reads them, kept apart from the store

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           EqualIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

struct ModelUrl : fuzz::ModelAuthority {
    std::string path;  // the request path: no query, no fragment
};

ModelUrl ReadUrl(const std::string& url) {
    ModelUrl m;
    static_cast<fuzz::ModelAuthority&>(m) = fuzz::ReadModelAuthority(url);
    m.path = "/";
    if (m.end < url.size() && url[m.end] == '/')
        m.path = url.substr(m.end, url.find_first_of("?#", m.end) - m.end);
    return m;
}

// RFC 6265 section 5.1.4.
bool ModelPathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    return requestPath.size() == cookiePath.size() ||
           (!cookiePath.empty() && cookiePath.back() == '/') ||
           requestPath[cookiePath.size()] == '/';
}

// Whether a stored cookie goes with a request URL.
bool ModelGoes(const Cookie* c, const ModelUrl& url) {
    if (!url.usable)
        return false;
    if ((c->flags & HTTPCookieMgr::COOKIE_HTTP_ONLY) && !url.scheme)
        return false;
    if ((c->flags & HTTPCookieMgr::COOKIE_SECURE) && !url.https)
        return false;
    const std::string domain = c->pDomain;
    const bool domainOk =
        (c->flags & HTTPCookieMgr::COOKIE_HOST_ONLY)
            ? EqualIgnoringCase(url.host, domain)
            : EqualIgnoringCase(url.host, domain) || EndsWithIgnoringCase(url.host, "." + domain);
    return domainOk && ModelPathMatches(url.path, c->pPath);
}

// A Set-Cookie text as a client reads it: segments at ";", each trimmed of
// blanks, tabs, CR and LF on both sides of its "="; the first non-empty one
// is the pair; of the attributes (recognised by the store's keyword
// prefixes, in any case) the last one counts whose value is at most 1,024
// bytes and, for Max-Age and Expires, converts.
struct ModelCookie {
    bool pair = false;
    std::string name;
    bool hasPath = false;
    std::string path;
    bool hasDomain = false;
    std::string domain;
    bool hasMaxAge = false;
    long long maxAge = 0;  // seconds, saturated at +-(2^31 - 1)
    bool hasExpires = false;
    bool expiresKnown = false;  // false for a date that reads as the epoch
    double expires = 0.0;
    bool secure = false;
};

std::string ModelTrim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool ModelNameIs(const std::string& name, const char* keyword) {
    return strncasecmp(name.c_str(), keyword, strlen(keyword)) == 0;
}

// strtoul's base-0 reading of the whole text, as seconds saturated at
// 2^31 - 1 either way.
bool ModelMaxAge(const std::string& text, long long& seconds) {
    size_t i = 0;
    while (i < text.size() && fuzz::ModelIsSpace(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const std::string digits = text.substr(i);
    if (digits.empty() || fuzz::ModelIsSpace(digits[0]) || digits[0] == '-' || digits[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(digits.c_str(), &end, 0);
    if (end == digits.c_str() || *end != '\0' || end != digits.c_str() + digits.size())
        return false;
    const long long most = 0x7FFFFFFF;
    const long long magnitude = errno == ERANGE || value > static_cast<unsigned long long>(most)
                                    ? most
                                    : static_cast<long long>(value);
    seconds = negative ? -magnitude : magnitude;
    return true;
}

ModelCookie ReadModelCookie(const std::string& text) {
    ModelCookie m;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string segment = text.substr(at, end - at);
        at = end + 1;
        if (segment.empty())
            continue;
        const size_t eq = segment.find('=');
        const std::string name = ModelTrim(segment.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : ModelTrim(segment.substr(eq + 1));
        if (!m.pair) {
            m.pair = true;
            m.name = eq == std::string::npos && name == segment ? "" : name;
            continue;
        }
        if (value.size() > HTTPCookieMgr::MAX_COOKIE_ATTRIBUTE_VALUE_BYTES)
            continue;
        if (ModelNameIs(name, "Domain")) {
            m.hasDomain = true;
            m.domain = value;
        } else if (ModelNameIs(name, "Path")) {
            m.hasPath = true;
            m.path = value;
        } else if (ModelNameIs(name, "Max-Age")) {
            long long seconds = 0;
            if (ModelMaxAge(value, seconds)) {
                m.hasMaxAge = true;
                m.maxAge = seconds;
            }
        } else if (ModelNameIs(name, "Expires")) {
            // The date reader has a differential target of its own.
            std::vector<char> date(value.c_str(), value.c_str() + value.size() + 1);
            const double when = HTTPCookieMgr::ParseCookieDate(date.data());
            if (when != 0.0 || value.find("1970") != std::string::npos) {
                m.hasExpires = true;
                m.expiresKnown = when != 0.0;
                m.expires = when;
            }
        } else if (ModelNameIs(name, "Secure")) {
            m.secure = true;
        }
    }
    return m;
}

bool ModelIsIpLiteral(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos &&
           host.find_first_of("0123456789") != std::string::npos;
}

// A plain DNS name, on which libpsl's list and the checked-in one agree.
bool ModelPlainName(const std::string& name) {
    return !name.empty() &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
}

// A cookie just stored from `url` for `text` is placed as the model says.
void CheckStored(const Cookie* c, const std::string& text, const std::string& url, double now) {
    const ModelUrl m = ReadUrl(url);
    const ModelCookie model = ReadModelCookie(text);
    Require(model.pair, "a cookie stored without a name/value pair");
    const std::string domain = c->pDomain;
    if (c->flags & HTTPCookieMgr::COOKIE_HOST_ONLY) {
        Require(domain == m.host, "a host-only cookie's domain is not the host");
    } else {
        Require(model.hasDomain, "a domain cookie without a Domain");
        std::string wanted = model.domain;
        if (!wanted.empty() && wanted[0] == '.')
            wanted.erase(0, 1);
        Require(domain == wanted, "the domain is not the last Domain that counts");
        if (!EqualIgnoringCase(m.host, domain)) {
            Require(!ModelIsIpLiteral(m.host), "an IP literal's cookie names another host");
            Require(EndsWithIgnoringCase(m.host, "." + domain),
                    "a Domain that is not above the host");
            const std::string label = m.host.substr(0, m.host.size() - domain.size() - 1);
            Require(label.find('.') == std::string::npos, "a Domain more than one label up");
        }
        Require(
            !ModelPlainName(domain) || !publicsuffix::IsListedSuffix(domain.data(), domain.size()),
            "a public suffix kept as a Domain");
    }
    std::string path;
    if (model.hasPath && !model.path.empty() && model.path[0] == '/') {
        path = model.path;
    } else {
        const size_t slash = m.path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? m.path : m.path.substr(0, slash + 1);
    }
    Require(c->pPath == path, "the path is neither the Path that counts nor the default");
    Require(!(c->flags & HTTPCookieMgr::COOKIE_SECURE) || m.https, "a Secure cookie from http");
    const bool persistent = (c->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0;
    if (model.hasMaxAge) {
        Require(persistent && c->expiryTime == now + static_cast<double>(model.maxAge) * 1000.0,
                "the expiry is not now plus the Max-Age that counts");
        Require(model.maxAge > 0, "a Max-Age of 0 or less stored a cookie");
    } else if (model.hasExpires && model.expiresKnown) {
        Require(persistent && c->expiryTime == model.expires,
                "the expiry is not the Expires that counts");
        Require(model.expires > now, "an Expires at or before now stored a cookie");
    } else if (!model.hasExpires) {
        Require(!persistent, "a cookie without Max-Age or Expires is persistent");
    }
}

std::string Piece(fuzz::Input& in, const char* const* table, size_t count) {
    const uint8_t choice = in.Byte();
    return choice < count ? table[choice] : in.Text(16);
}

std::string SetCookieText(fuzz::Input& in) {
    if (in.Byte() & 1)
        return in.Text(kMaxText);
    static const char* const kNames[] = {"a", "A", "b", "", "sid", " a "};
    static const char* const kAttributes[] = {"Domain=",
                                              "Domain=.",
                                              "Path=",
                                              "Max-Age=",
                                              "Expires=",
                                              "Secure",
                                              "HttpOnly",
                                              "secure",
                                              "domain=",
                                              "path=/",
                                              "max-age=0x10",
                                              "Max-Age=-1",
                                              "Expires=Wed, 09 Jun 2021 10:18:14 GMT",
                                              "Domain=example.com",
                                              "Domain=.example.com",
                                              "Domain=a.example.com",
                                              "Domain=com",
                                              "Domain=localhost",
                                              "Domain=co.uk",
                                              "Path=/dir/",
                                              "Path=/x",
                                              "Path=/di",
                                              "Path=dir",
                                              "Max-Age=0",
                                              "Max-Age=99999999999",
                                              "Expires=Thu, 01 Jan 1970 00:00:00 GMT",
                                              "Expires=Wed, 09 Jun 2100 10:18:14 GMT",
                                              "Domain=uk",
                                              "Domain=blogspot.com",
                                              "Domain=1.2.3.4",
                                              "Domain=2.3.4",
                                              "Domain=example.co.uk"};
    constexpr size_t kAttributeCount = sizeof kAttributes / sizeof kAttributes[0];
    std::string text = Piece(in, kNames, 6);
    if (in.Byte() & 1)
        text += "=" + in.Text(12);
    for (int n = in.Byte() % 5; n > 0; --n)
        text += ";" + std::string(in.Byte() % 2, ' ') + Piece(in, kAttributes, kAttributeCount) +
                in.Text(8);
    return text;
}

std::string Url(fuzz::Input& in) {
    if (in.Byte() & 1)
        return in.Text(kMaxText);
    static const char* const kSchemes[] = {"http://", "https://", "HTTPS://", "", "ftp://"};
    static const char* const kHosts[] = {"example.com",
                                         "a.example.com",
                                         "b.a.example.com",
                                         "notexample.com",
                                         "u@notexample.com",
                                         "[::1]",
                                         "127.0.0.1",
                                         "localhost",
                                         "",
                                         "www.example.co.uk",
                                         "EXAMPLE.com",
                                         "1.2.3.4",
                                         "a.blogspot.com",
                                         "co.uk"};
    static const char* const kPaths[] = {"/",      "/dir/page", "/dir/",    "/dir",
                                         "/Dir/x", "/x/y?z=1",  "?q=/dir/", "#/dir/x",
                                         "",       "/dirx",     "/di/x",    "/dir/sub/x"};
    std::string url = Piece(in, kSchemes, 5) + Piece(in, kHosts, 14);
    if (in.Byte() & 1)
        url += ":" + std::to_string(in.Byte() * 311);
    return url + Piece(in, kPaths, 12);
}

std::vector<char> Writable(const std::string& text) {
    std::vector<char> copy(text.c_str(), text.c_str() + strlen(text.c_str()) + 1);
    return copy;
}

void CheckNoExpired(HTTPCookieMgr& store, double now) {
    for (Cookie* c : List(store))
        Require(!((c->flags & HTTPCookieMgr::COOKIE_PERSISTENT) && c->expiryTime < now),
                "an expired cookie outlived a header request or an intake");
}

// The cookie the latest intake made: the one with the highest sequence.
const Cookie* Newest(HTTPCookieMgr& store) {
    const Cookie* newest = nullptr;
    for (const Cookie* c : List(store))
        if (newest == nullptr || c->sequence > newest->sequence)
            newest = c;
    return newest;
}

// What the eviction model needs of a cookie held before an intake.
struct Held {
    uint64_t sequence;
    double lastAccess;
    std::string name;
    std::string domain;
    bool live;  // not expired at the intake's now, so not swept by it
};

std::vector<Held> Holdings(HTTPCookieMgr& store, bool clockSet, double now) {
    std::vector<Held> held;
    for (const Cookie* c : List(store)) {
        const bool expired =
            clockSet && (c->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 && c->expiryTime < now;
        held.push_back({c->sequence, c->lastAccessTime, NameOf(c), c->pDomain, !expired});
    }
    return held;
}

// The least recently used of the live cookies (of `domain` unless null),
// as a plain walk finds it, and how many there are.
const Held* ModelOldest(const std::vector<Held>& held, const std::string* domain, size_t& count) {
    const Held* oldest = nullptr;
    count = 0;
    for (const Held& h : held) {
        if (!h.live || (domain != nullptr && !EqualIgnoringCase(h.domain, *domain)))
            continue;
        ++count;
        if (oldest == nullptr || h.lastAccess < oldest->lastAccess ||
            (h.lastAccess == oldest->lastAccess && h.sequence < oldest->sequence))
            oldest = &h;
    }
    return oldest;
}

// A stored cookie evicted one exactly when its domain or the store was
// full, and then the least recently used one there.
void CheckEviction(const std::vector<Held>& before, HTTPCookieMgr& store, const Cookie* made,
                   const HTTPCookieMgr::StoreOutcome& outcome) {
    const std::string domain = made->pDomain;
    size_t inDomain = 0;
    size_t inStore = 0;
    const Held* oldestInDomain = ModelOldest(before, &domain, inDomain);
    const Held* oldestInStore = ModelOldest(before, nullptr, inStore);
    if (outcome.eviction == HTTPCookieMgr::COOKIE_EVICTED_NONE) {
        Require(outcome.decision == HTTPCookieMgr::COOKIE_REPLACED ||
                    (inDomain < HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN &&
                     inStore < HTTPCookieMgr::MAX_COOKIES),
                "a full domain or store took a cookie without evicting one");
        return;
    }
    Require(outcome.decision == HTTPCookieMgr::COOKIE_STORED, "a replacement evicted a cookie");
    const bool forDomain = outcome.eviction == HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT;
    Require(forDomain ? inDomain >= HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN
                      : inDomain < HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN &&
                            inStore >= HTTPCookieMgr::MAX_COOKIES,
            "an eviction for a limit not reached");
    std::set<uint64_t> kept;
    for (const Cookie* c : List(store))
        kept.insert(c->sequence);
    const Held* gone = nullptr;
    for (const Held& h : before) {
        if (h.live && kept.count(h.sequence) == 0) {
            Require(gone == nullptr, "an eviction removed two live cookies");
            gone = &h;
        }
    }
    const Held* oldest = forDomain ? oldestInDomain : oldestInStore;
    Require(gone != nullptr && gone == oldest, "the evicted cookie is not the least recently used");
    Require(gone->name.substr(0, outcome.evictedNameSize - 1) == outcome.pEvictedName,
            "the evicted name is not the evicted cookie's");
}

void Store(HTTPCookieMgr& store, const MovingClock& clock, bool clockSet, fuzz::Input& in, bool raw,
           bool nullUrl) {
    std::vector<char> text = Writable(SetCookieText(in));
    const std::vector<char> url = Writable(Url(in));
    const std::vector<char> original = text;
    const size_t before = List(store).size();
    const Cookie* newestBefore = Newest(store);
    const uint64_t sequenceBefore = newestBefore != nullptr ? newestBefore->sequence : 0;
    HTTPCookieMgr::StoreOutcome outcome;
    char evicted[32];
    outcome.pEvictedName = evicted;
    outcome.evictedNameSize = sizeof(evicted);
    const std::vector<Held> held = Holdings(store, clockSet, clock.Now());
    const bool added = store.StoreCookie(text.data(), nullUrl ? nullptr : url.data(), raw, outcome);
    Require(text == original, "StoreCookie modified the caller's text");
    Require(added == (outcome.decision <= HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY),
            "the result disagrees with the decision");
    const std::vector<Cookie*> after = List(store);
    Require(after.size() <= before + 1, "an intake added more than one cookie");
    if (clockSet && added)
        CheckNoExpired(store, clock.Now());
    const bool created = outcome.decision == HTTPCookieMgr::COOKIE_STORED ||
                         outcome.decision == HTTPCookieMgr::COOKIE_REPLACED;
    const Cookie* newest = Newest(store);
    Require(created == (newest != nullptr &&
                        (newestBefore == nullptr || newest->sequence > sequenceBefore)),
            "a cookie was made exactly when the decision says so");
    Require(outcome.eviction == HTTPCookieMgr::COOKIE_EVICTED_NONE || created,
            "an eviction without a new cookie");
    if (!created) {
        Require(after.size() <= before, "an intake that stored nothing added a cookie");
        if (outcome.decision == HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY) {
            const ModelCookie model = ReadModelCookie(text.data());
            Require((model.hasMaxAge && model.maxAge <= 0) ||
                        (!model.hasMaxAge && model.hasExpires &&
                         (!model.expiresKnown || model.expires <= clock.Now())),
                    "a deletion without an expiry at or before now");
        }
        return;
    }
    Require(newest->lastAccessTime == clock.Now(), "a new cookie was not created now");
    CheckEviction(held, store, newest, outcome);
    // The record keeps the pair's segment and the attributes that count.
    const std::string kept = newest->pCookieText;
    const std::string pairSegment = std::string(text.data()).substr(0, strcspn(text.data(), ";"));
    Require(
        kept.size() <= strlen(text.data()) && kept.compare(0, pairSegment.size(), pairSegment) == 0,
        "the kept text is not the pair and some attributes");
    if (nullUrl)
        Require(newest->pDomain[0] == '\0' && newest->pPath[0] == '\0',
                "a cookie taken without URL has a domain or path");
    else
        CheckStored(newest, text.data(), url.data(), clock.Now());
}

// What a fill must write, from the list as the size query left it.
std::string Expected(HTTPCookieMgr& store, const std::vector<char>* url, bool raw, bool& any) {
    std::string value;
    any = false;
    const ModelUrl model = ReadUrl(url != nullptr ? url->data() : "");
    for (Cookie* c : List(store)) {
        const bool goes = url == nullptr ? raw : ModelGoes(c, model);
        if (url != nullptr) {
            std::vector<char> copy = *url;
            Require(goes == HTTPCookieMgr::IsCookieValidForURL(c, copy.data()),
                    "IsCookieValidForURL disagrees with the model");
        }
        if (!goes)
            continue;
        if (any)
            value += "; ";
        if (raw)
            value += c->pCookieText;
        else
            value += std::string(*NameOf(c) ? std::string(NameOf(c)) + "=" : "") + c->pValue;
        any = true;
    }
    return value;
}

std::vector<size_t> Sizes(size_t needed) {
    std::vector<size_t> sizes;
    if (needed <= kEverySizeUpTo) {
        for (size_t s = 1; s <= needed + 1; ++s)
            sizes.push_back(s);
    } else {
        for (size_t s : {size_t{1}, size_t{2}, needed / 2, needed - 1, needed, needed + 1})
            sizes.push_back(s);
    }
    return sizes;
}

void Request(HTTPCookieMgr& store, const MovingClock& clock, bool clockSet, fuzz::Input& in) {
    const bool raw = in.Byte() & 1;
    const bool nullUrl = raw && (in.Byte() & 1);
    std::vector<char> url = Writable(Url(in));
    const std::vector<char> original = url;
    char* pUrl = nullUrl ? nullptr : url.data();

    size_t nameSize = 0;
    size_t valueSize = 0;
    const bool any = store.GetCookies(pUrl, nullptr, nameSize, nullptr, valueSize, raw);
    Require(url == original, "GetCookies modified the URL");
    if (!clockSet) {
        Require(!any && nameSize == 0 && valueSize == 0, "GetCookies without a clock");
        return;
    }
    Require(nameSize == 7, "header name size");
    CheckNoExpired(store, clock.Now());
    CheckList(store);
    bool expectedAny = false;
    const std::string expected = Expected(store, nullUrl ? nullptr : &url, raw, expectedAny);
    Require(any == expectedAny, "GetCookies result disagrees with the model");
    Require(valueSize == expected.size() + 1, "size query disagrees with the list");

    const uint8_t nameSizeBase = in.Byte();
    for (size_t size : Sizes(valueSize)) {
        std::vector<char> name(1 + (nameSizeBase + size) % 9, 'x');
        std::vector<char> value(size, 'x');
        size_t nameCap = name.size();
        size_t valueCap = size;
        const bool filled =
            store.GetCookies(pUrl, name.data(), nameCap, value.data(), valueCap, raw);
        Require(filled == any && nameCap == name.size() && valueCap == size, "fill arguments");
        Require(strncmp(name.data(), "Cookie", name.size() - 1) == 0 &&
                    name[std::min<size_t>(name.size() - 1, 6)] == '\0',
                "header name");
        if (!any) {
            Require(value[0] == 'x', "a fill without cookies wrote the value");
            continue;
        }
        const size_t kept = std::min(size - 1, expected.size());
        Require(memcmp(value.data(), expected.data(), kept) == 0 && value[kept] == '\0',
                "filled value is not the expected text, cut and terminated");
    }
    if (any && !raw) {
        std::vector<char> copy = url;
        for (Cookie* c : List(store))
            if (HTTPCookieMgr::IsCookieValidForURL(c, copy.data()))
                Require(c->lastAccessTime == clock.Now(), "a sent cookie kept its last access");
    }
    // A fill with no buffer selects nothing.
    size_t nameCap = 0;
    size_t valueCap = 16;
    Require(!store.GetCookies(pUrl, nullptr, nameCap, nullptr, valueCap, raw),
            "a fill without buffer selected cookies");
}

// Fills the whole store to its limit over hosts of their own, then the
// domain example.com to its own, or either alone as the next byte says, on
// a clock that stands, steps on or goes back one millisecond per cookie as
// the byte after says.
void Fill(HTTPCookieMgr& store, MovingClock& clock, fuzz::Input& in) {
    const uint8_t kind = in.Byte();
    const uint8_t pattern = in.Byte();
    const bool whole = (kind & 1) != 0;
    const bool domain = !whole || (kind & 2) != 0;
    const size_t count = (whole ? HTTPCookieMgr::MAX_COOKIES : 0) +
                         (domain ? HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN : 0);
    for (size_t i = 0; i < count; ++i) {
        const int step = (pattern >> (2 * (i % 4))) & 3;
        clock.Add(step == 1 ? 1.0 : step == 2 ? -1.0 : 0.0);
        std::vector<char> text = Writable("f" + std::to_string(i) + "=1");
        const std::string url = whole && i < HTTPCookieMgr::MAX_COOKIES
                                    ? "http://f" + std::to_string(i % 100) + ".example/"
                                    : "http://example.com/";
        store.StoreCookie(text.data(), url.c_str(), false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    MovingClock clock;
    HTTPCookieMgr store;
    bool clockSet = (in.Byte() & 7) != 0;
    int steps = kMaxSteps;
    if (kAtLimits) {
        store.SetTimeSource(&clock);
        Fill(store, clock, in);
        CheckList(store);
        steps = kStepsAtLimits;
    }
    store.SetTimeSource(clockSet ? &clock : nullptr);
    for (int step = 0; step < steps && !in.Empty(); ++step) {
        switch (in.Byte() % 8) {
            case 0:
            case 1:
            case 2:
                Store(store, clock, clockSet, in, false, false);
                break;
            case 3:
                Store(store, clock, clockSet, in, true, (in.Byte() & 1) != 0);
                break;
            case 4:
            case 5:
                Request(store, clock, clockSet, in);
                break;
            case 6:
                clock.Move(in);
                break;
            default:
                clockSet = !clockSet || (in.Byte() & 1);
                store.SetTimeSource(clockSet ? &clock : nullptr);
                break;
        }
        CheckList(store);
    }
    return 0;
}
