// A sequence of queue operations on a few items, each checked against a
// plain std::deque of item numbers. Only calls the interface allows are made
// (a link is put or inserted only while in no queue, deleted only while in
// one), so any difference is the queue's fault. After every step both link
// chains, every link's queue and the count must match the model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "FuzzInput.h"
#include "ModelSteps.h"
#include "StreamQueue.h"

namespace {

// The harness owns one real queue, eight items with links embedded in them, and a deque holding
// the item numbers expected in the queue, front first. Each step decodes three input bytes into an
// operation and two item numbers, then applies the operation to both the queue and the deque. Take
// and Search handle the calls whose results must be predicted from the deque, and CheckAll walks
// the real chains against it. An operation whose precondition fails in the model is skipped, so
// the model also decides which calls are legal.
const char kTarget[] = "stream queue";
constexpr int kItems = 8;
constexpr int kMaxSteps = 256;

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

// The queue hands back item pointers and links separately, so each link has to carry its item's
// address; StreamQ_link sets that up before the link is used.
struct Item {
    int number;
    StreamQ_link_struct link;
};

class Harness {
  public:
    Harness() {
        for (int i = 0; i < kItems; ++i) {
            m_items[i].number = i;
            StreamQ_link(&m_items[i], &m_items[i].link);
        }
        StreamQ_init(&m_q, nullptr);
    }
    // Operation 8 initialises the queue again with the same lock, so one release here is enough
    // however many resets have run.
    ~Harness() { Tavik_CriticalSection_Release(m_q.lock); }

    void Step(fuzz::Input& in);
    void CheckAll() const;

  private:
    bool Queued(int i) const {
        return std::find(m_model.begin(), m_model.end(), i) != m_model.end();
    }
    StreamQ_link_struct* L(int i) { return &m_items[i].link; }
    // Item numbers start at 0, which leaves -1 free to mean "no item". A null from the queue then
    // compares equal to Front() or Back() on an empty model.
    static int NumberOf(void* item) {
        return item == nullptr ? -1 : static_cast<Item*>(item)->number;
    }
    int Front() const { return m_model.empty() ? -1 : m_model.front(); }
    int Back() const { return m_model.empty() ? -1 : m_model.back(); }
    // Precondition: i is in the model, because erasing end() is undefined. Callers test Queued(i)
    // first.
    void Remove(int i) { m_model.erase(std::find(m_model.begin(), m_model.end(), i)); }
    void Take(bool fromFront);
    void Search(int wanted);

    Item m_items[kItems];
    StreamQ_type m_q{};
    std::deque<int> m_model;
    bool m_leftByTaking[kItems] = {};  // its queue must read null
};

void Harness::Take(bool fromFront) {
    const int expected = fromFront ? Front() : Back();
    const int got = NumberOf(fromFront ? StreamQ_get(&m_q) : StreamQ_last_get(&m_q));
    Require(got == expected, fromFront ? "StreamQ_get" : "StreamQ_last_get");
    // On an empty model the real call must have returned null, and nothing may be popped, since
    // popping an empty deque is undefined.
    if (expected >= 0) {
        fromFront ? m_model.pop_front() : m_model.pop_back();
        m_leftByTaking[expected] = true;
    }
}

int CountingMatch(void* item, void* param) {
    auto* state = static_cast<int*>(param);  // {wanted, calls}
    ++state[1];
    return static_cast<Item*>(item)->number == state[0] ? 1 : 0;
}

// The number of callback calls is checked as well as the result. With the model {3, 5, 1}, finding
// 5 must take 2 calls, and looking for 7 must take 3 and return null.
void Harness::Search(int wanted) {
    int state[2] = {wanted, 0};
    const int got = NumberOf(StreamQ_linear_search(&m_q, CountingMatch, state));
    const auto at = std::find(m_model.begin(), m_model.end(), wanted);
    const bool found = at != m_model.end();
    Require(got == (found ? wanted : -1), "StreamQ_linear_search result");
    const long calls = found ? (at - m_model.begin()) + 1 : static_cast<long>(m_model.size());
    Require(state[1] == calls, "StreamQ_linear_search calls");
}

void Harness::Step(fuzz::Input& in) {
    // All three bytes are read whatever the operation, so every step uses the same amount of
    // input.
    const uint8_t op = in.Byte();
    const int i = in.Byte() % kItems;
    const int j = in.Byte() % kItems;
    switch (op % 10) {
        case 0:
            if (!Queued(i)) {
                StreamQ_put(&m_q, L(i));
                m_model.push_back(i);
            }
            break;
        case 1:
            Take(true);
            break;
        case 2:
            Take(false);
            break;
        case 3:
            // One item queued and the other not also guarantees that i and j differ. The new link
            // goes in front of j: {4, 2} with i = 6 and j = 2 becomes {4, 6, 2}.
            if (!Queued(i) && Queued(j)) {
                StreamQ_insert(L(i), L(j));
                m_model.insert(std::find(m_model.begin(), m_model.end(), j), i);
            }
            break;
        case 4:
            if (Queued(i)) {
                StreamQ_delete(L(i));
                Remove(i);
                m_leftByTaking[i] = true;
            }
            break;
        // Unlike operation 4, this call is also made for a link in no queue, where it must return
        // 0 and change nothing.
        case 5: {
            const bool queued = Queued(i);
            Require(StreamQ_delete_ext(L(i)) == (queued ? 1 : 0), "StreamQ_delete_ext result");
            if (queued) {
                Remove(i);
                m_leftByTaking[i] = true;
            }
            break;
        }
        case 6:
            Require(NumberOf(StreamQ_check(&m_q)) == Front(), "StreamQ_check");
            Require(NumberOf(StreamQ_last_check(&m_q)) == Back(), "StreamQ_last_check");
            break;
        case 7:
            Search(i);
            break;
        case 8:
            // Again with its own lock; the links it dropped are prepared anew,
            // as a link must be before it first joins a queue.
            StreamQ_init(&m_q, m_q.lock);
            m_model.clear();
            for (int k = 0; k < kItems; ++k) {
                StreamQ_link(&m_items[k], L(k));
                // A freshly prepared link has not left by a removal, so CheckAll must not test its
                // queue field on that ground.
                m_leftByTaking[k] = false;
            }
            break;
        default:
            if (Queued(i)) {
                const auto at = std::find(m_model.begin(), m_model.end(), i);
                // The ends are tested before stepping the iterator. In {4, 6, 2}, item 4 has next
                // 6 and prev -1, and -1 matches a null link.
                const int next = at + 1 == m_model.end() ? -1 : *(at + 1);
                const int prev = at == m_model.begin() ? -1 : *(at - 1);
                StreamQ_link_struct* n = StreamQ_next(&m_q, L(i));
                StreamQ_link_struct* p = StreamQ_prev(&m_q, L(i));
                Require((n == nullptr ? -1 : NumberOf(n->item)) == next, "StreamQ_next");
                Require((p == nullptr ? -1 : NumberOf(p->item)) == prev, "StreamQ_prev");
            }
            break;
    }
}

void Harness::CheckAll() const {
    StreamQ_type* q = const_cast<StreamQ_type*>(&m_q);
    Require(StreamQ_cnt(q) == static_cast<int>(m_model.size()), "StreamQ_cnt");
    size_t at = 0;
    // The queue's own head is the starting point for both walks: its next is the first link, its
    // prev the last.
    for (StreamQ_link_struct* l = StreamQ_next(q, &q->head); l != nullptr; l = StreamQ_next(q, l)) {
        // The bound comes first so that a chain longer than the model never indexes past the
        // deque's end.
        Require(at < m_model.size() && NumberOf(l->item) == m_model[at], "forward chain");
        Require(l->queue == q && l->next->prev == l, "link in the queue");
        ++at;
    }
    Require(at == m_model.size(), "forward chain length");
    // The index enters at the model's size and counts down, so the entry to compare is at - 1, and
    // a complete walk ends at 0.
    for (StreamQ_link_struct* l = StreamQ_prev(q, &q->head); l != nullptr; l = StreamQ_prev(q, l)) {
        Require(at > 0 && NumberOf(l->item) == m_model[at - 1], "backward chain");
        --at;
    }
    Require(at == 0, "backward chain length");
    for (int k = 0; k < kItems; ++k) {
        // The flag stays set when an item is queued again, so membership has to be tested too; a
        // queued link rightly names its queue.
        if (m_leftByTaking[k] && !Queued(k)) {
            Require(m_items[k].link.queue == nullptr, "a link that left names no queue");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunModelSteps<Harness>(data, size, kMaxSteps);
}
