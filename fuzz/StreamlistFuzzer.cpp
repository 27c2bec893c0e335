// A sequence of ordered-list operations on two heads sharing a few links,
// each checked against a model: a std::vector of (link, key) per head, with
// ordered insertion written from the rule itself (behind the back when the
// key belongs there, else in front of the first link from the front that it
// must precede). push_after and push_before ignore keys, so the lists are
// not always sorted and the rule's order of tests matters. Only calls the
// interface allows are made (a link is pushed while in no list, popped or
// used as a neighbour while in its list); after every step both chains,
// both ends and both counts must match the models.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "ModelSteps.h"
#include "Streamlist.h"

namespace {

const char kTarget[] = "ordered list";
constexpr int kLinks = 10;
constexpr int kMaxSteps = 256;
const int kOrders[] = {0x1001, 0x1002, 0x2001, 0x2002, 0, 0x3001};

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

using Link = ordered_StreamList_link_struct;

struct Entry {
    int link;
    uint64_t key;
};

struct Model {
    int64_t order = 0x1001;
    std::vector<Entry> entries;
};

// Whether a new key goes behind a link holding `held`.
bool GoesBehind(int64_t order, uint64_t held, uint64_t key) {
    const bool ascending = (order & 0xf) == 1;
    const bool equalBehind = (order & 0xf000) == 0x2000;
    if (held == key) {
        return equalBehind;
    }
    return ascending ? held < key : held > key;
}

bool KnownOrder(int64_t order) {
    return order == 0x1001 || order == 0x1002 || order == 0x2001 || order == 0x2002;
}

class Harness {
  public:
    Harness() {
        for (int h = 0; h < 2; ++h) {
            ordered_StreamList_init(&m_heads[h], kOrders[h], 0, nullptr);
            m_models[h].order = kOrders[h];
        }
    }
    ~Harness() {
        for (ordered_StreamList_type& head : m_heads) {
            Tavik_CriticalSection_Release(head.lock);
        }
    }

    void Step(fuzz::Input& in);
    void CheckAll() const;

  private:
    // The head holding link i, or -1.
    int HeadOf(int i) const {
        for (int h = 0; h < 2; ++h) {
            for (const Entry& e : m_models[h].entries) {
                if (e.link == i) {
                    return h;
                }
            }
        }
        return -1;
    }
    size_t IndexIn(int h, int i) const {
        const auto& entries = m_models[h].entries;
        return static_cast<size_t>(std::find_if(entries.begin(), entries.end(),
                                                [i](const Entry& e) { return e.link == i; }) -
                                   entries.begin());
    }
    int Number(const Link* l) const { return l == nullptr ? -1 : static_cast<int>(l - m_links); }
    void Push(int h, int i, uint64_t key);
    void PushNextTo(int h, int i, int j, bool after);
    void Pop(int h, int i);
    void Peek(int i);
    void CheckHead(int h) const;

    Link m_links[kLinks] = {};
    ordered_StreamList_type m_heads[2] = {};
    Model m_models[2];
};

void Harness::Push(int h, int i, uint64_t key) {
    ordered_StreamList_push(&m_heads[h], &m_links[i], key);
    Require(m_links[i].key == key && m_links[i].list == &m_heads[h], "push sets key and list");
    Model& m = m_models[h];
    if (m.entries.empty()) {
        m.entries.push_back({i, key});
        return;
    }
    if (!KnownOrder(m.order)) {
        return;
    }
    if (GoesBehind(m.order, m.entries.back().key, key)) {
        m.entries.push_back({i, key});
        return;
    }
    size_t stop = 0;
    while (GoesBehind(m.order, m.entries[stop].key, key)) {
        ++stop;
    }
    m.entries.insert(m.entries.begin() + static_cast<long>(stop), {i, key});
}

void Harness::PushNextTo(int h, int i, int j, bool after) {
    m_links[i].list = &m_heads[h];  // the caller's part, for the peeks
    m_links[i].key = m_links[i].key ^ 1;
    if (after) {
        ordered_StreamList_push_after(&m_heads[h], &m_links[i], &m_links[j]);
    } else {
        ordered_StreamList_push_before(&m_heads[h], &m_links[i], &m_links[j]);
    }
    auto& entries = m_models[h].entries;
    const size_t at = IndexIn(h, j) + (after ? 1 : 0);
    entries.insert(entries.begin() + static_cast<long>(at), {i, m_links[i].key});
}

void Harness::Pop(int h, int i) {
    auto& entries = m_models[h].entries;
    if (i < 0) {
        const int expected = entries.empty() ? -1 : entries.front().link;
        Require(Number(ordered_StreamList_pop_front(&m_heads[h])) == expected, "pop_front");
        if (expected >= 0) {
            entries.erase(entries.begin());
        }
        return;
    }
    ordered_StreamList_pop_item(&m_heads[h], &m_links[i]);
    entries.erase(entries.begin() + static_cast<long>(IndexIn(h, i)));
}

void Harness::Peek(int i) {
    const int h = HeadOf(i);
    if (h < 0 || m_links[i].list == nullptr) {
        return;
    }
    const auto& entries = m_models[h].entries;
    const size_t at = IndexIn(h, i);
    const int next = at + 1 < entries.size() ? entries[at + 1].link : -1;
    const int prev = at > 0 ? entries[at - 1].link : -1;
    Require(Number(ordered_StreamList_peek_next(&m_links[i])) == next, "peek_next");
    Require(Number(ordered_StreamList_peek_prev(&m_links[i])) == prev, "peek_prev");
}

void Harness::Step(fuzz::Input& in) {
    const uint8_t op = in.Byte();
    const int h = (op >> 4) & 1;
    const int i = in.Byte() % kLinks;
    const int j = in.Byte() % kLinks;
    switch (op % 8) {
        case 0:
        case 1: {
            // Small keys, so that equal keys are common.
            const uint8_t k = in.Byte();
            const uint64_t key = k < 0xf0 ? k % 8 : (k & 1 ? UINT64_MAX : uint64_t{1} << 63);
            if (HeadOf(i) < 0) {
                Push(h, i, key);
            }
            break;
        }
        case 2:
            if (HeadOf(i) < 0 && HeadOf(j) == h) {
                PushNextTo(h, i, j, (op & 0x20) != 0);
            }
            break;
        case 3:
            Pop(h, -1);
            break;
        case 4:
            if (HeadOf(i) == h) {
                Pop(h, i);
            }
            break;
        case 5:
            Peek(i);
            break;
        case 6:
            ordered_StreamList_swap(&m_heads[0], &m_heads[1]);
            std::swap(m_models[0], m_models[1]);
            break;
        default: {
            const int order = kOrders[j % 6];
            ordered_StreamList_init(&m_heads[h], order, 0, m_heads[h].lock);
            m_models[h].order = order;
            m_models[h].entries.clear();
            break;
        }
    }
}

void Harness::CheckHead(int h) const {
    ordered_StreamList_type* head = const_cast<ordered_StreamList_type*>(&m_heads[h]);
    const auto& entries = m_models[h].entries;
    Require(ordered_StreamList_size(head) == entries.size(), "size");
    Require(head->order == m_models[h].order, "order");
    const Link* prev = nullptr;
    size_t at = 0;
    for (const Link* l = ordered_StreamList_peek_front(head); l != nullptr; l = l->next) {
        Require(at < entries.size(), "chain longer than the model");
        Require(Number(l) == entries[at].link && l->key == entries[at].key, "chain order");
        Require(l->prev == prev, "prev link");
        prev = l;
        ++at;
    }
    Require(at == entries.size(), "chain shorter than the model");
    Require(ordered_StreamList_peek_back(head) == prev, "back");
}

void Harness::CheckAll() const {
    CheckHead(0);
    CheckHead(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunModelSteps<Harness>(data, size, kMaxSteps);
}
