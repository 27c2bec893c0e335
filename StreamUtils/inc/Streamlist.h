#ifndef STREAMUTILS_STREAMLIST_H
#define STREAMUTILS_STREAMLIST_H

// A locked, intrusive, doubly linked list that keeps caller-owned items
// sorted by a 64-bit unsigned key. Each item carries an
// ordered_StreamList_link_struct; the head ordered_StreamList_type also lives
// in caller memory. The list is not circular: the front's prev and the back's
// next are null. It hands back links, not items.
//
// The list allocates nothing but its critical section. A null lock handle
// makes every operation skip locking. The lock is re-entrant, so a caller may
// hold it around a walk with the peeks and still call the list's operations.
//
// A Debug build of the library stops the program with a message when a push
// is handed a link already in that list (one of its ends, or one that an
// earlier push put into it), or ordered_StreamList_pop_item one that is not
// in that list (popped already); other builds trust these arguments.

#include <stdint.h>

#include "StreamUtilsExport.h"
#include "Tavik_CriticalSection.h"

struct ordered_StreamList_type;

// The link inside each item.
struct ordered_StreamList_link_struct {
    ordered_StreamList_link_struct* next;  // the link behind this one; null at the back
    ordered_StreamList_link_struct* prev;  // the link in front of this one; null at the front
    uint64_t key;                          // set by ordered_StreamList_push
    ordered_StreamList_type* list;         // set by ordered_StreamList_push; the peeks lock it
};

// Values of `order`: keys ascending or descending from front to back, and a
// new link with a key equal to existing ones going in front of or behind all
// of them. The OR of one of each.
enum ordered_StreamList_order : int32_t {
    ORDERED_STREAMLIST_ASCENDING = 0x0001,
    ORDERED_STREAMLIST_DESCENDING = 0x0002,
    ORDERED_STREAMLIST_EQUAL_IN_FRONT = 0x1000,
    ORDERED_STREAMLIST_EQUAL_BEHIND = 0x2000,
};

// The list head.
struct ordered_StreamList_type {
    ordered_StreamList_link_struct* front;  // null when empty
    ordered_StreamList_link_struct* back;   // null when empty
    uint64_t count;                         // links in the list
    int64_t order;                          // 0x1001, 0x1002, 0x2001 or 0x2002
    void* reserved;                         // the caller's; no operation but swap touches it
    Tavik_CriticalSectionHandle lock;       // guards the list; null: no lock
};

extern "C" {

// Empties `list`, sets `order` to a | b (sign-extended), and gives it a lock:
// `lock` if not null (shared with the caller), else a new critical section;
// on failure to create one it logs and the list works without a lock. A
// non-null former `list->lock` is released first, even one the caller
// supplied, unless it is `lock` itself (then it is kept); so a first init
// needs `list->lock` null. Returns `list`.
STREAMUTILS_API ordered_StreamList_type* ordered_StreamList_init(ordered_StreamList_type* list,
                                                                 int a, int b, void* lock);

// Sets link's key and list, then links it where `order` puts it: behind the
// back when the key belongs there (in-order keys never walk), else in front
// of the first link it must precede. With an `order` other than the four
// values, a non-empty list is left unchanged. Under the list's lock, entered
// twice while linking into a non-empty list. Cost: O(1) for a key in the
// list's order (the back is tested first); otherwise a walk from the front,
// O(n) in the list's length.
STREAMUTILS_API void ordered_StreamList_push(ordered_StreamList_type* list,
                                             ordered_StreamList_link_struct* link, uint64_t key);

// Takes the front link (its own fields unchanged), or null when empty.
STREAMUTILS_API ordered_StreamList_link_struct* ordered_StreamList_pop_front(
    ordered_StreamList_type* list);

// Unlinks `link`, which must be in `list`; its own fields are unchanged.
STREAMUTILS_API void ordered_StreamList_pop_item(ordered_StreamList_type* list,
                                                 ordered_StreamList_link_struct* link);

// `count`, `front` or `back`, read under the list's lock.
STREAMUTILS_API uint64_t ordered_StreamList_size(ordered_StreamList_type* list);
STREAMUTILS_API ordered_StreamList_link_struct* ordered_StreamList_peek_front(
    ordered_StreamList_type* list);
STREAMUTILS_API ordered_StreamList_link_struct* ordered_StreamList_peek_back(
    ordered_StreamList_type* list);

// link's next (prev), null at the back (front), read under the lock of
// link->list, which must not be null.
STREAMUTILS_API ordered_StreamList_link_struct* ordered_StreamList_peek_next(
    ordered_StreamList_link_struct* link);
STREAMUTILS_API ordered_StreamList_link_struct* ordered_StreamList_peek_prev(
    ordered_StreamList_link_struct* link);

}  // extern "C"

// Link `link` right behind (in front of) `afterLink` (`beforeLink`), which
// must be in `list`, ignoring keys; `link.key` and `link.list` are left to
// the caller. Under the list's lock.
STREAMUTILS_API void ordered_StreamList_push_after(ordered_StreamList_type* list,
                                                   ordered_StreamList_link_struct* link,
                                                   ordered_StreamList_link_struct* afterLink);
STREAMUTILS_API void ordered_StreamList_push_before(ordered_StreamList_type* list,
                                                    ordered_StreamList_link_struct* link,
                                                    ordered_StreamList_link_struct* beforeLink);

// Exchanges every field of the two heads, locks included; links are not
// touched, so their `list` still names the head they were pushed into. No
// lock: only while no other thread uses either list.
STREAMUTILS_API void ordered_StreamList_swap(ordered_StreamList_type* list1,
                                             ordered_StreamList_type* list2);

#endif
