/*
 * Drives a Scheduler from a single thread on a substitute platform that records log lines,
 * allocations, locks and deletions and can be told to fail. The fixture makes a fresh scheduler
 * for each test; tasks are mostly Probe records whose callback appends a name to one shared list,
 * so a string such as "a b c" shows which tasks a pass called and in what order. Owned parameters
 * report their destruction to a Tally. Tests act from inside callbacks and destructors as well as
 * between passes, then compare names, ids and exact log texts. DeleteTask and Stop mark tasks, and
 * a later step of a pass or the end of Start removes them, so many checks depend on where in a
 * pass the mark is made.
 */
#include "Scheduler.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPlatform.h"

// Declared a friend by Scheduler so that a test can bring the id counter to
// its end without 2^31 additions.
struct SchedulerTestPeer {
    // The field holds the last id given out, not the next one: set to INT32_MAX - 1, the following
    // AddTask returns INT32_MAX.
    static void SetLastTaskId(Scheduler& scheduler, int32_t id) { scheduler.m_nLastTaskId = id; }
};

namespace {

using testplatform::AllocationCalls;
using testplatform::LiveBlocks;
using testplatform::LogTexts;

// The text of %p differs between C libraries, also for null, so expected log lines are built with
// this function and never with a fixed pattern.
std::string Ptr(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

// A task whose callback records its name, then runs `onCall`.
struct Probe {
    std::string name;
    // Points to the fixture's list, which its probes share, so that the order between different
    // tasks can be seen.
    std::vector<std::string>* calls;
    std::function<void()> onCall;
    int result;
};

// The name is recorded before onCall runs, so a callback that deletes its own task or stops the
// loop still counts as called. The parameter must be a Probe and not null.
int CallProbe(void* param) {
    auto* probe = static_cast<Probe*>(param);
    probe->calls->push_back(probe->name);
    if (probe->onCall) {
        probe->onCall();
    }
    return probe->result;
}

int DoNothing(void*) {
    return 0;
}

// Kept outside the parameter, since the counts are read after the parameter is gone. A tally is a
// local of a test while the scheduler belongs to the fixture, so a test has to see its owned
// parameters destroyed before it returns.
struct Tally {
    int destroyed = 0;
    int reportedFirst = 0;  // destructions the platform had been told of
};

// An owned parameter: counts its destructions and whether Tavik_delete was
// told of each before it ran, then runs `onDestroy`.
struct OwnedParam : SchedulerTaskParamBase {
    OwnedParam(Tally* t, std::function<void()> destroy = {}) : tally(t), onDestroy(destroy) {}
    ~OwnedParam() override {
        ++tally->destroyed;
        // Compared before onDestroy runs, because that callback may lead to further deletions,
        // after which the last one reported could be another object.
        if (testplatform::LastDeleted() == this) {
            ++tally->reportedFirst;
        }
        if (onDestroy) {
            onDestroy();
        }
    }
    Tally* tally;
    std::function<void()> onDestroy;
};

// The pointer is converted to SchedulerTaskParamBase first: the task parameter travels as void*,
// and what is read back from a void* must be the type that went in. The arguments true and false
// mean owned by the scheduler and not kept on a sparing stop.
int AddOwnedTo(Scheduler* sch, Tally* tally, std::function<void()> onDestroy = {}) {
    SchedulerTaskParamBase* param = new OwnedParam(tally, onDestroy);
    return sch->AddTask(DoNothing, param, true, false);
}

class SchedulerTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        sch = std::make_unique<Scheduler>(result);
        // A fatal failure here keeps the test body from running on a scheduler that was not set
        // up.
        ASSERT_EQ(0, result);
    }

    int Add(const std::string& name, bool keepOnStop = false, std::function<void()> onCall = {},
            int callResult = 0) {
        // The scheduler is given the address of the stored element, not of a copy, so a probe must
        // stay in the deque for as long as its task can be called.
        probes.push_back(Probe{name, &calls, onCall, callResult});
        return sch->AddTask(CallProbe, &probes.back(), false, keepOnStop);
    }
    int AddOwned(Tally* tally, std::function<void()> onDestroy = {}) {
        return AddOwnedTo(sch.get(), tally, onDestroy);
    }
    // The names called by one pass, blank-separated.
    std::string Pass() {
        // Names from earlier passes are dropped first, so the result covers this pass alone. Tests
        // that run the loop through Start read Called() directly instead.
        calls.clear();
        sch->RunTasks();
        return Called();
    }
    std::string Called() const {
        std::string names;
        for (const std::string& name : calls) {
            names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }
    std::string Sch() const { return Ptr(sch.get()); }
    // Matches at the start of a line only and keeps the log order. "Deleting" therefore does not
    // pick up "RunTasks Deleting task with id 1", which lets tests tell the two removal messages
    // apart.
    std::vector<std::string> LinesStarting(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& text : LogTexts()) {
            if (text.compare(0, prefix.size(), prefix) == 0) {
                lines.push_back(text);
            }
        }
        return lines;
    }
    // The whole line must be equal, so a message with another id or scheduler address does not
    // count.
    bool Logged(const std::string& line) const {
        for (const std::string& text : LogTexts()) {
            if (text == line) {
                return true;
            }
        }
        return false;
    }

    // A deque and not a vector: push_back leaves references to existing elements valid, so a
    // running callback may add more probes while the scheduler holds the addresses of earlier
    // ones.
    std::deque<Probe> probes;  // outlive the scheduler
    std::vector<std::string> calls;
    // Starts at a value other than 0, so a constructor that never wrote its result would fail
    // SetUp.
    int result = -1;
    // Declared last and so destroyed first, while the probes and the list of calls still exist.
    std::unique_ptr<Scheduler> sch;
};

TEST(SchedulerTaskParamBase, DeletesThroughBaseRunDerivedDestructor) {
    Tally tally;
    SchedulerTaskParamBase* param = new OwnedParam(&tally);
    EXPECT_EQ(0, param->m_nReserved);
    // The static type is the base, so the count of 1 below depends on its destructor being
    // virtual.
    delete param;
    EXPECT_EQ(1, tally.destroyed);
}

TEST_F(SchedulerTest, ConstructionLogsAndDestructionReleasesTheLock) {
    const auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ("Scheduler Init", logs[0].text);
    EXPECT_EQ(6, logs[0].priority);
    EXPECT_EQ("Scheduler.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ(1, testplatform::LiveCriticalSections());
    sch.reset();
    EXPECT_EQ(0, testplatform::LiveCriticalSections());
}

TEST_F(SchedulerTest, PlatformFailuresAtConstruction) {
    // The fixture's scheduler holds a critical section of its own; it goes first so that the
    // counts below belong to `broken` alone.
    sch.reset();
    struct Row {
        const char* name;
        void (*fail)(bool);
        bool hasLock;
    } rows[] = {
        {"critical section", testplatform::FailCriticalSectionCreate, false},
        {"signal queue", testplatform::FailSignalQCreate, true},
        {"signal", testplatform::FailSignalCreate, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testplatform::Reset();
        row.fail(true);
        int failed = 0;
        {
            Scheduler broken(failed);
            EXPECT_NE(0, failed);
            EXPECT_EQ(row.hasLock ? 1 : 0, testplatform::LiveCriticalSections());
            testplatform::ClearLogs();
            const int id = broken.AddTask(DoNothing, nullptr, false, false);
            // Without the critical section AddTask refuses with id 0 and logs the null pointer
            // message. With only the queue or the signal lacking, construction still reports
            // failure, but adding works and gives id 1.
            EXPECT_EQ(row.hasLock ? 1 : 0, id);
            EXPECT_EQ(!row.hasLock, Logged("Unexpected Null Ptr"));
        }
        EXPECT_EQ(0, testplatform::LiveCriticalSections());
        row.fail(false);
    }
}

TEST_F(SchedulerTest, AddTaskMessages) {
    testplatform::ClearLogs();
    probes.push_back(Probe{"a", &calls, {}, 0});
    EXPECT_EQ(1, sch->AddTask(CallProbe, &probes.back(), false, false));
    // CallProbe would dereference this null parameter, so this test must not run a pass.
    EXPECT_EQ(2, sch->AddTask(CallProbe, nullptr, false, false));
    const std::vector<std::string> expected = {
        "Added first entry in task table, sch 0x" + Sch(),
        "Added task with id: 1, param " + Ptr(&probes.back()) + " Total No of tasks: 1, sch " +
            Sch(),
        "Added task with id: 2, param " + Ptr(nullptr) + " Total No of tasks: 2, sch " + Sch(),
    };
    // The comparison is exact in text and number of lines. Only the first message has a literal 0x
    // before the scheduler's address, and it appears for the first task alone.
    EXPECT_EQ(expected, LogTexts());
}

TEST_F(SchedulerTest, IdsRunOnAcrossFailuresAndStartStopCycles) {
    // One task more than the pool holds, so the pool is full and the next add has to allocate,
    // which is what the forced failure needs. The refused add returns 0 and uses up no id: 21 is
    // followed by 22.
    for (int i = 1; i <= Scheduler::kPoolSize + 1; ++i) {
        ASSERT_EQ(i, Add("t"));
    }
    testplatform::FailAllocation(1);
    testplatform::ClearLogs();
    EXPECT_EQ(0, Add("refused"));
    EXPECT_EQ(
        std::vector<std::string>{"Failed to add a new task. Total No of tasks: 21, sch " + Sch()},
        LogTexts());
    EXPECT_EQ(22, Add("t"));
    sch->Stop(true);
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ(23, Add("after a cycle"));
}

TEST_F(SchedulerTest, IdsStartAgainAtOneAndSkipIdsStillInTheTable) {
    ASSERT_EQ(1, Add("live"));
    ASSERT_EQ(2, Add("removed"));
    ASSERT_EQ(3, Add("marked"));
    sch->DeleteTask(2);
    Pass();
    sch->DeleteTask(3);  // marked, not yet swept: 3 is still in the table
    SchedulerTestPeer::SetLastTaskId(*sch, INT32_MAX - 1);
    EXPECT_EQ(INT32_MAX, Add("last"));
    // The counter starts again at 1, which "live" still holds, so 2 is given, freed by the pass
    // above. Next comes 3, marked but still in the table, so the following add gets 4.
    EXPECT_EQ(2, Add("wrapped"));
    EXPECT_EQ(4, Add("after the marked one"));
    EXPECT_EQ("live last wrapped after the marked one", Pass());
    EXPECT_EQ(5, Add("3 was swept by that pass, but the counter goes on"));
}

// The pool slots are taken in address order, so a reuse of the lowest free
// slot shows as the node of the earliest removed task of the lowest slot.
TEST_F(SchedulerTest, FreedPoolSlotsAreReusedLowestFirst) {
    // Nodes are kept as addresses to compare; those of removed tasks are not read through.
    std::vector<const TaskNode*> nodes;
    for (int i = 0; i < Scheduler::kPoolSize; ++i) {
        Add("pool");
        nodes.push_back(sch->FindTailNode());
        if (i > 0) {
            ASSERT_LT(nodes[i - 1], nodes[i]) << "slot " << i;
        }
    }
    // Ids begin at 1 and the vector at 0, so tasks 13 and 6 sit in nodes[12] and nodes[5]. The
    // higher one is deleted first so that reuse in order of deletion would give a different node
    // from reuse in order of address. The pass is needed because DeleteTask only marks.
    sch->DeleteTask(13);
    sch->DeleteTask(6);
    Pass();
    Add("lowest free slot");
    EXPECT_EQ(nodes[5], sch->FindTailNode());
    Add("next free slot");
    EXPECT_EQ(nodes[12], sch->FindTailNode());
    EXPECT_EQ(0, LiveBlocks());
    // The two adds above filled the pool again, so this one needs a heap block.
    Add("heap");
    EXPECT_EQ(1, LiveBlocks());
}

TEST_F(SchedulerTest, NodesBeyondThePoolComeFromTheHeapAndGoBack) {
    // Read after SetUp, so that whatever was allocated before does not matter; the checks use
    // differences from it.
    const long base = AllocationCalls();
    for (int i = 0; i < Scheduler::kPoolSize; ++i) {
        Add("pool");
    }
    EXPECT_EQ(base, AllocationCalls());
    const int heapTask = Add("heap");
    EXPECT_EQ(base + 1, AllocationCalls());
    EXPECT_EQ(1, LiveBlocks());

    sch->DeleteTask(heapTask);
    // One heap node and one pool node go in the same pass. The next add must take the free slot
    // without an allocation, and only the one after it goes to the heap.
    sch->DeleteTask(5);
    Pass();
    EXPECT_EQ(0, LiveBlocks());
    Add("takes the slot of task 5");
    EXPECT_EQ(base + 1, AllocationCalls());
    Add("heap again");
    EXPECT_EQ(base + 2, AllocationCalls());
    sch.reset();
    EXPECT_EQ(0, LiveBlocks());
}

TEST_F(SchedulerTest, NoHeapWithUpToTwentyTasks) {
    const long base = AllocationCalls();
    int ids[Scheduler::kPoolSize];
    for (int& id : ids) {
        id = Add("t");
    }
    Pass();
    // Removes indices 0, 2, ... 18, ten tasks of twenty. Ten are added again after the pass, so
    // the table never needs more than twenty nodes at once.
    for (int i = 0; i < Scheduler::kPoolSize; i += 2) {
        sch->DeleteTask(ids[i]);
    }
    Pass();
    for (int i = 0; i < Scheduler::kPoolSize / 2; ++i) {
        Add("again");
    }
    Pass();
    sch->Stop(true);
    sch->Start();
    EXPECT_EQ(base, AllocationCalls());
}

TEST_F(SchedulerTest, PassCallsInOrderOfAdditionWhateverTheResults) {
    // The results 0, 1 and -1 must make no difference: none of them ends the pass or removes its
    // task.
    Add("a", false, {}, 0);
    Add("b", false, {}, 1);
    Add("c", false, {}, -1);
    EXPECT_EQ("a b c", Pass());
    EXPECT_EQ("a b c", Pass());
    sch->RunTasks();
    EXPECT_TRUE(LinesStarting("Execute newly added").empty());
}

TEST_F(SchedulerTest, TasksAddedByCallbacksRunInTheSamePass) {
    bool first = true;
    Add("a");
    Add("b", false, [&] {
        if (first) {
            first = false;
            // `first` lets b add tasks once, but c adds an f each time it is called. The table
            // order after b's call is a, b, e, c, d, with e as id 3, since e was added before the
            // pass.
            Add("c", false, [&] { Add("f"); });
            Add("d");
        }
    });
    Add("e");
    testplatform::ClearLogs();
    EXPECT_EQ("a b e c d f", Pass());
    // c is id 4; f, added while c ran, is id 6 and starts the next run.
    EXPECT_EQ(
        (std::vector<std::string>{"Execute newly added taskID 4", "Execute newly added taskID 6"}),
        LinesStarting("Execute"));
    calls.clear();
    sch->RunTasks();
    // Here c adds a second f, so the one with id 6 runs as an existing task and the new one runs
    // after it in the same pass.
    EXPECT_EQ("a b e c d f f", Called());
}

// A task added while a pass found the table empty waits for the next pass,
// even though the pass looks for new tasks after its (empty) walk.
TEST_F(SchedulerTest, TaskAddedWhileAPassFoundNothingRunsInTheNextPass) {
    testplatform::ClearLogs();
    testplatform::BeforeEnter(2, [&] { Add("late"); });  // RunTasks' second lock
    EXPECT_EQ("", Pass());
    EXPECT_TRUE(Logged("Scheduler task - ok to run in next iteration"));
    EXPECT_TRUE(LinesStarting("Execute newly added").empty());
    EXPECT_EQ("late", Pass());
}

// The loop waits 5 after the 3rd, 6th, ... pass, also after the pass that
// stopped it when that is a third one, and not after any other.
TEST_F(SchedulerTest, LoopWaitsFiveAfterEveryThirdPass) {
    for (int stopAt : {6, 7}) {
        SCOPED_TRACE(stopAt);
        std::string events;
        testplatform::OnTimedWait(
            [&](uint32_t timeout) { events += " wait" + std::to_string(timeout); });
        int passes = 0;
        // Start disposes of its tasks when it ends, so the round with 7 has only its own p. A task
        // left from the round with 6 would add extra calls and refer to locals that are gone.
        Add("p", false, [&] {
            events += " p";
            if (++passes == stopAt) {
                sch->Stop(true);
            }
        });
        EXPECT_EQ(1, sch->Start());
        const std::string six = " p p p wait5 p p p wait5";
        EXPECT_EQ(stopAt == 6 ? six : six + " p", events);
    }
}

TEST_F(SchedulerTest, TaskDeletingItselfIsRemovedAtTheEndOfTheNextPass) {
    int self = 0;
    // The id is captured by reference because Add returns it only after the callback has been
    // built.
    self = Add("self", false, [&] { sch->DeleteTask(self); });
    Add("b");
    // The mark is made while the task is being called, after the walk has reached its node, so
    // this pass logs no removal. The next pass skips the node and removes it, after which its id
    // is unknown and DeleteTask returns 0.
    EXPECT_EQ("self b", Pass());
    EXPECT_TRUE(LinesStarting("RunTasks Deleting").empty());
    EXPECT_EQ("b", Pass());
    EXPECT_EQ(std::vector<std::string>{"RunTasks Deleting task with id 1, sch " + Sch()},
              LinesStarting("RunTasks Deleting"));
    EXPECT_EQ(0, sch->DeleteTask(self));
}

TEST_F(SchedulerTest, TaskDeletedFurtherOnIsSkippedAndRemovedInTheSamePass) {
    int victim = 0;
    // The victim lies behind a in the table, so the mark is in place before the walk gets there.
    Add("a", false, [&] { sch->DeleteTask(victim); });
    Add("b");
    victim = Add("victim");
    EXPECT_EQ("a b", Pass());
    EXPECT_EQ(std::vector<std::string>{"Deleting task with id 3 from scheduler " + Sch()},
              LinesStarting("Deleting"));
    EXPECT_EQ(0, sch->DeleteTask(victim));
}

TEST_F(SchedulerTest, SweepNamesEveryHeadNodeItRemoves) {
    Add("1");
    Add("2");
    Add("3");
    Add("4");
    sch->DeleteTask(1);
    sch->DeleteTask(2);
    sch->DeleteTask(4);
    testplatform::ClearLogs();
    EXPECT_EQ("3", Pass());
    // With 1 gone, 2 becomes the head and is reported with the head's message too. Task 3 stays,
    // so 4 is removed from behind a live node and gets the other message.
    const std::vector<std::string> expected = {
        "RunTasks Deleting task with id 1, sch " + Sch(),
        "RunTasks Deleting task with id 2, sch " + Sch(),
        "Deleting task with id 4 from scheduler " + Sch(),
    };
    EXPECT_EQ(expected, LogTexts());
    EXPECT_EQ("3", Pass());
}

TEST_F(SchedulerTest, DeleteTaskTwiceAndUnknownId) {
    Add("a");
    Add("b");
    testplatform::ClearLogs();
    EXPECT_EQ(1, sch->DeleteTask(1));
    // Still found, since the node stays in the table until a pass, hence 1 again. The remaining
    // count leaves out marked tasks and must not drop a second time.
    EXPECT_EQ(1, sch->DeleteTask(1));
    EXPECT_EQ(0, sch->DeleteTask(7));
    const std::vector<std::string> expected = {
        "Marked task with id 1 for deletion sch " + Sch(),
        "Remaining No of tasks: 1",
        "Already marked for deletion, task id 1 sch " + Sch(),
        "Remaining No of tasks: 1",
        "Find failed, when attempted to mark task id 7 for deletion on sch " + Sch(),
        "Remaining No of tasks: 1",
    };
    EXPECT_EQ(expected, LogTexts());
    EXPECT_EQ("b", Pass());
}

TEST_F(SchedulerTest, StopBeforeStartDisposesWithoutAPass) {
    Tally tally;
    Add("a");
    AddOwned(&tally);
    // The flag outlasts this call: Start finds it set, runs no pass and goes straight to disposing
    // of both tasks.
    sch->Stop(true);
    testplatform::ClearLogs();
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ("", Called());
    const std::vector<std::string> expected = {
        "Scheduler " + Sch() + " Start",
        "Scheduler " + Sch() + " END !!!",
        "Delete task with id 1 from scheduler " + Sch(),
        "Delete task with id 2 from scheduler " + Sch(),
        "Deallocate sch task param " + Ptr(testplatform::LastDeleted()) + " from sch " + Sch(),
    };
    EXPECT_EQ(expected, LogTexts());
    EXPECT_EQ(1, tally.destroyed);
    EXPECT_EQ(0, sch->DeleteTask(1));

    // The flag was cleared: the next Start runs passes until stopped.
    int passes = 0;
    EXPECT_EQ(3, Add("s", false, [&] {
                  if (++passes == 2) {
                      // The task is not kept on stop, so this sparing Stop finds nothing to spare
                      // and sets the flag as a forced one would. That ends the loop after the
                      // second call.
                      sch->Stop(false);
                  }
              }));
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ("s s", Called());
}

TEST_F(SchedulerTest, StopOnEmptyTableSetsTheFlagInBothModes) {
    for (bool force : {true, false}) {
        SCOPED_TRACE(force);
        testplatform::ClearLogs();
        sch->Stop(force);
        EXPECT_TRUE(Logged("Scheduler " + Sch() + " interrupt flag set"));
        // An unset flag would show here as a loop that does not end. Start also clears the flag,
        // so the second round begins without it.
        EXPECT_EQ(1, sch->Start());
    }
}

TEST_F(SchedulerTest, ForcedStopMarksEveryTaskAndEndsTheLoopAfterThatPass) {
    int bId = 0;
    int aCalls = 0;
    Add("a", false, [&] {
        if (++aCalls == 2) {
            // Pass one calls a, b and c; pass two calls a, which marks the rest, so b and c are
            // skipped. The forced Stop names b although it is already marked and was added to be
            // kept on stop.
            sch->DeleteTask(bId);
            sch->Stop(true);
        }
    });
    bId = Add("b", true);
    Add("c");
    testplatform::ClearLogs();
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ("a b c a", Called());
    const std::vector<std::string> expected = {
        "Set the task with id 1 for delete, sch " + Sch(),
        "Set the task with id 2 for delete, sch " + Sch(),
        "Set the task with id 3 for delete, sch " + Sch(),
    };
    EXPECT_EQ(expected, LinesStarting("Set the task"));
    EXPECT_TRUE(Logged("Scheduler " + Sch() + " interrupt flag set"));
}

TEST_F(SchedulerTest, SparingStopKeepsTheLoopRunning) {
    int kCalls = 0;
    Add("a");
    Add("b");
    Add("k", true, [&] {
        ++kCalls;
        if (kCalls == 1) {
            // Marks a and b but leaves the flag alone, because k is to be kept. Passes two and
            // three call k only, and the forced Stop in the third ends the loop, giving "a b k k
            // k".
            sch->Stop(false);
        } else if (kCalls == 3) {
            sch->Stop(true);
        }
    });
    testplatform::ClearLogs();
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ("a b k k k", Called());
    EXPECT_EQ(std::vector<std::string>{"Scheduler " + Sch() + " interrupt flag set"},
              LinesStarting("Scheduler " + Sch() + " interrupt"));
    // The sparing Stop named only the two ordinary tasks.
    const auto marks = LinesStarting("Set the task");
    // The third line comes from the forced Stop and can only name k, since a and b were swept in
    // pass two.
    ASSERT_EQ(3u, marks.size());
    EXPECT_EQ("Set the task with id 1 for delete, sch " + Sch(), marks[0]);
    EXPECT_EQ("Set the task with id 2 for delete, sch " + Sch(), marks[1]);
}

TEST_F(SchedulerTest, MarkedKeepOnStopTaskStillSparesTheLoop) {
    const int k = Add("k", true);
    sch->DeleteTask(k);
    testplatform::ClearLogs();
    // A task kept on stop counts while its node is in the table, marked or not, so the flag stays
    // unset until the pass below has removed k.
    sch->Stop(false);
    EXPECT_FALSE(Logged("Scheduler " + Sch() + " interrupt flag set"));
    EXPECT_TRUE(LinesStarting("Set the task").empty());
    EXPECT_EQ("", Pass());  // removes k
    sch->Stop(false);
    EXPECT_TRUE(Logged("Scheduler " + Sch() + " interrupt flag set"));
    EXPECT_EQ(1, sch->Start());
}

TEST_F(SchedulerTest, OwnedParametersAreDestroyedOnceOnRemoval) {
    Tally owned;
    const int id = AddOwned(&owned);
    Tally notOwnedTally;
    // Lives on the stack and is added as not owned, so removal must leave it alone. Its tally is
    // declared before it because its destructor writes there.
    OwnedParam notOwned(&notOwnedTally);
    const int keep = sch->AddTask(DoNothing, &notOwned, false, false);
    // Owned but null: removal has nothing to destroy, and must neither report a deletion nor log
    // one.
    const int null = sch->AddTask(DoNothing, nullptr, true, false);
    sch->DeleteTask(keep);
    sch->DeleteTask(null);
    Pass();
    EXPECT_EQ(0, testplatform::DeleteCalls());
    EXPECT_EQ(0, notOwnedTally.destroyed);
    EXPECT_TRUE(LinesStarting("Deallocate").empty());

    sch->DeleteTask(id);
    Pass();
    // The second pass, and the destruction of the scheduler further down, check that an owned
    // parameter is not destroyed again.
    Pass();
    EXPECT_EQ(1, owned.destroyed);
    EXPECT_EQ(1, owned.reportedFirst);
    EXPECT_EQ(1, testplatform::DeleteCalls());
    EXPECT_EQ(std::vector<std::string>{"Deallocate sch task param " +
                                       Ptr(testplatform::LastDeleted()) + " from sch " + Sch()},
              LinesStarting("Deallocate"));
    sch.reset();
    EXPECT_EQ(1, owned.destroyed);
}

TEST_F(SchedulerTest, DestructionDisposesOfTasksLeft) {
    Tally tally;
    for (int i = 0; i < Scheduler::kPoolSize; ++i) {
        Add("t");
    }
    AddOwned(&tally);  // on the heap
    testplatform::ClearLogs();
    sch.reset();
    EXPECT_EQ(1, tally.destroyed);
    EXPECT_EQ(1, tally.reportedFirst);
    EXPECT_EQ(0, LiveBlocks());
    // Twenty tasks in the pool and one beyond it, each named once by the destructor, with no Start
    // or pass before.
    EXPECT_EQ(21u, LinesStarting("Delete task with id").size());
    EXPECT_EQ(0, testplatform::LiveCriticalSections());
}

// Parameter destructors run with the lock held and come back into the
// scheduler; no removal may walk a node it has already freed.
TEST_F(SchedulerTest, ParameterDestructorsMayCallBackIn) {
    Tally tally;
    int victim = 0;
    const int owner = AddOwned(&tally, [&] {
        // Added to be kept on stop, so the sparing Stop two lines down marks the victim's kind of
        // task but not this one, and the next pass calls "late" alone.
        Add("late", true);
        sch->DeleteTask(victim);
        sch->Stop(false);
    });
    victim = Add("victim");
    sch->DeleteTask(owner);
    EXPECT_EQ("victim", Pass());  // the sweep destroys the parameter
    EXPECT_EQ(1, tally.destroyed);
    EXPECT_EQ("late", Pass());
    EXPECT_EQ(0, sch->DeleteTask(victim));

    // At the end of Start a destructor may add a task; it stays for the
    // next run or for the destructor of the scheduler.
    Tally second;
    Scheduler* const raw = sch.get();  // sch is null already while it is destroyed
    // The first destructor, run at the end of Start, adds a task counted in `second`, which must
    // remain in the table, so its count is still 0. Destroying the scheduler destroys that one,
    // whose destructor adds another, and the scheduler has to dispose of it as well, which makes
    // 2.
    AddOwned(&tally, [&] { AddOwnedTo(raw, &second, [&] { AddOwnedTo(raw, &second); }); });
    sch->Stop(true);
    EXPECT_EQ(1, sch->Start());
    EXPECT_EQ(2, tally.destroyed);
    EXPECT_EQ(0, second.destroyed);
    sch.reset();
    EXPECT_EQ(2, second.destroyed);
    EXPECT_EQ(0, LiveBlocks());
}

// Runs calls that write every message but the one that needs a second thread.
void WriteMessages() {
    int failed = 0;
    testplatform::FailCriticalSectionCreate(true);
    // The scheduler is a temporary without a critical section, so this one call writes the null
    // pointer message. The failure is switched off before the real scheduler is built.
    Scheduler(failed).AddTask(DoNothing, nullptr, false, false);
    testplatform::FailCriticalSectionCreate(false);

    int result = 0;
    Scheduler sch(result);
    testplatform::BeforeEnter(2, [&] { sch.AddTask(DoNothing, nullptr, false, false); });
    sch.RunTasks();  // an empty pass that sees task 1 added
    Tally tally;
    AddOwnedTo(&sch, &tally);
    sch.AddTask(
        [](void* s) {
            // Adds a task during the pass, which brings out the message about newly added tasks.
            static_cast<Scheduler*>(s)->AddTask(DoNothing, nullptr, false, false);
            return 0;
        },
        &sch, false, false);
    sch.AddTask(DoNothing, nullptr, false, false);
    // Tasks 1 to 4 exist by now and none has been removed, so id 20 means that the pool is full.
    // The next add then needs the heap and meets the forced allocation failure.
    while (sch.AddTask(DoNothing, nullptr, false, true) < Scheduler::kPoolSize) {
    }
    testplatform::FailAllocation(1);
    sch.AddTask(DoNothing, nullptr, false, false);
    // Task 1 is the head and task 4 lies behind live tasks, so the pass writes both removal
    // messages. The repeated 1 and the unknown 999 bring out the two other replies of DeleteTask.
    sch.DeleteTask(1);
    sch.DeleteTask(1);
    sch.DeleteTask(999);
    sch.DeleteTask(4);
    sch.RunTasks();
    sch.Stop(true);
    // Disposes of the remaining tasks and of the owned parameter while `tally` still exists; being
    // declared after `sch`, it is destroyed before it.
    sch.Start();
}

TEST_F(SchedulerTest, EachMessageHasItsModuleAndBit) {
    sch.reset();
    struct Row {
        const char* prefix;
        const char* suffix;
        int module;
        uint32_t bit;
    } rows[] = {
        {"Scheduler Init", "", 6013, 4},
        {"Unexpected Null Ptr", "", 6013, 32},
        {"Added first entry in task table, sch 0x", "", 6013, 4},
        {"Added task with id: ", "", 6013, 32},
        {"Failed to add a new task. Total No of tasks: ", "", 6013, 8},
        {"Already marked for deletion, task id ", "", 6013, 4},
        {"Marked task with id ", "", 6013, 32},
        {"Find failed, when attempted to mark task id ", "", 6013, 8},
        {"Remaining No of tasks: ", "", 6013, 32},
        {"Scheduler ", " Start", 6020, 4},
        {"Scheduler ", " END !!!", 6020, 4},
        {"Delete task with id ", "", 6013, 32},
        {"Execute newly added taskID ", "", 6020, 4},
        {"Scheduler task - ok to run in next iteration", "", 6020, 32},
        {"RunTasks Deleting task with id ", "", 6013, 4},
        {"Deleting task with id ", "", 6013, 32},
        {"Scheduler ", " stop", 6013, 4},
        {"Set the task with id ", "", 6013, 32},
        {"Scheduler ", " interrupt flag set", 6020, 4},
        {"Deallocate sch task param ", "", 6020, 32},
    };
    auto count = [](const Row& row) {
        const std::string prefix = row.prefix;
        const std::string suffix = row.suffix;
        std::size_t n = 0;
        for (const auto& line : testplatform::Logs()) {
            const std::string& text = line.text;
            // The length check comes first, so that prefix and suffix cannot overlap and the
            // subtraction below cannot wrap round. rfind with position 0 tests the start of the
            // line only.
            if (text.size() >= prefix.size() + suffix.size() && text.rfind(prefix, 0) == 0 &&
                text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
                EXPECT_EQ("Scheduler.cpp", testplatform::TagFile(line.tag));
                EXPECT_EQ(6, line.priority);
                ++n;
            }
        }
        return n;
    };
    testplatform::Reset();
    WriteMessages();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.prefix) + "..." + row.suffix);
        const std::size_t all = count(row);
        EXPECT_NE(0u, all);

        testplatform::Reset();
        // With each mask at 0 and just this bit set, the message must appear as often as before;
        // with just this bit cleared further down, it must not appear at all. Together they tie
        // the message to one module and one bit.
        ResetLogMasks(0);
        SetLogMask(row.module, row.bit);
        WriteMessages();
        EXPECT_EQ(all, count(row));

        testplatform::Reset();
        SetLogMask(row.module, ~row.bit);
        WriteMessages();
        EXPECT_EQ(0u, count(row));

        testplatform::Reset();
        // The next row takes its full count from the log before it changes a mask, so the log has
        // to hold a complete run again.
        WriteMessages();
    }
}

}  // namespace
