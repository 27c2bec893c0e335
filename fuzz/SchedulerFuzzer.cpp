// A sequence of scheduler operations checked against a reference model of
// the task table. Tasks are added, deleted and stopped, and run pass by pass
// or by the loop; a task's callback may, on its first call, delete a task,
// add one or stop the scheduler, and owned parameters record their
// destruction. Scheduler and model each write a trace of calls and
// destructions, which must agree after every step, as must every id, every
// DeleteTask result and the loop's waits. Everything runs on one thread.
// This program defines Tavik_SignalQ_TimedWait itself (it wins over the
// platform's at load time), so the loop's waits are counted, not slept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Scheduler.h"
#include "Tavik_Signal.h"

namespace {

const char kTarget[] = "scheduler";
constexpr int kMaxSteps = 48;
constexpr int kPassesPerWait = 3;
constexpr uint32_t kWaitTimeout = 5;
constexpr int kMaxStopperPasses = 7;
// Far more calls than any input can cause while the scheduler keeps its
// rules: beyond them, a Stop failed to end the loop.
constexpr int kMaxCalls = 100000;

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

struct Waits {
    int count = 0;
    bool otherTimeout = false;
} gWaits;

// What a task does on its calls.
enum class Action : uint8_t {
    kNone,
    kDeleteSelf,   // on its first call
    kDeleteOther,  // on its first call: DeleteTask(target), unless target is the stopper
    kAdd,          // on its first call: adds a plain task
    kStop,         // on its first call: Stop(false)
    kForcedStop,   // on its first call: Stop(true)
    kStopAfter,    // the loop's stopper: Stop(true) on its target-th call
};
constexpr int kPlannedActions = 6;  // kStopAfter is only given to stoppers

struct Plan {
    Action action = Action::kNone;
    int target = 0;
    bool keepOnStop = false;
    bool owned = false;
};

std::string Event(char what, int id) {
    return what + std::to_string(id) + " ";
}

// The scheduler as the interface describes it, over a vector of tasks.
class Model {
  public:
    int Add(const Plan& plan) {
        m_plans.push_back(plan);
        m_calls.push_back(0);
        m_table.push_back({++m_lastId, static_cast<int>(m_plans.size()) - 1, false});
        return m_lastId;
    }
    int Delete(int id) {
        for (Task& t : m_table) {
            if (t.id == id) {
                t.marked = true;
                return 1;
            }
        }
        return 0;
    }
    void Stop(bool force) {
        bool spared = false;
        for (Task& t : m_table) {
            if (!force && m_plans[t.plan].keepOnStop) {
                spared = true;
            } else {
                t.marked = true;
            }
        }
        m_interrupt = m_interrupt || !spared;
    }
    void Pass();
    void Start();
    void DisposeAll() {
        for (const Task& t : m_table) {
            Dispose(t);
        }
        m_table.clear();
    }

    std::string trace;
    int waits = 0;
    int stopperId = -1;

  private:
    struct Task {
        int id;
        int plan;
        bool marked;
    };
    void Dispose(const Task& t) {
        if (m_plans[t.plan].owned) {
            trace += Event('d', t.id);
        }
    }
    void Call(size_t k);

    std::vector<Plan> m_plans;
    std::vector<int> m_calls;
    std::vector<Task> m_table;
    int m_lastId = 0;
    bool m_interrupt = false;
};

void Model::Call(size_t k) {
    const Task task = m_table[k];
    trace += Event('c', task.id);
    const Plan plan = m_plans[task.plan];
    const int calls = ++m_calls[task.plan];
    if (plan.action == Action::kStopAfter) {
        if (calls == plan.target) {
            Stop(true);
        }
        return;
    }
    if (calls != 1) {
        return;
    }
    switch (plan.action) {
        case Action::kDeleteSelf:
            Delete(task.id);
            break;
        case Action::kDeleteOther:
            if (plan.target != stopperId) {
                Delete(plan.target);
            }
            break;
        case Action::kAdd:
            Add(Plan{});
            break;
        case Action::kStop:
            Stop(false);
            break;
        case Action::kForcedStop:
            Stop(true);
            break;
        default:
            break;
    }
}

// Every task in the table when the pass starts, then each run of tasks that
// the run before added, until a run adds none. A marked task is not called;
// when the walk met one, every marked task is swept.
void Model::Pass() {
    size_t from = 0;
    bool metMarked = false;
    while (from < m_table.size()) {
        const size_t end = m_table.size();
        for (size_t k = from; k < end; ++k) {
            if (m_table[k].marked) {
                metMarked = true;
            } else {
                Call(k);
            }
        }
        from = end;
    }
    if (!metMarked) {
        return;
    }
    std::vector<Task> kept;
    for (const Task& t : m_table) {
        if (t.marked) {
            Dispose(t);
        } else {
            kept.push_back(t);
        }
    }
    m_table.swap(kept);
}

void Model::Start() {
    for (int passes = 1; !m_interrupt; ++passes) {
        Pass();
        if (passes % kPassesPerWait == 0) {
            ++waits;
        }
    }
    DisposeAll();
    m_interrupt = false;
}

class Harness;

// The parameter of every task; the scheduler owns it when the plan says so,
// and only then does its destruction go into the trace.
struct TaskParam : SchedulerTaskParamBase {
    TaskParam(Harness* h, int i, bool o) : harness(h), index(i), owned(o) {}
    ~TaskParam() override;
    Harness* harness;
    int index;
    bool owned;
};

class Harness {
  public:
    Harness() {
        int result = -1;
        m_sch.reset(new Scheduler(result));
        Require(result == 0, "construction");
    }
    ~Harness() {
        m_sch.reset();
        m_model.DisposeAll();
        Check("destruction");
    }

    void Step(fuzz::Input& in);
    void Called(int index);
    void Destroyed(int index) { m_trace += Event('d', m_ids[index]); }

  private:
    int Add(const Plan& plan);
    void Check(const char* what) const {
        Require(m_trace == m_model.trace, what);
        Require(gWaits.count == m_model.waits && !gWaits.otherTimeout, "waits");
    }

    std::unique_ptr<Scheduler> m_sch;
    Model m_model;
    std::vector<Plan> m_plans;
    std::vector<int> m_ids;
    std::vector<int> m_calls;
    std::vector<std::unique_ptr<TaskParam>> m_kept;  // the parameters the tasks keep
    std::string m_trace;
    int m_allCalls = 0;
};

TaskParam::~TaskParam() {
    if (owned) {
        harness->Destroyed(index);
    }
}

int RunTask(void* param) {
    auto* p = static_cast<TaskParam*>(param);
    p->harness->Called(p->index);
    return 0;
}

int Harness::Add(const Plan& plan) {
    const int index = static_cast<int>(m_plans.size());
    m_plans.push_back(plan);
    m_ids.push_back(0);
    m_calls.push_back(0);
    TaskParam* param = new TaskParam(this, index, plan.owned);
    if (!plan.owned) {
        m_kept.emplace_back(param);
    }
    const int id = m_sch->AddTask(RunTask, param, plan.owned, plan.keepOnStop);
    m_ids[index] = id;
    return id;
}

void Harness::Called(int index) {
    Require(++m_allCalls < kMaxCalls, "the loop ran on after its stopper's forced Stop");
    m_trace += Event('c', m_ids[index]);
    const Plan plan = m_plans[index];
    const int calls = ++m_calls[index];
    if (plan.action == Action::kStopAfter) {
        if (calls == plan.target) {
            m_sch->Stop(true);
        }
        return;
    }
    if (calls != 1) {
        return;
    }
    switch (plan.action) {
        case Action::kDeleteSelf:
            m_sch->DeleteTask(m_ids[index]);
            break;
        case Action::kDeleteOther:
            if (plan.target != m_model.stopperId) {
                m_sch->DeleteTask(plan.target);
            }
            break;
        case Action::kAdd:
            Add(Plan{});
            break;
        case Action::kStop:
            m_sch->Stop(false);
            break;
        case Action::kForcedStop:
            m_sch->Stop(true);
            break;
        default:
            break;
    }
}

void Harness::Step(fuzz::Input& in) {
    const uint8_t op = in.Byte();
    switch (op % 6) {
        case 0:
        case 1: {
            Plan plan;
            const uint8_t bits = in.Byte();
            plan.action = static_cast<Action>(in.Byte() % kPlannedActions);
            plan.target = 1 + in.Byte() % 32;
            plan.keepOnStop = (bits & 1) != 0;
            plan.owned = (bits & 2) != 0;
            const int expected = m_model.Add(plan);
            Require(Add(plan) == expected, "AddTask id");
            break;
        }
        case 2: {
            const int id = in.Byte() % 40;
            Require(m_sch->DeleteTask(id) == m_model.Delete(id), "DeleteTask result");
            break;
        }
        case 3:
            m_model.Stop((op & 0x10) != 0);
            m_sch->Stop((op & 0x10) != 0);
            break;
        case 4:
            m_model.Pass();
            m_sch->RunTasks();
            break;
        default: {
            // A stopper ends the loop; nothing else can delete it, and only
            // a forced Stop, which ends the loop too, can mark it.
            Plan stopper{Action::kStopAfter, 1 + in.Byte() % kMaxStopperPasses, true, false};
            m_model.stopperId = m_model.Add(stopper);
            Require(Add(stopper) == m_model.stopperId, "stopper id");
            m_model.Start();
            Require(m_sch->Start() == 1, "Start result");
            m_model.stopperId = -1;
            break;
        }
    }
    Check("trace");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Tavik_SignalQ_TimedWait(Tavik_SignalQHandle,
                                                                              uint32_t timeout,
                                                                              void**, uint32_t*) {
    ++gWaits.count;
    gWaits.otherTimeout = gWaits.otherTimeout || timeout != kWaitTimeout;
    return TAVIK_SIGNAL_TIMEOUT;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    gWaits = Waits{};
    Harness harness;
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step) {
        harness.Step(in);
    }
    return 0;
}
