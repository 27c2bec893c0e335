// The task table is a singly linked list in the order of addition. Other
// threads only append nodes and set marks, both under the lock; only the
// scheduler thread unlinks. That lets a pass walk its nodes without the lock:
// the end of the run is taken under the lock, the nodes up to it stay linked
// until the scheduler thread itself removes them, and the two fields that
// other threads change meanwhile (a mark, the end node's link) are atomic.
//
// Removal always unlinks first and disposes afterwards: an owned parameter's
// destructor runs with the lock held and may come back into AddTask,
// DeleteTask or Stop, which must then find a table without freed nodes.
#include "Scheduler.h"

#include <new>

#include "StreamLock.h"
#include "StreamLog.h"
#include "Tavik_Memory.h"

namespace {

using streamlock::Enter;
using streamlock::Leave;

// The atomic fields keep the size and layout of the plain ones they stand for.
static_assert(sizeof(std::atomic<bool>) == sizeof(bool), "mark must stay one byte");
static_assert(sizeof(std::atomic<TaskNode*>) == sizeof(TaskNode*), "link must stay a pointer");
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<TaskNode*>::is_always_lock_free,
              "the unlocked walk must not take a hidden lock");

constexpr int32_t kNoTaskId = 0;  // AddTask's failure result, never a task's id
constexpr int32_t kMaxTaskId = INT32_MAX;
constexpr int kPassesPerWait = 3;
constexpr int kWaitMs = 5;

TaskNode* Next(const TaskNode* node) {
    return node->next.load(std::memory_order_acquire);
}

bool IsMarked(const TaskNode* node) {
    return node->markedForDelete.load(std::memory_order_acquire);
}

// Ids run from 1 to kMaxTaskId and then start again at 1.
int32_t NextTaskId(int32_t last) {
    return last >= kMaxTaskId ? 1 : last + 1;
}

// Lock held. The last node from `head`, or null. The same walk tells whether a
// node, marked or not, holds `id`, so that an AddTask whose next id is free
// (always, until the counter starts again at 1) looks at each node once.
TaskNode* WalkToTail(TaskNode* head, int32_t id, bool* idHeld) {
    *idHeld = false;
    TaskNode* tail = nullptr;
    for (TaskNode* node = head; node != nullptr; node = Next(node)) {
        *idHeld = *idHeld || node->taskId == id;
        tail = node;
    }
    return tail;
}

// Lock held. The first id after `held` that no node of the table holds. Ids
// are handed out in increasing order, so one can still be held only once the
// counter has started again at 1; the table cannot hold every id, so the
// search ends.
int32_t NextFreeTaskId(TaskNode* head, int32_t held) {
    int32_t id = held;
    bool idHeld = true;
    while (idHeld) {
        id = NextTaskId(id);
        WalkToTail(head, id, &idHeld);
    }
    return id;
}

// Lock held. Marks the node and takes it out of the count; false when it was
// marked already.
bool Mark(TaskNode* node, int32_t* taskCount) {
    if (IsMarked(node)) {
        return false;
    }
    node->markedForDelete.store(true, std::memory_order_release);
    --*taskCount;
    return true;
}

// The walk of one run, from `first` up to and including `end`, without the
// lock. It never reads `end`'s link: that is where other threads append.
// Returns whether it met a marked node.
bool RunRange(TaskNode* first, const TaskNode* end) {
    bool metMarked = false;
    for (TaskNode* node = first;; node = Next(node)) {
        if (IsMarked(node)) {
            metMarked = true;
        } else {
            node->taskFunc(node->taskParam);
        }
        if (node == end) {
            return metMarked;
        }
    }
}

// Lock held. Unlinks every marked node and returns them chained in table
// order; the first *headCount of them were at the head when unlinked.
TaskNode* DetachMarked(TaskNode** head, int* headCount) {
    TaskNode* removed = nullptr;
    TaskNode* removedTail = nullptr;
    TaskNode* kept = nullptr;
    *headCount = 0;
    for (TaskNode* node = *head; node != nullptr;) {
        TaskNode* const next = Next(node);
        if (!IsMarked(node)) {
            kept = node;
        } else {
            if (kept == nullptr) {
                *head = next;
                ++*headCount;
            } else {
                kept->next.store(next, std::memory_order_release);
            }
            node->next.store(nullptr, std::memory_order_relaxed);
            if (removedTail == nullptr) {
                removed = node;
            } else {
                removedTail->next.store(node, std::memory_order_relaxed);
            }
            removedTail = node;
        }
        node = next;
    }
    return removed;
}

// Lock held. Empties the table and returns its nodes, still chained.
TaskNode* TakeTable(TaskNode** head, int32_t* taskCount) {
    TaskNode* const chain = *head;
    *head = nullptr;
    *taskCount = 0;
    return chain;
}

// Lock held. Disposes of a chain that TakeTable took out of the table.
void DisposeAll(Scheduler* scheduler, TaskNode* chain) {
    while (chain != nullptr) {
        TaskNode* const next = Next(chain);
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL,
                   "Delete task with id %d from scheduler %p", chain->taskId,
                   static_cast<void*>(scheduler));
        chain->markedForDelete.store(true, std::memory_order_relaxed);
        scheduler->Deallocate(chain);
        chain = next;
    }
}

// Lock held. Disposes of a chain that DetachMarked took out of the table.
void DisposeMarked(Scheduler* scheduler, TaskNode* removed, int headCount) {
    for (int i = 0; removed != nullptr; ++i) {
        TaskNode* const next = Next(removed);
        if (i < headCount) {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                       "RunTasks Deleting task with id %d, sch %p", removed->taskId,
                       static_cast<void*>(scheduler));
        } else {
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL,
                       "Deleting task with id %d from scheduler %p", removed->taskId,
                       static_cast<void*>(scheduler));
        }
        scheduler->Deallocate(removed);
        removed = next;
    }
}

}  // namespace

SchedulerTaskParamBase::SchedulerTaskParamBase() : m_nReserved(0) {}

SchedulerTaskParamBase::~SchedulerTaskParamBase() {}

Scheduler::Scheduler(int& result)
    : m_pTaskTable(nullptr),
      m_nLastTaskId(0),
      m_nTaskCount(0),
      m_bInterrupt(false),
      m_bNewTaskAdded(false),
      m_hSignalQ(nullptr),
      m_hSignal(nullptr),
      m_hCriticalSection(nullptr) {
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "Scheduler Init");
    result = Tavik_CriticalSection_Create(&m_hCriticalSection);
    if (result == 0) {
        result = Tavik_SignalQ_Create(&m_hSignalQ);
    }
    if (result == 0) {
        result = Tavik_Signal_Create(m_hSignalQ, nullptr, nullptr, &m_hSignal);
    }
    for (TaskPoolSlot& slot : m_TaskPool) {
        slot.inUse = false;
    }
}

Scheduler::~Scheduler() {
    Enter(m_hCriticalSection);
    // A disposed parameter may add a task of its own; that one goes too.
    while (m_pTaskTable != nullptr) {
        DisposeAll(this, TakeTable(&m_pTaskTable, &m_nTaskCount));
    }
    Leave(m_hCriticalSection);
    if (m_hCriticalSection != nullptr) {
        Tavik_CriticalSection_Release(m_hCriticalSection);
        m_hCriticalSection = nullptr;
    }
    if (m_hSignal != nullptr) {
        Tavik_Signal_Release(m_hSignal);
        m_hSignal = nullptr;
    }
    if (m_hSignalQ != nullptr) {
        Tavik_SignalQ_Release(m_hSignalQ);
        m_hSignalQ = nullptr;
    }
}

int Scheduler::AddTask(int (*taskFunc)(void*), void* taskParam, bool deleteParam, bool keepOnStop) {
    if (m_hCriticalSection == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL, "Unexpected Null Ptr");
        return 0;
    }
    Enter(m_hCriticalSection);
    int32_t id = NextTaskId(m_nLastTaskId);
    bool idHeld = false;
    TaskNode* const tail = WalkToTail(m_pTaskTable, id, &idHeld);
    TaskNode* const node = Allocate();
    if (node == nullptr) {
        const int32_t count = m_nTaskCount;
        Leave(m_hCriticalSection);
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "Failed to add a new task. Total No of tasks: %d, sch %p", count,
                   static_cast<void*>(this));
        return 0;
    }
    if (idHeld) {
        id = NextFreeTaskId(m_pTaskTable, id);
    }
    m_nLastTaskId = id;
    m_bNewTaskAdded = true;
    node->taskId = id;
    node->markedForDelete.store(false, std::memory_order_relaxed);
    node->taskFunc = taskFunc;
    node->taskParam = taskParam;
    node->deleteParam = deleteParam;
    node->keepOnStop = keepOnStop;
    node->next.store(nullptr, std::memory_order_relaxed);
    if (tail == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "Added first entry in task table, sch 0x%p", static_cast<void*>(this));
        m_pTaskTable = node;
    } else {
        tail->next.store(node, std::memory_order_release);
    }
    const int32_t count = ++m_nTaskCount;
    Leave(m_hCriticalSection);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL,
               "Added task with id: %d, param %p Total No of tasks: %d, sch %p", id, taskParam,
               count, static_cast<void*>(this));
    return id;
}

int Scheduler::DeleteTask(int taskId) {
    Enter(m_hCriticalSection);
    TaskNode* node = m_pTaskTable;
    while (node != nullptr && node->taskId != taskId) {
        node = Next(node);
    }
    int result = 1;
    if (node == nullptr) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_ERROR,
                   "Find failed, when attempted to mark task id %d for deletion on sch %p", taskId,
                   static_cast<void*>(this));
        result = 0;
    } else if (!Mark(node, &m_nTaskCount)) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO,
                   "Already marked for deletion, task id %d sch %p", taskId,
                   static_cast<void*>(this));
    } else {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL,
                   "Marked task with id %d for deletion sch %p", taskId, static_cast<void*>(this));
    }
    const int32_t count = m_nTaskCount;
    Leave(m_hCriticalSection);
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL, "Remaining No of tasks: %d", count);
    return result;
}

int Scheduler::Start() {
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_INFO, "Scheduler %p Start",
               static_cast<void*>(this));
    Enter(m_hCriticalSection);
    bool interrupt = m_bInterrupt;
    Leave(m_hCriticalSection);
    int passesSinceWait = 0;
    while (!interrupt) {
        RunTasks();
        Enter(m_hCriticalSection);
        interrupt = m_bInterrupt;
        Leave(m_hCriticalSection);
        if (++passesSinceWait == kPassesPerWait) {
            passesSinceWait = 0;
            Sleep(kWaitMs);
        }
    }
    STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_INFO, "Scheduler %p END !!!",
               static_cast<void*>(this));
    Enter(m_hCriticalSection);
    DisposeAll(this, TakeTable(&m_pTaskTable, &m_nTaskCount));
    m_bInterrupt = false;
    Leave(m_hCriticalSection);
    return 1;
}

void Scheduler::RunTasks() {
    Enter(m_hCriticalSection);
    m_bNewTaskAdded = false;
    TaskNode* from = m_pTaskTable;
    TaskNode* end = FindTailNode();
    Leave(m_hCriticalSection);
    const bool hadTasks = from != nullptr;
    bool metMarked = false;
    for (;;) {
        if (hadTasks) {
            metMarked = RunRange(from, end) || metMarked;
        }
        Enter(m_hCriticalSection);
        if (!m_bNewTaskAdded) {
            break;
        }
        m_bNewTaskAdded = false;
        if (!hadTasks) {
            STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_DETAIL,
                       "Scheduler task - ok to run in next iteration");
            break;
        }
        from = Next(end);
        if (from == nullptr) {
            break;
        }
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_INFO, "Execute newly added taskID %u",
                   static_cast<unsigned>(from->taskId));
        end = FindTailNode();
        Leave(m_hCriticalSection);
    }
    Leave(m_hCriticalSection);
    if (metMarked) {
        Enter(m_hCriticalSection);
        int headCount = 0;
        TaskNode* const removed = DetachMarked(&m_pTaskTable, &headCount);
        DisposeMarked(this, removed, headCount);
        Leave(m_hCriticalSection);
    }
}

void Scheduler::Sleep(int timeout) {
    if (m_hSignal == nullptr || m_hSignalQ == nullptr) {
        return;
    }
    void* userValue = nullptr;
    uint32_t userId = 0;
    Tavik_SignalQ_TimedWait(m_hSignalQ, static_cast<uint32_t>(timeout), &userValue, &userId);
}

void Scheduler::Stop(bool forceStop) {
    STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_INFO, "Scheduler %p stop",
               static_cast<void*>(this));
    Enter(m_hCriticalSection);
    bool spared = false;
    for (TaskNode* node = m_pTaskTable; node != nullptr; node = Next(node)) {
        if (!forceStop && node->keepOnStop) {
            spared = true;
            continue;
        }
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_DETAIL,
                   "Set the task with id %d for delete, sch %p", node->taskId,
                   static_cast<void*>(this));
        Mark(node, &m_nTaskCount);
    }
    if (!spared) {
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_INFO, "Scheduler %p interrupt flag set",
                   static_cast<void*>(this));
        m_bInterrupt = true;
    }
    Leave(m_hCriticalSection);
}

TaskNode* Scheduler::Allocate() {
    for (TaskPoolSlot& slot : m_TaskPool) {
        if (!slot.inUse) {
            slot.inUse = true;
            return &slot.node;
        }
    }
    void* block = Tavik_malloc(sizeof(TaskPoolSlot), __FILE__, __LINE__);
    return block == nullptr ? nullptr : new (block) TaskNode;
}

void Scheduler::Deallocate(TaskNode* node) {
    if (node == nullptr) {
        return;
    }
    if (node->taskParam != nullptr && node->deleteParam) {
        void* const param = node->taskParam;
        node->taskParam = nullptr;
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_DETAIL,
                   "Deallocate sch task param %p from sch %p", param, static_cast<void*>(this));
        Tavik_delete(param, __FILE__, __LINE__);
        delete static_cast<SchedulerTaskParamBase*>(param);
    }
    for (TaskPoolSlot& slot : m_TaskPool) {
        if (&slot.node == node) {
            slot.inUse = false;
            return;
        }
    }
    Tavik_free(node, __FILE__, __LINE__);
}

TaskNode* Scheduler::FindTailNode() {
    bool idHeld = false;
    return WalkToTail(m_pTaskTable, kNoTaskId, &idHeld);
}
