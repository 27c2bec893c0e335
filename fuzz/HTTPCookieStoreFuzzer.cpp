// A sequence of Set-Cookie intakes and Cookie header requests against one
// store, with a client clock that moves and is sometimes taken away. Texts
// and URLs come from the input, either raw or assembled from the attribute
// names and hosts the store cares about. After every step the list must
// hold no two cookies of one identity, each record must keep its texts in
// order inside its one block, and no expired cookie may outlive a header
// request or a handled intake. A new cookie must fit its request URL by the
// acceptance rules (one label at most above the Domain, the request path
// under its path, Secure only from https). Each header request is sized,
// then filled into buffers of every size from 1 up, and the text must be
// what a model of the matching rules, written apart from the store, picks
// from the list.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CookieStorePeer.h"
#include "CookieUrlModel.h"
#include "FuzzInput.h"
#include "HTTPCookieStore.h"
#include "StreamSourceClock.h"

namespace {

using cookietest::Cookie;
using cookietest::Head;
using cookietest::NameOf;

const char kTarget[] = "cookie store";
constexpr int kMaxSteps = 48;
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
        for (size_t j = 0; j < i; ++j) {
            const Cookie* a = cookies[i];
            const Cookie* b = cookies[j];
            Require(!(strcasecmp(NameOf(a), NameOf(b)) == 0 &&
                      strcasecmp(a->pDomain, b->pDomain) == 0 && strcmp(a->pPath, b->pPath) == 0),
                    "two cookies of one identity");
        }
    }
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
    return domainOk && url.path.compare(0, strlen(c->pPath), c->pPath) == 0;
}

// A cookie just taken in from `url` fits it: its domain is the host, or
// the host is one label longer; the request path begins with its path;
// Secure came over https.
void CheckAccepted(const Cookie* c, const std::string& url) {
    const ModelUrl m = ReadUrl(url);
    const std::string domain = c->pDomain;
    if (c->flags & HTTPCookieMgr::COOKIE_HOST_ONLY) {
        Require(domain == m.host, "a host-only cookie's domain is not the host");
    } else if (!EqualIgnoringCase(m.host, domain)) {
        Require(EndsWithIgnoringCase(m.host, "." + domain), "a Domain that is not above the host");
        const std::string label = m.host.substr(0, m.host.size() - domain.size() - 1);
        Require(label.find('.') == std::string::npos, "a Domain more than one label up");
    }
    Require(m.path.compare(0, strlen(c->pPath), c->pPath) == 0,
            "the request path does not begin with the cookie's path");
    Require(!(c->flags & HTTPCookieMgr::COOKIE_SECURE) || m.https, "a Secure cookie from http");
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
                                              "Path=/x"};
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
    static const char* const kHosts[] = {"example.com",       "a.example.com",    "b.a.example.com",
                                         "notexample.com",    "u@notexample.com", "[::1]",
                                         "127.0.0.1",         "localhost",        "",
                                         "www.example.co.uk", "EXAMPLE.com"};
    static const char* const kPaths[] = {"/",        "/dir/page", "/dir/",   "/dir", "/Dir/x",
                                         "/x/y?z=1", "?q=/dir/",  "#/dir/x", ""};
    std::string url = Piece(in, kSchemes, 5) + Piece(in, kHosts, 11);
    if (in.Byte() & 1)
        url += ":" + std::to_string(in.Byte() * 311);
    return url + Piece(in, kPaths, 9);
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

void Store(HTTPCookieMgr& store, const MovingClock& clock, bool clockSet, fuzz::Input& in, bool raw,
           bool nullUrl) {
    std::vector<char> text = Writable(SetCookieText(in));
    const std::vector<char> url = Writable(Url(in));
    const std::vector<char> original = text;
    const size_t before = List(store).size();
    const bool added = store.StoreCookie(text.data(), nullUrl ? nullptr : url.data(), raw);
    Require(text == original, "StoreCookie modified the caller's text");
    const std::vector<Cookie*> after = List(store);
    Require(after.size() <= before + 1, "an intake added more than one cookie");
    if (clockSet && added)
        CheckNoExpired(store, clock.Now());
    // A deletion is handled without a new cookie; a new one is at the front
    // with the text as received and created now.
    const bool created = added && !after.empty() &&
                         strcmp(after[0]->pCookieText, text.data()) == 0 &&
                         after[0]->lastAccessTime == clock.Now();
    Require(!added || created || after.size() <= before, "a deletion stored a cookie");
    if (created && nullUrl)
        Require(after[0]->pDomain[0] == '\0' && after[0]->pPath[0] == '\0',
                "a cookie taken without URL has a domain or path");
    else if (created)
        CheckAccepted(after[0], url.data());
    if (!added)
        Require(after.size() <= before, "a refused intake added a cookie");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    MovingClock clock;
    HTTPCookieMgr store;
    bool clockSet = (in.Byte() & 7) != 0;
    store.SetTimeSource(clockSet ? &clock : nullptr);
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step) {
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
