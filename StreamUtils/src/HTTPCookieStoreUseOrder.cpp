// The use order is the one eviction reads: earliest lastAccessTime first,
// then the earlier intake, so that cookies used within one millisecond leave
// in the order they came. It is a skip list of the header order's heights,
// doubly linked at every level and with both ends known, so that a cookie
// leaves it in O(1), and one used later than all the others (a clock that
// moves on) joins it at its end in O(1). Anywhere else (equal times, a
// clock gone back) a cookie finds its place from the end in O(log n).
#include <stdint.h>

#include "HTTPCookieStoreIndex.h"
#include "StreamDebug.h"

namespace cookiestore {

namespace {

using Cookie = StoreIndex::Cookie;

// How far back along the list alone a cookie of one level looks for its
// place before the levels above are searched.
const size_t kShortWalk = 4;

// The two ends of the use order, one per level.
struct Ends {
    Cookie** first;
    Cookie** last;
};

// The link at `level` that leads to the cookie after `prev`: prev's, or
// the front's when `prev` is null.
Cookie*& NextLink(const Ends& ends, Cookie* prev, size_t level) {
    return prev == nullptr ? ends.first[level] : StoreIndex::LinksOf(prev).usedNext[level];
}

// The link at `level` that leads back to the cookie before `next`.
Cookie*& PrevLink(const Ends& ends, Cookie* next, size_t level) {
    return next == nullptr ? ends.last[level] : StoreIndex::LinksOf(next).usedPrev[level];
}

void Join(const Ends& ends, Cookie* cookie, Cookie* prev, Cookie* next, size_t level) {
    STREAM_DCHECK(level != 0 || ((prev == nullptr || StoreIndex::UsedBefore(prev, cookie)) &&
                                 (next == nullptr || StoreIndex::UsedBefore(cookie, next))),
                  "the use order is out of order");
    StoreIndex::Links& links = StoreIndex::LinksOf(cookie);
    links.usedPrev[level] = prev;
    links.usedNext[level] = next;
    NextLink(ends, prev, level) = cookie;
    PrevLink(ends, next, level) = cookie;
}

#if STREAMUTILS_DCHECKS
// What the links of a cookie out of the use order hold in a debug build: no
// cookie's address, so that a second removal is caught at once.
Cookie* Unlinked() {
    return reinterpret_cast<Cookie*>(uintptr_t{1});
}
#endif

}  // namespace

void StoreIndex::LinkUsed(HTTPCookieMgr& store, Cookie* cookie) {
    const Ends ends = {store.m_pUsedFirst, store.m_pUsedLast};
    Links& links = LinksOf(cookie);
    STREAM_DCHECK(ends.first[0] != cookie &&
                      (links.usedPrev[0] == nullptr || links.usedPrev[0] == Unlinked()),
                  "a cookie joins the use order twice");
    const size_t levels = links.levels;
    Cookie* last = ends.last[0];
    if (last == nullptr || UsedBefore(last, cookie)) {
        for (size_t level = 0; level < levels; ++level) {
            Join(ends, cookie, ends.last[level], nullptr, level);
        }
        return;
    }
    // From the end backwards, since a cookie used in the same millisecond
    // as the last ones belongs just before them; a cookie of one level,
    // three in four, first looks a few steps back along the list alone.
    Cookie* next = last;
    for (size_t step = 0; levels == 1 && step < kShortWalk; ++step) {
        Cookie* prev = LinksOf(next).usedPrev[0];
        if (prev == nullptr || UsedBefore(prev, cookie)) {
            Join(ends, cookie, prev, next, 0);
            return;
        }
        next = prev;
    }
    next = nullptr;
    for (size_t level = kLevels; level-- > 0;) {
        Cookie* prev = PrevLink(ends, next, level);
        while (prev != nullptr && !UsedBefore(prev, cookie)) {
            next = prev;
            prev = LinksOf(prev).usedPrev[level];
        }
        if (level < levels) {
            Join(ends, cookie, prev, next, level);
        }
    }
}

void StoreIndex::UnlinkUsed(HTTPCookieMgr& store, Cookie* cookie) {
    const Ends ends = {store.m_pUsedFirst, store.m_pUsedLast};
    Links& links = LinksOf(cookie);
    STREAM_DCHECK(links.usedPrev[0] != Unlinked() && NextLink(ends, links.usedPrev[0], 0) == cookie,
                  "a cookie leaves a use order it is not in");
    for (size_t level = 0; level < links.levels; ++level) {
        Cookie* prev = links.usedPrev[level];
        Cookie* next = links.usedNext[level];
        NextLink(ends, prev, level) = next;
        PrevLink(ends, next, level) = prev;
#if STREAMUTILS_DCHECKS
        links.usedPrev[level] = Unlinked();
        links.usedNext[level] = Unlinked();
#endif
    }
}

void StoreIndex::Reorder(HTTPCookieMgr& store, Cookie* cookie) {
    const Links& links = LinksOf(cookie);
    Cookie* prev = links.usedPrev[0];
    Cookie* next = links.usedNext[0];
    if ((prev == nullptr || UsedBefore(prev, cookie)) &&
        (next == nullptr || UsedBefore(cookie, next))) {
        return;
    }
    UnlinkUsed(store, cookie);
    LinkUsed(store, cookie);
}

}  // namespace cookiestore
