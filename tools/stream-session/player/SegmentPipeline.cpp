// The transfer task and the consumer share nothing but the queue and one
// atomic key: the task is the only writer of a job until it puts the job in
// the queue, and the consumer reads a job only after taking it out. The task
// publishes, after each queued job, the smallest key a job still to come may
// have (running jobs and the source's waiting ones); the consumer hands a job
// on only below it, which is the playout rule of a player's buffer. Jobs
// with equal keys wait for a later key (or the end), since the list keeps
// them in arrival order.
//
// The task stays in its call while it has work, waiting in libcurl for the
// sockets or the next timer (the source's next due time included) rather
// than returning to the scheduler after a short pass: the scheduler's wait
// between passes then holds up no media. Beside other tasks (refresh timers)
// one call lasts a short while only, so that they are not held up either.
#include "SegmentPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "JobList.h"
#include "Streamlist.h"
#include "Tavik_CriticalSection.h"

namespace {

// The longest one call of the transfer task lasts: alone on the scheduler,
// and with other tasks beside it.
constexpr auto kCallBudget = std::chrono::milliseconds(1000);
constexpr auto kSharedCallBudget = std::chrono::milliseconds(50);
// A stop check is a question, not an event: asked at least this often.
constexpr auto kStopCheckEvery = std::chrono::milliseconds(50);
// So is whether a running transfer is overdue, for a source that judges them.
constexpr auto kJudgeEvery = std::chrono::milliseconds(100);
// The consumer's longest wait between looks at the queue: playout lines may
// lag by this much, and an idle session wakes this often. The task rings it
// at the end of the run and of each call.
constexpr auto kConsumerPoll = std::chrono::milliseconds(100);
constexpr int kAscendingEqualBehind =
    ORDERED_STREAMLIST_ASCENDING | ORDERED_STREAMLIST_EQUAL_BEHIND;

// A list link first, so the link's address is the entry's.
struct ListEntry {
    ordered_StreamList_link_struct link;
    MediaJob* job;
};

// A wait that another thread can end early: Ring wakes one Wait, or the
// next one, and also ends a wait of the HTTP client when given one.
class Bell {
  public:
    explicit Bell(HttpClient* client = nullptr) : m_client(client) {}
    void Ring() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_rung = true;
        }
        m_bell.notify_one();
        if (m_client != nullptr) {
            m_client->Wakeup();
        }
    }
    // Returns when rung (since the last Wait) or after `longest`.
    void Wait(std::chrono::milliseconds longest) {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_bell.wait_for(hold, longest, [this] { return m_rung; });
        m_rung = false;
    }

  private:
    HttpClient* m_client;
    std::mutex m_mutex;
    std::condition_variable m_bell;
    bool m_rung = false;
};

// What the transfer task and the consumer tell each other besides the jobs.
struct Shared {
    explicit Shared(HttpClient& client) : toTask(&client) {}
    std::atomic<uint64_t> horizon{0};  // no job below this key can still come
    std::atomic<bool> done{false};     // every job is in the queue
    std::atomic<bool> over{false};     // the consumer is through: the task may return
    Bell toConsumer;                   // jobs or the end are in
    Bell toTask;                       // new work (AskAgain) or the end of the run
};

class TransferTask : public SchedulerTaskParamBase {
  public:
    TransferTask(HttpClient& client, JobSource& source, StreamQ_type& finished, Shared& shared,
                 int parallel, StreamSourceClock& ticks, const SegmentPipeline::StopCheck& stop,
                 std::chrono::milliseconds budget)
        : m_client(client),
          m_source(source),
          m_finished(finished),
          m_shared(shared),
          m_parallel(parallel),
          m_ticks(ticks),
          m_stop(stop),
          m_budget(budget) {}

    static int Run(void* param) {
        static_cast<TransferTask*>(param)->Step();
        return 0;
    }

  private:
    // One call: transfers move, waiting in libcurl, until the budget is spent
    // or the consumer is through. With no transfer running the call waits
    // for the source's next due time or new work; with every job handed
    // over, for the consumer's end of the run.
    void Step() {
        const auto end = std::chrono::steady_clock::now() + m_budget;
        while (!m_shared.over.load(std::memory_order_acquire)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            if (!m_ended) {
                CheckEnd();
                StartDue();
            }
            if (m_running.empty()) {
                Publish();
                m_shared.toTask.Wait(UntilDue(left));
                continue;
            }
            for (Exchange* exchange : m_client.Perform(static_cast<int>(UntilDue(left).count()))) {
                Finished(*static_cast<MediaJob*>(exchange->owner));
            }
            for (MediaJob* job : m_source.Overdue(m_ticks.GetTickCount())) {
                m_client.Abort(job->exchange,
                               "abandoned: it would have finished after the buffer ran out");
            }
            Publish();
        }
        Publish();
        m_shared.toConsumer.Ring();
    }

    // How long the task may wait: until the source's Wait runs out (for
    // ever while every slot is busy or it said Done), the stop check is due
    // or the call's `left` time is spent.
    std::chrono::milliseconds UntilDue(std::chrono::milliseconds left) const {
        if (m_stop && !m_closed) {
            left = std::min(left, kStopCheckEvery);
        }
        if (!m_running.empty() && m_source.JudgesTransfers()) {
            left = std::min(left, kJudgeEvery);
        }
        if (m_ended || static_cast<int>(m_running.size()) >= m_parallel || m_askAt == UINT64_MAX) {
            return left;
        }
        const Ticks now = m_ticks.GetTickCount();
        return std::min(left, std::chrono::milliseconds(m_askAt > now ? m_askAt - now : 0));
    }

    void CheckEnd() {
        if (m_closed) {
            return;
        }
        std::string reason;
        if (m_client.PastDeadline()) {
            reason = "not fetched: the session's time limit was reached";
        } else if (m_stop) {
            reason = m_stop();
        }
        if (!reason.empty()) {
            m_closed = true;
            m_source.Close(reason);
            m_client.AbortAll(reason);
            m_askAt = 0;
        }
    }

    void Finished(MediaJob& job) {
        job.unfinished = job.unfinished || job.exchange.cutByTimeLimit || job.exchange.aborted;
        m_running.erase(m_running.find(job.timeUs));
        m_askAt = 0;  // what came back may free what waited on it
        if (m_source.Finished(job, m_ticks.GetTickCount())) {
            StreamQ_put(&m_finished, &job.queueLink);
        } else {
            // A job kept after Done (a retry of one that was running) is
            // still to come: ending now would lose it.
            m_sourceDone = false;
        }
    }

    void StartDue() {
        const Ticks now = m_ticks.GetTickCount();
        if (m_source.TakeAskAgain()) {
            m_askAt = 0;
        }
        while (static_cast<int>(m_running.size()) < m_parallel && now >= m_askAt) {
            const JobOffer offer = m_source.Next(now);
            switch (offer.kind) {
                case JobOffer::Kind::Start:
                    Start(*offer.job);
                    break;
                case JobOffer::Kind::Skip:
                    StreamQ_link(offer.job, &offer.job->queueLink);
                    StreamQ_put(&m_finished, &offer.job->queueLink);
                    break;
                case JobOffer::Kind::Wait:
                    m_askAt = offer.askAt;
                    return;
                case JobOffer::Kind::Done:
                    m_sourceDone = true;
                    m_askAt = UINT64_MAX;
                    return;
            }
        }
    }

    void Start(MediaJob& job) {
        StreamQ_link(&job, &job.queueLink);
        m_running.insert(job.timeUs);
        job.exchange.owner = &job;
        job.startOrder = m_started++;
        ++job.attempts;
        FillDeferredUrl(job);
        m_client.Start(job.exchange);
    }

    // The horizon goes out after the jobs it covers are in the queue.
    void Publish() {
        uint64_t horizon = m_source.LowestWaitingKey();
        if (!m_running.empty()) {
            horizon = std::min(horizon, *m_running.begin());
        }
        m_shared.horizon.store(horizon, std::memory_order_release);
        if (m_sourceDone && m_running.empty() && !m_ended) {
            m_ended = true;
            m_shared.done.store(true, std::memory_order_release);
            m_shared.toConsumer.Ring();
        }
    }

    HttpClient& m_client;
    JobSource& m_source;
    StreamQ_type& m_finished;
    Shared& m_shared;
    int m_parallel;
    StreamSourceClock& m_ticks;
    const SegmentPipeline::StopCheck& m_stop;
    std::chrono::milliseconds m_budget;
    std::multiset<uint64_t> m_running;  // keys of the jobs in transfer
    size_t m_started = 0;
    Ticks m_askAt = 0;  // the source is not asked before this
    bool m_sourceDone = false;
    bool m_closed = false;
    bool m_ended = false;
};

// The queue and the list share the caller's critical sections, so that the
// owner releases them; a head releases only on a second init.
class OwnedSection {
  public:
    OwnedSection() { Tavik_CriticalSection_Create(&m_handle); }
    ~OwnedSection() {
        if (m_handle != nullptr) {
            Tavik_CriticalSection_Release(m_handle);
        }
    }
    OwnedSection(const OwnedSection&) = delete;
    OwnedSection& operator=(const OwnedSection&) = delete;
    Tavik_CriticalSectionHandle get() const { return m_handle; }

  private:
    Tavik_CriticalSectionHandle m_handle = nullptr;
};

}  // namespace

bool SegmentPipeline::Run(JobSource& source, const std::function<void(MediaJob&)>& inTimeOrder,
                          std::string& error, const StopCheck& stop, const ExtraTasks& extra) {
    int schedulerResult = 0;
    Scheduler scheduler(schedulerResult);
    OwnedSection queueLock, listLock;
    if (schedulerResult != 0 || queueLock.get() == nullptr || listLock.get() == nullptr) {
        error = "the scheduler or the segment queue could not be created";
        return false;
    }
    StreamQ_type finished{};
    StreamQ_init(&finished, queueLock.get());
    ordered_StreamList_type byTime{};
    ordered_StreamList_init(&byTime, kAscendingEqualBehind, 0, listLock.get());
    Shared shared(m_client);
    auto* task = new TransferTask(m_client, source, finished, shared, m_parallel, m_ticks, stop,
                                  extra ? kSharedCallBudget : kCallBudget);
    if (scheduler.AddTask(TransferTask::Run, task, true, false) == 0) {
        delete task;
        error = "the scheduler refused the transfer task";
        return false;
    }
    if (extra && !extra(scheduler)) {
        error = "the scheduler refused a timer task";
        return false;
    }
    source.SetWake([&shared] { shared.toTask.Ring(); });
    std::thread loop([&scheduler] { scheduler.Start(); });

    // An entry lives from the job's arrival to its hand-on, so the list
    // holds what waits for earlier jobs, not the whole session.
    auto handOn = [&](uint64_t below) {
        while (ordered_StreamList_link_struct* front = ordered_StreamList_peek_front(&byTime)) {
            if (front->key >= below) {
                break;
            }
            ordered_StreamList_pop_front(&byTime);
            std::unique_ptr<ListEntry> entry(reinterpret_cast<ListEntry*>(front));
            inTimeOrder(*entry->job);
            source.HandedOn(*entry->job);
        }
    };
    while (true) {
        // Done and the horizon are read before the queue: what they cover
        // was queued before they were published.
        const bool done = shared.done.load(std::memory_order_acquire);
        const uint64_t horizon = shared.horizon.load(std::memory_order_acquire);
        while (auto* job = static_cast<MediaJob*>(StreamQ_get(&finished))) {
            auto* entry = new ListEntry{{}, job};
            ordered_StreamList_push(&byTime, &entry->link, job->timeUs);
        }
        handOn(done ? UINT64_MAX : horizon);
        if (done) {
            break;
        }
        shared.toConsumer.Wait(kConsumerPoll);
    }
    scheduler.Stop(true);
    shared.over.store(true, std::memory_order_release);
    shared.toTask.Ring();
    loop.join();
    source.SetWake(nullptr);
    return true;
}

bool SegmentPipeline::Run(std::vector<MediaJob>& jobs,
                          const std::function<void(MediaJob&)>& inTimeOrder, std::string& error) {
    JobList list(jobs);
    return Run(list, inTimeOrder, error);
}
