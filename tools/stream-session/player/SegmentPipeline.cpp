// The transfer task and the consumer share nothing but the queue: the task
// is the only writer of a job until it puts the job in the queue, and the
// consumer reads a job only after taking it out. The consumer hands a job on
// only when every job with an earlier start time has arrived, which is the
// playout rule of a player's buffer; jobs with equal keys wait for a later
// key (or the end), since the list keeps them in arrival order.
#include "SegmentPipeline.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Scheduler.h"
#include "Tavik_CriticalSection.h"

namespace {

constexpr int kPollMs = 2;  // the longest one poll of the transfer task waits on sockets
constexpr auto kPassBudget = std::chrono::milliseconds(4);  // polls of one pass, at most
constexpr auto kConsumerPoll = std::chrono::milliseconds(1);
constexpr int kAscendingEqualBehind =
    ORDERED_STREAMLIST_ASCENDING | ORDERED_STREAMLIST_EQUAL_BEHIND;

// A list link first, so the link's address is the entry's.
struct ListEntry {
    ordered_StreamList_link_struct link;
    MediaJob* job;
};

enum class InitState { None, Pending, Ok, Failed };

class TransferTask : public SchedulerTaskParamBase {
  public:
    TransferTask(HttpClient& client, std::vector<MediaJob>& jobs, StreamQ_type& finished,
                 int parallel)
        : m_client(client), m_jobs(jobs), m_finished(finished), m_parallel(parallel) {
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
    // One pass's share: a few short polls, so the scheduler's own wait
    // between passes does not hold up transfers that are moving.
    void Step() {
        const auto end = std::chrono::steady_clock::now() + kPassBudget;
        do {
            if (m_client.PastDeadline()) {
                SkipWaiting([](const MediaJob&) { return true; },
                            "not fetched: the session's time limit was reached");
            }
            StartReady();
            if (m_running == 0) {
                return;
            }
            for (Exchange* exchange : m_client.Perform(kPollMs)) {
                Finished(*static_cast<MediaJob*>(exchange->owner));
            }
        } while (std::chrono::steady_clock::now() < end);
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
        StreamQ_put(&m_finished, &job.queueLink);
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
            FillDeferredUrl(job);
            m_client.Start(job.exchange);
        }
    }

    template <typename Which>
    void SkipWaiting(Which which, const char* reason) {
        for (size_t i = m_first; i < m_jobs.size(); ++i) {
            if (m_waiting[i] && which(m_jobs[i])) {
                m_waiting[i] = false;
                m_jobs[i].unfinished = true;
                FillDeferredUrl(m_jobs[i]);
                m_jobs[i].exchange.outcome.url = m_jobs[i].exchange.url;
                m_jobs[i].exchange.outcome.range = m_jobs[i].exchange.range;
                m_jobs[i].exchange.outcome.error = reason;
                StreamQ_put(&m_finished, &m_jobs[i].queueLink);
            }
        }
    }

    HttpClient& m_client;
    std::vector<MediaJob>& m_jobs;
    StreamQ_type& m_finished;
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

// Keys of the jobs, sorted: the playout rule compares against them.
std::vector<uint64_t> SortedKeys(const std::vector<MediaJob>& jobs) {
    std::vector<uint64_t> keys;
    keys.reserve(jobs.size());
    for (const MediaJob& job : jobs) {
        keys.push_back(job.timeUs);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

void FillDeferredUrl(MediaJob& job) {
    if (!job.deferredUrl) {
        return;
    }
    job.deferredUrl = false;
    MediaRef ref = job.source.At(job.position).media;
    job.exchange.url = std::move(ref.url);
    job.exchange.range = ref.range;
    job.source = SegmentIndex();
}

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
    auto* task = new TransferTask(m_client, jobs, finished, m_parallel);
    if (scheduler.AddTask(TransferTask::Run, task, true, false) == 0) {
        delete task;
        error = "the scheduler refused the transfer task";
        return false;
    }
    std::thread loop([&scheduler] { scheduler.Start(); });

    // Keys of jobs not yet arrived, as a sorted multiset in a vector: the
    // smallest tells how far playout may go.
    std::vector<uint64_t> pending = SortedKeys(jobs);
    std::vector<ListEntry> entries(jobs.size());
    size_t received = 0;
    uint64_t bytes = 0;
    auto handOn = [&](bool all) {
        while (ordered_StreamList_link_struct* front = ordered_StreamList_peek_front(&byTime)) {
            if (!all && !pending.empty() && front->key >= pending.front()) {
                break;
            }
            ordered_StreamList_pop_front(&byTime);
            inTimeOrder(*reinterpret_cast<ListEntry*>(front)->job);
        }
    };
    while (received < jobs.size()) {
        auto* job = static_cast<MediaJob*>(StreamQ_get(&finished));
        if (job == nullptr) {
            std::this_thread::sleep_for(kConsumerPoll);
            continue;
        }
        ListEntry& entry = entries[received++];
        entry.job = job;
        pending.erase(std::lower_bound(pending.begin(), pending.end(), job->timeUs));
        ordered_StreamList_push(&byTime, &entry.link, job->timeUs);
        handOn(false);
        bytes += job->exchange.outcome.ok ? job->exchange.outcome.bytes : 0;
        m_transcript.Progress("media " + std::to_string(received) + "/" +
                              std::to_string(jobs.size()) + ", " + std::to_string(bytes) +
                              " bytes");
    }
    scheduler.Stop(true);
    loop.join();
    handOn(true);
    m_transcript.EndProgress();
    return true;
}
