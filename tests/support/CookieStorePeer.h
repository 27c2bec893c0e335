#ifndef STREAMUTILS_TESTS_COOKIESTOREPEER_H
#define STREAMUTILS_TESTS_COOKIESTOREPEER_H

// Read access to a cookie store's private list for tests and fuzz targets,
// through the friend the store names for them.
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "HTTPCookieStore.h"

struct HTTPCookieMgrTestPeer {
    static HTTPCookieMgr::HTTPCookie* Head(const HTTPCookieMgr& store) { return store.m_pCookies; }
    static Tavik_CriticalSectionHandle Section(const HTTPCookieMgr& store) {
        return store.m_hCriticalSection;
    }
};

namespace cookietest {

using Cookie = HTTPCookieMgr::HTTPCookie;

inline Cookie* Head(const HTTPCookieMgr& store) {
    return HTTPCookieMgrTestPeer::Head(store);
}

inline Tavik_CriticalSectionHandle SectionOf(const HTTPCookieMgr& store) {
    return HTTPCookieMgrTestPeer::Section(store);
}

// The name begins at the record's last member and goes on past it.
inline const char* NameOf(const Cookie* cookie) {
    return reinterpret_cast<const char*>(cookie) + offsetof(Cookie, name);
}

inline std::vector<Cookie*> List(const HTTPCookieMgr& store) {
    std::vector<Cookie*> cookies;
    for (Cookie* c = Head(store); c != nullptr; c = c->pNext) {
        cookies.push_back(c);
    }
    return cookies;
}

// The first two cookies of the list with one identity (name and domain
// ignoring case, exact path), as "name domain path"; empty when none.
inline std::string DuplicateIdentity(const HTTPCookieMgr& store) {
    for (Cookie* c = Head(store); c != nullptr; c = c->pNext) {
        for (Cookie* d = c->pNext; d != nullptr; d = d->pNext) {
            if (HTTPCookieMgr::DoesCookieSupersedes(d, NameOf(c), c->pDomain, strlen(c->pDomain),
                                                    c->pPath, strlen(c->pPath))) {
                return std::string(NameOf(c)) + " " + c->pDomain + " " + c->pPath;
            }
        }
    }
    return std::string();
}

// A header value made by writers whose cookies are all "k<digit>=w...":
// every "; "-separated piece is one such cookie, with a digit below
// `names`, no name more than `mostPerName` times; with `cut`, the last
// piece may be any beginning of one.
inline bool WellFormedHeader(const std::string& value, bool cut, int names, int mostPerName) {
    std::vector<int> perName(static_cast<size_t>(names), 0);
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find("; ", start);
        const bool last = end == std::string::npos;
        if (last) {
            end = value.size();
        }
        const std::string piece = value.substr(start, end - start);
        if (last && cut) {
            return piece.empty() || piece[0] == 'k';
        }
        if (piece.size() < 5 || piece[0] != 'k' || piece[1] < '0' || piece[1] >= '0' + names ||
            piece.compare(2, 2, "=w") != 0) {
            return false;
        }
        if (++perName[static_cast<size_t>(piece[1] - '0')] > mostPerName) {
            return false;
        }
        start = end + 2;
    }
    return true;
}

}  // namespace cookietest

#endif
