#ifndef STREAMUTILS_HTTPCOOKIESTOREINDEX_H
#define STREAMUTILS_HTTPCOOKIESTOREINDEX_H

// What the store keeps beside its list so that an intake or a header
// assembly touches only the cookies of the domains concerned:
//
// - a skip list over the header order (longer paths first, then earlier
//   creation, then the order of intake), whose lowest level is the list
//   itself, so a new cookie finds its place and a leaving one its link in
//   O(log n);
// - chains of cookies by a hash of their domain (ignoring case), each in the
//   header order, so the cookies of one domain are found without the rest;
// - the use order (HTTPCookieStoreUseOrder.cpp): every cookie by its last
//   use, then by the order of intake, in a skip list doubly linked at every
//   level, so that the least recently used cookie of a full store is its
//   first and a cookie used now moves to its end in O(1);
// - the count of cookies and of Secure ones, and a time before which no
//   persistent cookie expires, so that the walk for expired cookies runs
//   only when one may have expired.
//
// The links live in front of each cookie record, in the record's own block,
// so a cookie stays one allocation. Every function runs under the store's
// lock and none of them logs. Internal to the library.
#include <stddef.h>
#include <stdint.h>

#include "HTTPCookieStore.h"

namespace cookiestore {

struct StoreIndex {
    using Cookie = HTTPCookieMgr::HTTPCookie;
    static const size_t kLevels = HTTPCookieMgr::kIndexLevels;
    static const size_t kSlots = HTTPCookieMgr::kDomainSlots;

    // The part of a cookie's block in front of the record.
    struct Links {
        Cookie* forward[kLevels];   // skip-list successors; [0] unused (pNext is level 0)
        Cookie* usedNext[kLevels];  // use order: the next more recently used, per level
        Cookie* usedPrev[kLevels];  // and the next less recently used
        Cookie* domainNext;
        Cookie* domainPrev;
        uint64_t creationKey;  // creationTime in an order that is total
        uint64_t order;        // breaks creation ties; carried with the creation time
        size_t pathLen;
        size_t domainLen;
        uint32_t slot;
        uint32_t levels;
    };

    // Block and record of a cookie made as CreateCookie makes one.
    static Links& LinksOf(Cookie* cookie) {
        return *reinterpret_cast<Links*>(reinterpret_cast<char*>(cookie) - sizeof(Links));
    }
    static void* BlockOf(Cookie* cookie);
    static Cookie* RecordIn(void* block);
    static size_t LinksSize() { return sizeof(Links); }

    // Empties the indexes; the cookies are the caller's to free.
    static void Reset(HTTPCookieMgr& store);

    // Links a record made as CreateCookie makes one into the list and the indexes. With
    // `carriedOrder` the cookie takes that place among equal creation times
    // (the one of the cookie it replaces); else it goes after them.
    static void Insert(HTTPCookieMgr& store, Cookie* cookie, const uint64_t* carriedOrder);
    // Unlinks a cookie of the list from everything and frees it.
    static void Remove(HTTPCookieMgr& store, Cookie* cookie);

    // True when `a` was used before `b`: an earlier lastAccessTime, or the
    // same (0.0 and -0.0 are one time) and an earlier intake. A time that is
    // no number goes before every number, so that the order stays a strict
    // one whatever a clock returns.
    static bool UsedBefore(const Cookie* a, const Cookie* b) {
        const double x = a->lastAccessTime;
        const double y = b->lastAccessTime;
        if (x < y) {
            return true;
        }
        if (x == y) {
            return a->sequence < b->sequence;
        }
        return x != x && (y == y || a->sequence < b->sequence);
    }
    // The least recently used cookie of the store, null when it is empty.
    static Cookie* LeastRecentlyUsed(const HTTPCookieMgr& store) { return store.m_pUsedFirst[0]; }
    // Sets a cookie's lastAccessTime to `now` and moves it to its new place
    // in the use order; the same time (a clock that stands) keeps its place
    // at the cost of one comparison.
    static void Touch(HTTPCookieMgr& store, Cookie* cookie, double now) {
        const double before = cookie->lastAccessTime;
        cookie->lastAccessTime = now;
        if (before != now) {
            Reorder(store, cookie);
        }
    }
    // Moves a cookie whose lastAccessTime changed to its place in the use order.
    static void Reorder(HTTPCookieMgr& store, Cookie* cookie);
    // The use order's part of Insert and Remove.
    static void LinkUsed(HTTPCookieMgr& store, Cookie* cookie);
    static void UnlinkUsed(HTTPCookieMgr& store, Cookie* cookie);

    // True when `a` goes before `b` in the header.
    static bool Before(Cookie* a, Cookie* b);
    static uint64_t OrderOf(Cookie* cookie) { return LinksOf(cookie).order; }

    // The first cookie of the domain `domain` (ignoring case), in header
    // order, and the one after `cookie` of the same domain; null at the end.
    static Cookie* FirstInDomain(const HTTPCookieMgr& store, const char* domain, size_t length);
    static Cookie* NextInDomain(Cookie* cookie, const char* domain, size_t length);

    // A domain's hash, built from its last character to its first: start
    // with kHashStart and step once per character, ignoring case. After the
    // characters from i on, it is the hash of the domain beginning at i.
    static const uint32_t kHashStart = 2166136261u;
    static uint32_t HashStep(uint32_t hash, char c);
    static uint32_t SlotOf(uint32_t hash) { return hash & static_cast<uint32_t>(kSlots - 1); }
    // The chain of the domains whose hashes share `slot`, in header order.
    static Cookie* FirstInSlot(const HTTPCookieMgr& store, uint32_t slot) {
        return store.m_pDomains[slot];
    }
    static Cookie* NextInSlot(Cookie* cookie) { return LinksOf(cookie).domainNext; }

    static Cookie** Head(HTTPCookieMgr& store) { return &store.m_pCookies; }
    static uint64_t& Intakes(HTTPCookieMgr& store) { return store.m_nIntakes; }
    static size_t Count(const HTTPCookieMgr& store) { return store.m_nCookies; }
    static size_t SecureCount(const HTTPCookieMgr& store) { return store.m_nSecure; }

    // False when no cookie can have expired by `now`; a walk that removed
    // the expired ones then sets the earliest expiry of those left.
    static bool MayHoldExpired(const HTTPCookieMgr& store, double now) {
        return store.m_dEarliestExpiry < now;
    }
    static void SetEarliestExpiry(HTTPCookieMgr& store, double earliest) {
        store.m_dEarliestExpiry = earliest;
    }
};

}  // namespace cookiestore

#endif
