// The skip list draws each cookie's height from its intake number, so the
// store's shape is the same on every run of the same intakes. Its lowest
// level is the public list: a link there is the pNext of the cookie before,
// or the store's head.
#include "HTTPCookieStoreIndex.h"

#include <string.h>

#include <limits>

#include "StreamBytes.h"
#include "Tavik_Memory.h"

namespace cookiestore {

namespace {

using Cookie = StoreIndex::Cookie;

static_assert(sizeof(StoreIndex::Links) % alignof(Cookie) == 0,
              "the record after the links keeps its alignment");

// Each level holds about a quarter of the one below: kLevels levels cover
// 4^kLevels cookies, more than MAX_COOKIES.
static_assert((size_t{1} << (2 * StoreIndex::kLevels)) >= HTTPCookieMgr::MAX_COOKIES,
              "enough levels for a full store");
static_assert(StoreIndex::kSlots > 0 && (StoreIndex::kSlots & (StoreIndex::kSlots - 1)) == 0,
              "the domain slots are a power of two");

uint32_t LevelsFor(uint64_t sequence) {
    // A 64-bit mix of the intake number; two bits per level.
    uint64_t h = sequence + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    uint32_t levels = 1;
    while (levels < StoreIndex::kLevels && (h & 3u) == 0) {
        ++levels;
        h >>= 2;
    }
    return levels;
}

// A double's bits as an unsigned key whose order is the numbers' order
// (negatives below positives), defined for every bit pattern, so that the
// header order stays a strict order whatever a clock returns.
uint64_t TotalOrderKey(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    const uint64_t sign = uint64_t{1} << 63;
    return (bits & sign) != 0 ? ~bits : bits | sign;
}

// FNV-1a over the domain folded to lower case, read from its end, so that
// one pass over a host hashes every domain of its chain.
uint32_t DomainSlot(const char* domain, size_t length) {
    uint32_t h = StoreIndex::kHashStart;
    for (size_t i = length; i-- > 0;) {
        h = StoreIndex::HashStep(h, domain[i]);
    }
    return h;
}

// The link at `level` that leaves `from`, or the store's head there.
Cookie** LinkAt(HTTPCookieMgr& store, Cookie* from, size_t level, Cookie** heads) {
    if (from == nullptr) {
        return level == 0 ? StoreIndex::Head(store) : &heads[level];
    }
    return level == 0 ? &from->pNext : &StoreIndex::LinksOf(from).forward[level];
}

bool SameDomain(Cookie* cookie, const char* domain, size_t length) {
    const StoreIndex::Links& links = StoreIndex::LinksOf(cookie);
    return links.domainLen == length &&
           (memcmp(cookie->pDomain, domain, length) == 0 ||
            streambytes::EqualsNoCase(cookie->pDomain, domain, length));
}

// A domain chain is doubly linked, and its first cookie's domainPrev is
// its last, so that a cookie later than all of its slot, as most are, is
// appended without a walk.
void LinkIntoChain(Cookie*& head, Cookie* cookie) {
    StoreIndex::Links& links = StoreIndex::LinksOf(cookie);
    links.domainNext = nullptr;
    if (head == nullptr) {
        links.domainPrev = cookie;
        head = cookie;
        return;
    }
    StoreIndex::Links& first = StoreIndex::LinksOf(head);
    Cookie* last = first.domainPrev;
    if (!StoreIndex::Before(cookie, last)) {
        StoreIndex::LinksOf(last).domainNext = cookie;
        links.domainPrev = last;
        first.domainPrev = cookie;
        return;
    }
    Cookie* prev = nullptr;
    Cookie* next = head;
    while (StoreIndex::Before(next, cookie)) {
        prev = next;
        next = StoreIndex::LinksOf(next).domainNext;
    }
    links.domainNext = next;
    if (prev == nullptr) {
        links.domainPrev = last;
        first.domainPrev = cookie;
        head = cookie;
        return;
    }
    links.domainPrev = prev;
    StoreIndex::LinksOf(prev).domainNext = cookie;
    StoreIndex::LinksOf(next).domainPrev = cookie;
}

void UnlinkFromChain(Cookie*& head, Cookie* cookie) {
    StoreIndex::Links& links = StoreIndex::LinksOf(cookie);
    if (links.domainNext != nullptr) {
        StoreIndex::LinksOf(links.domainNext).domainPrev = links.domainPrev;
    } else if (cookie != head) {
        StoreIndex::LinksOf(head).domainPrev = links.domainPrev;
    }
    if (cookie == head) {
        head = links.domainNext;
    } else {
        StoreIndex::LinksOf(links.domainPrev).domainNext = links.domainNext;
    }
}

}  // namespace

void* StoreIndex::BlockOf(Cookie* cookie) {
    return reinterpret_cast<char*>(cookie) - sizeof(Links);
}

Cookie* StoreIndex::RecordIn(void* block) {
    return reinterpret_cast<Cookie*>(static_cast<char*>(block) + sizeof(Links));
}

void StoreIndex::Reset(HTTPCookieMgr& store) {
    store.m_pCookies = nullptr;
    for (size_t level = 0; level < kLevels; ++level) {
        store.m_pLevels[level] = nullptr;
        store.m_pUsedFirst[level] = nullptr;
        store.m_pUsedLast[level] = nullptr;
    }
    for (Cookie*& chain : store.m_pDomains) {
        chain = nullptr;
    }
    store.m_nCookies = 0;
    store.m_nSecure = 0;
    store.m_dEarliestExpiry = std::numeric_limits<double>::infinity();
}

bool StoreIndex::Before(Cookie* a, Cookie* b) {
    const Links& x = LinksOf(a);
    const Links& y = LinksOf(b);
    if (x.pathLen != y.pathLen) {
        return x.pathLen > y.pathLen;
    }
    if (x.creationKey != y.creationKey) {
        return x.creationKey < y.creationKey;
    }
    return x.order < y.order;
}

void StoreIndex::Insert(HTTPCookieMgr& store, Cookie* cookie, const uint64_t* carriedOrder) {
    Links& links = LinksOf(cookie);
    links.pathLen = strlen(cookie->pPath);
    links.domainLen = static_cast<size_t>(cookie->pPath - cookie->pDomain) - 1;
    links.creationKey = TotalOrderKey(cookie->creationTime);
    links.order = carriedOrder != nullptr ? *carriedOrder : cookie->sequence;
    links.levels = LevelsFor(cookie->sequence);
    Cookie* from = nullptr;
    for (size_t level = kLevels; level-- > 0;) {
        Cookie** link = LinkAt(store, from, level, store.m_pLevels);
        while (*link != nullptr && Before(*link, cookie)) {
            from = *link;
            link = LinkAt(store, from, level, store.m_pLevels);
        }
        if (level < links.levels) {
            Cookie** mine = LinkAt(store, cookie, level, store.m_pLevels);
            *mine = *link;
            *link = cookie;
        }
    }
    LinkUsed(store, cookie);
    links.slot = SlotOf(DomainSlot(cookie->pDomain, links.domainLen));
    LinkIntoChain(store.m_pDomains[links.slot], cookie);
    ++store.m_nCookies;
    if ((cookie->flags & HTTPCookieMgr::COOKIE_SECURE) != 0) {
        ++store.m_nSecure;
    }
    if ((cookie->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 &&
        cookie->expiryTime < store.m_dEarliestExpiry) {
        store.m_dEarliestExpiry = cookie->expiryTime;
    }
}

void StoreIndex::Remove(HTTPCookieMgr& store, Cookie* cookie) {
    Links& links = LinksOf(cookie);
    Cookie* from = nullptr;
    for (size_t level = kLevels; level-- > 0;) {
        Cookie** link = LinkAt(store, from, level, store.m_pLevels);
        while (*link != nullptr && *link != cookie && Before(*link, cookie)) {
            from = *link;
            link = LinkAt(store, from, level, store.m_pLevels);
        }
        if (level < links.levels && *link == cookie) {
            *link = *LinkAt(store, cookie, level, store.m_pLevels);
        }
    }
    UnlinkUsed(store, cookie);
    UnlinkFromChain(store.m_pDomains[links.slot], cookie);
    --store.m_nCookies;
    if ((cookie->flags & HTTPCookieMgr::COOKIE_SECURE) != 0) {
        --store.m_nSecure;
    }
    Tavik_free(BlockOf(cookie), __FILE__, __LINE__);
}

uint32_t StoreIndex::HashStep(uint32_t hash, char c) {
    return (hash ^ streambytes::AsciiFold(static_cast<unsigned char>(c))) * 16777619u;
}

Cookie* StoreIndex::FirstInDomain(const HTTPCookieMgr& store, const char* domain, size_t length) {
    Cookie* first = store.m_pDomains[SlotOf(DomainSlot(domain, length))];
    return first == nullptr || SameDomain(first, domain, length)
               ? first
               : NextInDomain(first, domain, length);
}

Cookie* StoreIndex::NextInDomain(Cookie* cookie, const char* domain, size_t length) {
    for (Cookie* next = LinksOf(cookie).domainNext; next != nullptr;
         next = LinksOf(next).domainNext) {
        if (SameDomain(next, domain, length)) {
            return next;
        }
    }
    return nullptr;
}

}  // namespace cookiestore
