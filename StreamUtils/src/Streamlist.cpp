// Ordered insertion tests the back before anything else, so keys that arrive
// in the list's own order are appended in constant time; only a key that
// belongs further in walks, from the front. Whether a link with key k goes
// behind an existing link is one predicate of the order (GoesBehind); a
// "stop" of the walk is a link it does not go behind, and the back is
// always one when the walk starts, so the walk ends there at the latest.
//
// push holds the list's lock across the search and the insertion, entering
// it a second time for the insertion as push_after and push_before do.
//
// Debug builds check the links the caller hands in (StreamDebug.h) by walks
// of the list's own chain, never through a link's possibly stale neighbours.
// A link already in the list can be told only if it is an end or carries
// the list (set by an earlier push); other links are never walked for.
#include "Streamlist.h"

#include "StreamDebug.h"
#include "StreamLock.h"
#include "StreamLog.h"

namespace {

constexpr int64_t kAscendingEqualInFront =
    ORDERED_STREAMLIST_EQUAL_IN_FRONT | ORDERED_STREAMLIST_ASCENDING;
constexpr int64_t kDescendingEqualInFront =
    ORDERED_STREAMLIST_EQUAL_IN_FRONT | ORDERED_STREAMLIST_DESCENDING;
constexpr int64_t kAscendingEqualBehind =
    ORDERED_STREAMLIST_EQUAL_BEHIND | ORDERED_STREAMLIST_ASCENDING;
constexpr int64_t kDescendingEqualBehind =
    ORDERED_STREAMLIST_EQUAL_BEHIND | ORDERED_STREAMLIST_DESCENDING;

using streamlock::Enter;
using streamlock::Leave;

// Whether a new link with `key` goes behind a link holding `linkKey`, one
// type per order so that the walk is compiled for each.
struct AscendingEqualInFront {
    static bool GoesBehind(uint64_t linkKey, uint64_t key) { return linkKey < key; }
};
struct AscendingEqualBehind {
    static bool GoesBehind(uint64_t linkKey, uint64_t key) { return linkKey <= key; }
};
struct DescendingEqualInFront {
    static bool GoesBehind(uint64_t linkKey, uint64_t key) { return linkKey > key; }
};
struct DescendingEqualBehind {
    static bool GoesBehind(uint64_t linkKey, uint64_t key) { return linkKey >= key; }
};

// The two insertions; the list's lock is held.
inline void LinkAfter(ordered_StreamList_type* list, ordered_StreamList_link_struct* link,
                      ordered_StreamList_link_struct* afterLink) {
    link->next = afterLink->next;
    link->prev = afterLink;
    afterLink->next = link;
    if (afterLink == list->back) {
        list->back = link;
    } else {
        link->next->prev = link;
    }
    ++list->count;
}

inline void LinkBefore(ordered_StreamList_type* list, ordered_StreamList_link_struct* link,
                       ordered_StreamList_link_struct* beforeLink) {
    link->next = beforeLink;
    link->prev = beforeLink->prev;
    beforeLink->prev = link;
    if (beforeLink == list->front) {
        list->front = link;
    } else {
        link->prev->next = link;
    }
    ++list->count;
}

// Links `link` into a non-empty list in the order `Order`.
template <typename Order>
void LinkOrdered(ordered_StreamList_type* list, ordered_StreamList_link_struct* link) {
    const uint64_t key = link->key;
    if (Order::GoesBehind(list->back->key, key)) {
        LinkAfter(list, link, list->back);
        return;
    }
    ordered_StreamList_link_struct* stop = list->front;
    while (stop != list->back && Order::GoesBehind(stop->key, key)) {
        stop = stop->next;
    }
    LinkBefore(list, link, stop);
}

#if STREAMUTILS_DCHECKS

// For the debug checks, the list's lock held: whether `link` is in `list`.
bool Holds(const ordered_StreamList_type* list, const ordered_StreamList_link_struct* link) {
    for (const ordered_StreamList_link_struct* l = list->front; l != nullptr; l = l->next) {
        if (l == link) {
            return true;
        }
    }
    return false;
}

// For the debug checks, the list's lock held: `link` is not in `list`. Only
// a link carrying the list may be in it without being one of its ends.
bool Outside(const ordered_StreamList_type* list, const ordered_StreamList_link_struct* link) {
    if (link == list->front || link == list->back) {
        return false;
    }
    return link->list != list || !Holds(list, link);
}

#endif

bool IsKnownOrder(int64_t order) {
    return order == kAscendingEqualInFront || order == kDescendingEqualInFront ||
           order == kAscendingEqualBehind || order == kDescendingEqualBehind;
}

// Links `link` into a non-empty list of a known order.
void LinkInOrder(ordered_StreamList_type* list, ordered_StreamList_link_struct* link) {
    switch (list->order) {
        case kAscendingEqualInFront:
            LinkOrdered<AscendingEqualInFront>(list, link);
            break;
        case kAscendingEqualBehind:
            LinkOrdered<AscendingEqualBehind>(list, link);
            break;
        case kDescendingEqualInFront:
            LinkOrdered<DescendingEqualInFront>(list, link);
            break;
        default:  // kDescendingEqualBehind
            LinkOrdered<DescendingEqualBehind>(list, link);
            break;
    }
}

}  // namespace

ordered_StreamList_type* ordered_StreamList_init(ordered_StreamList_type* list, int a, int b,
                                                 void* lock) {
    list->front = nullptr;
    list->back = nullptr;
    list->count = 0;
    list->order = static_cast<int64_t>(a | b);
    if (!streamlock::AdoptLock(&list->lock, lock)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_NO_LOCK,
                   "ordered_StreamList_init: Unable to create a critical section: %p", list->lock);
    }
    return list;
}

void ordered_StreamList_push(ordered_StreamList_type* list, ordered_StreamList_link_struct* link,
                             uint64_t key) {
    Enter(list->lock);
    STREAM_DCHECK(Outside(list, link), "ordered_StreamList_push: the link is in this list already");
    link->key = key;
    link->list = list;
    if (list->count == 0) {
        link->next = nullptr;
        link->prev = nullptr;
        list->front = link;
        list->back = link;
        ++list->count;
    } else if (IsKnownOrder(list->order)) {
        Enter(list->lock);
        LinkInOrder(list, link);
        Leave(list->lock);
    }
    Leave(list->lock);
}

void ordered_StreamList_push_after(ordered_StreamList_type* list,
                                   ordered_StreamList_link_struct* link,
                                   ordered_StreamList_link_struct* afterLink) {
    Enter(list->lock);
    STREAM_DCHECK(Outside(list, link),
                  "ordered_StreamList_push_after: the link is in this list already");
    LinkAfter(list, link, afterLink);
    Leave(list->lock);
}

void ordered_StreamList_push_before(ordered_StreamList_type* list,
                                    ordered_StreamList_link_struct* link,
                                    ordered_StreamList_link_struct* beforeLink) {
    Enter(list->lock);
    STREAM_DCHECK(Outside(list, link),
                  "ordered_StreamList_push_before: the link is in this list already");
    LinkBefore(list, link, beforeLink);
    Leave(list->lock);
}

ordered_StreamList_link_struct* ordered_StreamList_pop_front(ordered_StreamList_type* list) {
    Enter(list->lock);
    ordered_StreamList_link_struct* taken = nullptr;
    if (list->count != 0) {
        taken = list->front;
        list->front = taken->next;
        if (list->front != nullptr) {
            list->front->prev = nullptr;
        } else {
            list->back = nullptr;
        }
        --list->count;
    }
    Leave(list->lock);
    return taken;
}

void ordered_StreamList_pop_item(ordered_StreamList_type* list,
                                 ordered_StreamList_link_struct* link) {
    Enter(list->lock);
    STREAM_DCHECK(Holds(list, link),
                  "ordered_StreamList_pop_item: the link is not in this list (popped already?)");
    if (link == list->front) {
        list->front = link->next;
    } else {
        link->prev->next = link->next;
    }
    if (link == list->back) {
        list->back = link->prev;
    } else {
        link->next->prev = link->prev;
    }
    --list->count;
    Leave(list->lock);
}

uint64_t ordered_StreamList_size(ordered_StreamList_type* list) {
    Enter(list->lock);
    const uint64_t count = list->count;
    Leave(list->lock);
    return count;
}

ordered_StreamList_link_struct* ordered_StreamList_peek_front(ordered_StreamList_type* list) {
    Enter(list->lock);
    ordered_StreamList_link_struct* front = list->front;
    Leave(list->lock);
    return front;
}

ordered_StreamList_link_struct* ordered_StreamList_peek_back(ordered_StreamList_type* list) {
    Enter(list->lock);
    ordered_StreamList_link_struct* back = list->back;
    Leave(list->lock);
    return back;
}

ordered_StreamList_link_struct* ordered_StreamList_peek_next(ordered_StreamList_link_struct* link) {
    Tavik_CriticalSectionHandle lock = link->list->lock;
    Enter(lock);
    ordered_StreamList_link_struct* next = link->next;
    Leave(lock);
    return next;
}

ordered_StreamList_link_struct* ordered_StreamList_peek_prev(ordered_StreamList_link_struct* link) {
    Tavik_CriticalSectionHandle lock = link->list->lock;
    Enter(lock);
    ordered_StreamList_link_struct* prev = link->prev;
    Leave(lock);
    return prev;
}

void ordered_StreamList_swap(ordered_StreamList_type* list1, ordered_StreamList_type* list2) {
    const ordered_StreamList_type held = *list1;
    *list1 = *list2;
    *list2 = held;
}
