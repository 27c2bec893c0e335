#ifndef STREAMUTILS_SCHEDULER_H
#define STREAMUTILS_SCHEDULER_H

// A cooperative task runner. The thread that calls Start becomes the
// scheduler thread: pass after pass it calls every registered task's callback
// once, in the order the tasks were added, until Stop ends the loop. There is
// no timing, priority or event queue; a task with nothing to do returns at
// once and is called again in the next pass.
//
// AddTask, DeleteTask and Stop may come from any thread and from callbacks.
// Callbacks run on the scheduler thread without the scheduler's lock held.
// Only the scheduler thread removes tasks and destroys owned parameters.

#include <stdint.h>

#include <atomic>

#include "StreamUtilsExport.h"
#include "Tavik_CriticalSection.h"
#include "Tavik_Signal.h"

// Base of task parameters whose disposal a task hands to the scheduler: the
// scheduler deletes such a parameter through this type, so the derived
// class's destructor runs and the storage goes back with `delete`.
class STREAMUTILS_API SchedulerTaskParamBase {
  public:
    SchedulerTaskParamBase();
    virtual ~SchedulerTaskParamBase();

    // Left to the owner of the parameter; the scheduler never touches it.
    int32_t m_nReserved;
};

// One registered task, a node of the task table. The scheduler thread reads
// `markedForDelete` and `next` while walking a pass without the lock, so
// those two are atomic; every write to any field happens under the lock.
struct TaskNode {
    int32_t taskId = 0;
    int (*taskFunc)(void*) = nullptr;          // result ignored
    void* taskParam = nullptr;                 // passed on every call
    std::atomic<bool> markedForDelete{false};  // to be removed; never called again
    bool deleteParam = false;  // taskParam is a SchedulerTaskParamBase the scheduler destroys
    bool keepOnStop = false;   // a non-forced Stop spares the task and the loop
    std::atomic<TaskNode*> next{nullptr};  // null at the end of the table
};

// A node kept inside the scheduler; `inUse` is set while it is in the table.
struct TaskPoolSlot {
    TaskNode node;
    bool inUse = false;
};

class STREAMUTILS_API Scheduler {
  public:
    // Tasks beyond this many live in heap nodes; up to it, no heap is used.
    static constexpr int kPoolSize = 20;

    // `result` is 0, or the first nonzero result of creating the critical
    // section, the signal queue and the signal (the later ones are then not
    // created). A scheduler that reports failure is only to be destroyed.
    explicit Scheduler(int& result);

    // Disposes of any tasks still in the table as the end of Start does,
    // then releases the platform handles. Not while Start runs.
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Appends a task; `taskFunc` must not be null. With `deleteParam` the
    // scheduler owns `taskParam`, which must then be a SchedulerTaskParamBase*
    // converted to void*, and destroys it when the task is removed, on the
    // scheduler thread with the lock held (a null parameter is allowed).
    // Returns the new id, or 0 when the scheduler has no lock or no node could
    // be had. Ids run 1, 2, ... up to 2^31 - 1 and then start again at 1,
    // skipping any id that a task still in the table holds.
    int AddTask(int (*taskFunc)(void*), void* taskParam, bool deleteParam, bool keepOnStop);

    // Marks the task for removal; the scheduler thread removes it at the end
    // of the first pass that meets the mark. Returns 1 when the id is in the
    // table (marked already or not), else 0.
    int DeleteTask(int taskId);

    // The run loop: passes until a Stop sets the interrupt flag (a Stop made
    // before Start ends it before the first pass), waiting after every third
    // pass. Then removes every task, clears the flag and returns 1. May be
    // started again. One thread at a time.
    int Start();

    // Forced: marks every task and sets the interrupt flag. Otherwise marks
    // every task without `keepOnStop`, and sets the flag only when no task
    // was spared.
    void Stop(bool forceStop);

    // Steps of the scheduler's own work, for the scheduler thread.

    // One pass: calls every unmarked task once, tasks added during the pass
    // included, then removes the marked tasks the pass met. Takes the lock
    // only between callbacks.
    void RunTasks();

    // Waits `timeout` milliseconds on the signal queue; returns at once when
    // the queue or the signal is missing.
    void Sleep(int timeout);

    // The caller holds the lock. A free pool slot's node, else a heap node,
    // else null. The node's fields are not set.
    TaskNode* Allocate();

    // The caller holds the lock and has unlinked the node. Destroys an owned
    // parameter, then returns the node to the pool or the heap. Null is ignored.
    void Deallocate(TaskNode* node);

    // The caller holds the lock. The last node of the table, or null.
    TaskNode* FindTailNode();

  private:
    friend struct SchedulerTestPeer;  // defined only by the tests, to set m_nLastTaskId

    TaskPoolSlot m_TaskPool[kPoolSize];
    TaskNode* m_pTaskTable;
    int32_t m_nLastTaskId;
    int32_t m_nTaskCount;
    bool m_bInterrupt;
    bool m_bNewTaskAdded;
    Tavik_SignalQHandle m_hSignalQ;
    Tavik_SignalHandle m_hSignal;  // never set: every wait lasts its whole time-out
    Tavik_CriticalSectionHandle m_hCriticalSection;  // re-entrant
};

#endif
