// The transfer task and the consumer share nothing but the queue: the task
// is the only writer of a job until it puts the job in the queue, and the
// consumer reads a job only after taking it out. The task stays in its call
// for as long as it has transfers and nothing asks it to yield, waiting in
// libcurl for the sockets: the scheduler's wait between passes then costs
// nothing while media is moving. The consumer sleeps until jobs arrive. It
// hands a job on only when every job with an earlier start time has
// arrived, which is the playout rule of a player's buffer; jobs with equal
// keys wait for a later key (or the end), since the list keeps them in
// arrival order.
#include "SegmentPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "Scheduler.h"
#include "Tavik_CriticalSection.h"

namespace {

// The longest one call of the transfer task lasts while transfers run; the
// scheduler's other tasks wait that long at most.
constexpr auto kCallBudget = std::chrono::seconds(1);
// The consumer looks at the queue at least this often, arrivals or not.
constexpr auto kConsumerWait = std::chrono::milliseconds(10);
constexpr int kAscendingEqualBehind =
    ORDERED_STREAMLIST_ASCENDING | ORDERED_STREAMLIST_EQUAL_BEHIND;

// A list link first, so the link's address is the entry's.
struct ListEntry {
    ordered_StreamList_link_struct link;
    MediaJob* job;
};

enum class InitState { None, Pending, Ok, Failed };

// The queue's doorbell. The task posts after each put but rings only when
// its call ends; otherwise the consumer looks every kConsumerWait on its
// own, so that a run of arrivals costs one wake-up, not a context switch
// per segment.
class Arrivals {
  public:
    void Post() { m_posted = true; }
    void Ring() {
        if (!m_posted.exchange(false)) {
            return;
        }
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            ++m_rung;
        }
        m_bell.notify_one();
    }
    // Returns once rung since the last call, or after `longest`.
    void Wait(std::chrono::milliseconds longest) {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_bell.wait_for(hold, longest, [this] { return m_rung != m_seen; });
        m_seen = m_rung;
    }

  private:
    std::atomic<bool> m_posted{false};
    std::mutex m_mutex;
    std::condition_variable m_bell;
    uint64_t m_rung = 0, m_seen = 0;
};

// The consumer's word that the run is over, from its own thread: it ends
// the task's wait for the end and any wait in libcurl.
class EndOfRun {
  public:
    explicit EndOfRun(HttpClient& client) : m_client(client) {}
    void Declare() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_declared = true;
        }
        m_bell.notify_one();
        m_client.Wakeup();
    }
    bool Declared() const { return m_declared; }
    // Returns once declared, or after `longest`.
    void Wait(std::chrono::milliseconds longest) {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_bell.wait_for(hold, longest, [this] { return m_declared.load(); });
    }

  private:
    HttpClient& m_client;
    std::atomic<bool> m_declared{false};
    std::mutex m_mutex;
    std::condition_variable m_bell;
};

// The smallest key of the jobs not yet arrived, kept up to date in constant
// time per arrival (amortised): every job has its rank among the sorted
// keys, and the front moves past the ranks that have arrived.
class PendingKeys {
  public:
    explicit PendingKeys(const std::vector<MediaJob>& jobs)
        : m_rank(jobs.size()), m_arrived(jobs.size(), false) {
        std::vector<size_t> order(jobs.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&jobs](size_t a, size_t b) { return jobs[a].timeUs < jobs[b].timeUs; });
        m_keys.reserve(jobs.size());
        for (size_t r = 0; r < order.size(); ++r) {
            m_rank[order[r]] = r;
            m_keys.push_back(jobs[order[r]].timeUs);
        }
    }
    void Arrived(size_t job) {
        m_arrived[m_rank[job]] = true;
        while (m_front < m_keys.size() && m_arrived[m_front]) {
            ++m_front;
        }
    }
    bool Empty() const { return m_front == m_keys.size(); }
    uint64_t Front() const { return m_keys[m_front]; }

  private:
    std::vector<uint64_t> m_keys;  // sorted
    std::vector<size_t> m_rank;    // per job, its place in m_keys
    std::vector<bool> m_arrived;   // per rank
    size_t m_front = 0;            // no rank before it is pending
};

class TransferTask : public SchedulerTaskParamBase {
  public:
    TransferTask(HttpClient& client, std::vector<MediaJob>& jobs, StreamQ_type& finished,
                 Arrivals& arrivals, EndOfRun& end, int parallel)
        : m_client(client),
          m_jobs(jobs),
          m_finished(finished),
          m_arrivals(arrivals),
          m_end(end),
          m_parallel(parallel) {
        for (const MediaJob& job : jobs) {
            if (job.stream >= m_inits.size()) {
                m_inits.resize(job.stream + 1, InitState::None);
            }
            if (job.isInit) {
                m_inits[job.stream] = InitState::Pending;
            }
        }
        m_waiting.assign(jobs.size(), true);
    }

    static int Run(void* param) {
        static_cast<TransferTask*>(param)->Step();
        return 0;
    }

  private:
    // One call: transfers move until the budget is spent or the run is
    // over. With every job handed over, the call waits for the consumer's
    // end of the run rather than return at once: the scheduler's next
    // passes would only spin and sleep.
    void Step() {
        const auto end = std::chrono::steady_clock::now() + kCallBudget;
        while (true) {
            if (m_client.PastDeadline()) {
                SkipWaiting([](const MediaJob&) { return true; },
                            "not fetched: the session's time limit was reached");
            }
            StartReady();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (m_running == 0 || m_end.Declared() || left.count() <= 0) {
                m_arrivals.Ring();
                if (m_running == 0 && AllHandedOver() && left.count() > 0) {
                    m_end.Wait(left);
                }
                return;
            }
            for (Exchange* exchange : m_client.Perform(static_cast<int>(left.count()))) {
                Finished(*static_cast<MediaJob*>(exchange->owner));
            }
        }
    }

    bool AllHandedOver() {
        while (m_first < m_jobs.size() && !m_waiting[m_first]) {
            ++m_first;
        }
        return m_first == m_jobs.size();
    }

    void Put(MediaJob& job) {
        StreamQ_put(&m_finished, &job.queueLink);
        m_arrivals.Post();
    }

    void Finished(MediaJob& job) {
        job.unfinished = job.exchange.cutByTimeLimit;
        --m_running;
        if (job.isInit) {
            m_inits[job.stream] = job.exchange.outcome.ok ? InitState::Ok : InitState::Failed;
            const size_t stream = job.stream;
            if (!job.exchange.outcome.ok) {
                SkipWaiting([stream](const MediaJob& other) { return other.stream == stream; },
                            "not fetched: the init segment failed");
            }
        }
        Put(job);
    }

    void StartReady() {
        while (m_first < m_jobs.size() && !m_waiting[m_first]) {
            ++m_first;
        }
        for (size_t i = m_first; i < m_jobs.size() && m_running < m_parallel; ++i) {
            MediaJob& job = m_jobs[i];
            if (!m_waiting[i] || (!job.isInit && m_inits[job.stream] == InitState::Pending)) {
                continue;
            }
            m_waiting[i] = false;
            ++m_running;
            job.exchange.owner = &job;
            job.startOrder = m_started++;
            m_client.Start(job.exchange);
        }
    }

    template <typename Which>
    void SkipWaiting(Which which, const char* reason) {
        for (size_t i = m_first; i < m_jobs.size(); ++i) {
            if (m_waiting[i] && which(m_jobs[i])) {
                m_waiting[i] = false;
                m_jobs[i].unfinished = true;
                m_jobs[i].exchange.outcome.url = m_jobs[i].exchange.url;
                m_jobs[i].exchange.outcome.range = m_jobs[i].exchange.range;
                m_jobs[i].exchange.outcome.error = reason;
                Put(m_jobs[i]);
            }
        }
    }

    HttpClient& m_client;
    std::vector<MediaJob>& m_jobs;
    StreamQ_type& m_finished;
    Arrivals& m_arrivals;
    EndOfRun& m_end;
    int m_parallel;
    int m_running = 0;
    size_t m_started = 0;
    size_t m_first = 0;              // no job before it waits
    std::vector<bool> m_waiting;     // not started, not skipped
    std::vector<InitState> m_inits;  // per stream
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

bool SegmentPipeline::Run(std::vector<MediaJob>& jobs,
                          const std::function<void(MediaJob&)>& inTimeOrder, std::string& error) {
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
    for (MediaJob& job : jobs) {
        StreamQ_link(&job, &job.queueLink);
    }
    Arrivals arrivals;
    EndOfRun endOfRun(m_client);
    auto* task = new TransferTask(m_client, jobs, finished, arrivals, endOfRun, m_parallel);
    if (scheduler.AddTask(TransferTask::Run, task, true, false) == 0) {
        delete task;
        error = "the scheduler refused the transfer task";
        return false;
    }
    std::thread loop([&scheduler] { scheduler.Start(); });

    // The smallest key of the jobs not yet arrived tells how far playout may go.
    PendingKeys pending(jobs);
    std::vector<ListEntry> entries(jobs.size());
    size_t received = 0;
    uint64_t bytes = 0;
    auto handOn = [&](bool all) {
        while (ordered_StreamList_link_struct* front = ordered_StreamList_peek_front(&byTime)) {
            if (!all && !pending.Empty() && front->key >= pending.Front()) {
                break;
            }
            ordered_StreamList_pop_front(&byTime);
            inTimeOrder(*reinterpret_cast<ListEntry*>(front)->job);
        }
    };
    while (received < jobs.size()) {
        auto* job = static_cast<MediaJob*>(StreamQ_get(&finished));
        if (job == nullptr) {
            arrivals.Wait(kConsumerWait);
            continue;
        }
        ListEntry& entry = entries[received++];
        entry.job = job;
        pending.Arrived(static_cast<size_t>(job - jobs.data()));
        ordered_StreamList_push(&byTime, &entry.link, job->timeUs);
        handOn(false);
        bytes += job->exchange.outcome.ok ? job->exchange.outcome.bytes : 0;
        m_transcript.Progress("media " + std::to_string(received) + "/" +
                              std::to_string(jobs.size()) + ", " + std::to_string(bytes) +
                              " bytes");
    }
    endOfRun.Declare();
    scheduler.Stop(true);
    loop.join();
    handOn(true);
    m_transcript.EndProgress();
    return true;
}
