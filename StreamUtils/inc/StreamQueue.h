#ifndef STREAMUTILS_STREAMQUEUE_H
#define STREAMUTILS_STREAMQUEUE_H

// A locked, intrusive, circular, doubly linked FIFO queue of caller-owned
// items. Each item carries a StreamQ_link_struct; the head StreamQ_type also
// lives in caller memory. The head is itself a link (the sentinel): an empty
// queue is a head whose next and prev point to itself, and its item is null,
// so taking or peeking on an empty queue returns null.
//
// The queue allocates nothing but its critical section and frees nothing; it
// only links and unlinks the caller's links. A null lock handle makes every
// operation skip locking.
//
// A Debug build of the library stops the program with a message when
// StreamQ_put or StreamQ_insert is handed a link already in that queue, or
// StreamQ_delete one that is not in the queue it names (taken or deleted
// already); other builds trust these arguments.

#include <stdint.h>

#include "StreamUtilsExport.h"
#include "Tavik_CriticalSection.h"

struct StreamQ_type;

// The link inside each item.
struct StreamQ_link_struct {
    StreamQ_link_struct* next;  // the queue's head link after the last item
    void* item;                 // the item holding this link; set by StreamQ_link
    StreamQ_type* queue;        // the queue the link is in; null when in none
    StreamQ_link_struct* prev;  // the queue's head link before the first item
};

// The queue head. `head` comes first, so the head's address is the queue's.
struct StreamQ_type {
    StreamQ_link_struct head;          // the sentinel; its item and queue stay null
    int32_t count;                     // links other than the head
    Tavik_CriticalSectionHandle lock;  // guards the queue; null: no lock
};

// Empties `q` and gives it a lock: `lock` if not null (shared with the
// caller), else a new critical section; on failure to create one it logs and
// the queue works without a lock. A non-null former `q->lock` is released
// first, even one the caller supplied, unless it is `lock` itself (then it
// is kept); so a first init needs `q->lock` null.
// Returns `q`. Takes no lock.
STREAMUTILS_API StreamQ_type* StreamQ_init(StreamQ_type* q, void* lock);

// Prepares `link` for `item` (next, queue and prev null). Returns `link`.
STREAMUTILS_API StreamQ_link_struct* StreamQ_link(void* item, StreamQ_link_struct* link);

// Appends `link` at the tail. Under q's lock.
STREAMUTILS_API void StreamQ_put(StreamQ_type* q, StreamQ_link_struct* link);

// Unlinks the first (last) link and returns its item; null when empty. The
// taken link keeps its next and prev; its queue becomes null. Under q's lock.
STREAMUTILS_API void* StreamQ_get(StreamQ_type* q);
STREAMUTILS_API void* StreamQ_last_get(StreamQ_type* q);

// The link after (before) `link`, or null at the end; the head link gives
// the first (last) link. No lock: stable only while nobody changes the queue.
STREAMUTILS_API StreamQ_link_struct* StreamQ_next(StreamQ_type* q, StreamQ_link_struct* link);
STREAMUTILS_API StreamQ_link_struct* StreamQ_prev(StreamQ_type* q, StreamQ_link_struct* link);

// Puts `newLink` in front of `beforeLink`, which must be an item's link in a
// queue. Under that queue's lock.
STREAMUTILS_API void StreamQ_insert(StreamQ_link_struct* newLink, StreamQ_link_struct* beforeLink);

// Unlinks `link`, which must be in a queue, and clears its queue. Under that
// queue's lock.
STREAMUTILS_API void StreamQ_delete(StreamQ_link_struct* link);

// Unlinks `link` if it is in a queue and returns 1; returns 0 and changes
// nothing for a null link or one that is in no queue (also when another
// thread took it first). Under that queue's lock.
STREAMUTILS_API int StreamQ_delete_ext(StreamQ_link_struct* link);

// The first (last) item without unlinking it; null when empty. Under q's lock.
STREAMUTILS_API void* StreamQ_check(StreamQ_type* q);
STREAMUTILS_API void* StreamQ_last_check(StreamQ_type* q);

// The number of links. No lock; safe to call while other threads change q.
STREAMUTILS_API int StreamQ_cnt(StreamQ_type* q);

// The first item for which compare(item, param) is nonzero, or null. The
// lock is held only to read the first link; `compare` runs without it.
STREAMUTILS_API void* StreamQ_linear_search(StreamQ_type* q,
                                            int (*compare)(void* item, void* param), void* param);

#endif
