// Every locked operation is one short critical section; the end tests compare
// a link's address with the queue's, since the head link is the queue.
//
// Two fields are read outside the lock and so are accessed atomically (relaxed:
// the lock orders everything else): `count`, which StreamQ_cnt reads while
// other threads change it, and a link's `queue`, which the operations that
// take only a link read to find the lock. StreamQ_delete_ext re-checks
// `queue` under that lock, so a link that another thread took or removed in
// the meantime is refused instead of being unlinked twice.
//
// Debug builds check the links the caller hands in (StreamDebug.h). Their
// walks cover only the queue's own chain, never a link's stale neighbours; a
// link that names another queue is not followed there, since that queue may
// be gone.
#include "StreamQueue.h"

#include "StreamDebug.h"
#include "StreamLock.h"
#include "StreamLog.h"

namespace {

using streamlock::Enter;
using streamlock::Leave;

inline StreamQ_type* QueueOf(const StreamQ_link_struct* link) {
    return __atomic_load_n(&link->queue, __ATOMIC_RELAXED);
}

inline void SetQueue(StreamQ_link_struct* link, StreamQ_type* q) {
    __atomic_store_n(&link->queue, q, __ATOMIC_RELAXED);
}

// Called with q's lock held; the lock orders the read, the store is atomic
// for StreamQ_cnt.
inline void AddToCount(StreamQ_type* q, int32_t delta) {
    __atomic_store_n(&q->count, q->count + delta, __ATOMIC_RELAXED);
}

// Unlinks `link` from q; q's lock is held.
inline void Unlink(StreamQ_type* q, StreamQ_link_struct* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    AddToCount(q, -1);
    SetQueue(link, nullptr);
}

#if STREAMUTILS_DCHECKS

// For the debug checks, q's lock held: whether `link` is one of q's links.
bool Holds(const StreamQ_type* q, const StreamQ_link_struct* link) {
    for (const StreamQ_link_struct* l = q->head.next; l != &q->head; l = l->next) {
        if (l == link) {
            return true;
        }
    }
    return false;
}

// For the debug checks, q's lock held: `link` may be queued into q. A link
// in no queue names none; one that names q must have left it since (q was
// initialised again).
bool MayJoin(const StreamQ_type* q, const StreamQ_link_struct* link) {
    return link != &q->head && (QueueOf(link) != q || !Holds(q, link));
}

#endif

}  // namespace

StreamQ_type* StreamQ_init(StreamQ_type* q, void* lock) {
    q->count = 0;
    q->head.next = &q->head;
    q->head.prev = &q->head;
    q->head.item = nullptr;
    q->head.queue = nullptr;
    if (!streamlock::AdoptLock(&q->lock, lock)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_NO_LOCK,
                   "StreamQ_init: Unable to create a critical section: %p", q->lock);
    }
    return q;
}

StreamQ_link_struct* StreamQ_link(void* item, StreamQ_link_struct* link) {
    link->next = nullptr;
    link->item = item;
    link->queue = nullptr;
    link->prev = nullptr;
    return link;
}

void StreamQ_put(StreamQ_type* q, StreamQ_link_struct* link) {
    Enter(q->lock);
    STREAM_DCHECK(MayJoin(q, link), "StreamQ_put: the link is in this queue already");
    StreamQ_link_struct* last = q->head.prev;
    link->next = &q->head;
    SetQueue(link, q);
    link->prev = last;
    last->next = link;
    q->head.prev = link;
    AddToCount(q, 1);
    Leave(q->lock);
}

void* StreamQ_get(StreamQ_type* q) {
    Enter(q->lock);
    StreamQ_link_struct* first = q->head.next;
    if (q->count >= 1) {
        q->head.next = first->next;
        first->next->prev = &q->head;
        AddToCount(q, -1);
        SetQueue(first, nullptr);
    }
    void* item = first->item;
    Leave(q->lock);
    return item;
}

void* StreamQ_last_get(StreamQ_type* q) {
    Enter(q->lock);
    StreamQ_link_struct* last = q->head.prev;
    if (q->count >= 1) {
        q->head.prev = last->prev;
        last->prev->next = &q->head;
        AddToCount(q, -1);
        SetQueue(last, nullptr);
    }
    void* item = last->item;
    Leave(q->lock);
    return item;
}

StreamQ_link_struct* StreamQ_next(StreamQ_type* q, StreamQ_link_struct* link) {
    return link->next == &q->head ? nullptr : link->next;
}

StreamQ_link_struct* StreamQ_prev(StreamQ_type* q, StreamQ_link_struct* link) {
    return link->prev == &q->head ? nullptr : link->prev;
}

void StreamQ_insert(StreamQ_link_struct* newLink, StreamQ_link_struct* beforeLink) {
    StreamQ_type* q = QueueOf(beforeLink);
    STREAM_DCHECK(q != nullptr, "StreamQ_insert: the link to insert before is in no queue");
    Enter(q->lock);
    STREAM_DCHECK(MayJoin(q, newLink), "StreamQ_insert: the new link is in this queue already");
    newLink->next = beforeLink;
    newLink->prev = beforeLink->prev;
    beforeLink->prev->next = newLink;
    beforeLink->prev = newLink;
    SetQueue(newLink, q);
    AddToCount(q, 1);
    Leave(q->lock);
}

void StreamQ_delete(StreamQ_link_struct* link) {
    StreamQ_type* q = QueueOf(link);
    STREAM_DCHECK(q != nullptr, "StreamQ_delete: the link is in no queue (taken or deleted?)");
    Enter(q->lock);
    STREAM_DCHECK(Holds(q, link), "StreamQ_delete: the link is not in the queue it names");
    Unlink(q, link);
    Leave(q->lock);
}

int StreamQ_delete_ext(StreamQ_link_struct* link) {
    if (link == nullptr) {
        return 0;
    }
    StreamQ_type* q = QueueOf(link);
    if (q == nullptr) {
        return 0;
    }
    Enter(q->lock);
    // Between the read above and the lock another thread may have taken the
    // link, or moved it to another queue.
    const bool inQueue = QueueOf(link) == q && link->prev != nullptr && link->next != nullptr;
    if (inQueue) {
        Unlink(q, link);
    }
    Leave(q->lock);
    return inQueue ? 1 : 0;
}

void* StreamQ_check(StreamQ_type* q) {
    Enter(q->lock);
    void* item = q->head.next->item;
    Leave(q->lock);
    return item;
}

void* StreamQ_last_check(StreamQ_type* q) {
    Enter(q->lock);
    void* item = q->head.prev->item;
    Leave(q->lock);
    return item;
}

int StreamQ_cnt(StreamQ_type* q) {
    return __atomic_load_n(&q->count, __ATOMIC_RELAXED);
}

void* StreamQ_linear_search(StreamQ_type* q, int (*compare)(void* item, void* param), void* param) {
    Enter(q->lock);
    StreamQ_link_struct* link = q->head.next;
    Leave(q->lock);
    for (; link != &q->head; link = link->next) {
        if (compare(link->item, param) != 0) {
            return link->item;
        }
    }
    return nullptr;
}
