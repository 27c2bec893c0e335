// The tasks are registered before the loop starts, so each knows its own id
// and can delete itself once its segment is done; the last one stops the
// loop. The scheduler owns the task parameters and destroys them.
#include "SegmentPipeline.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Scheduler.h"
#include "Tavik_CriticalSection.h"

namespace {

constexpr auto kSessionTimeout = std::chrono::seconds(60);
constexpr auto kConsumerPoll = std::chrono::milliseconds(1);
constexpr int kAscendingNewestLast = 0x2001;

// One per segment. The scheduler's thread fills the result and gives the job up by queueing its
// link; from then on the consumer reads it.
struct Job {
    StreamQ_link_struct queueLink;  // the finished queue's link; item = this
    SegmentResult result;
};

// A list link first, so the link's address is the entry's.
struct ListEntry {
    ordered_StreamList_link_struct link;
    Job* job;
};

struct Shared {
    Scheduler* scheduler = nullptr;
    HttpClient* client = nullptr;
    StreamQ_type* finished = nullptr;
    std::atomic<int> remaining{0};
};

class DownloadTask : public SchedulerTaskParamBase {
  public:
    DownloadTask(Shared& shared, Job& job) : m_shared(shared), m_job(job) {}

    static int Run(void* param) {
        auto* task = static_cast<DownloadTask*>(param);
        // Makes a further run of the same task do nothing, so a segment is neither fetched nor
        // queued twice.
        if (!task->m_done) {
            task->Download();
        }
        return 0;
    }

    int taskId = 0;

  private:
    void Download() {
        m_done = true;
        SegmentResult& result = m_job.result;
        std::string range;
        if (result.ref.ranged) {
            // A negative `last` leaves the end open: 100 and -1 give "100-", 0 and 1023 give
            // "0-1023".
            range = std::to_string(result.ref.first) + "-" +
                    (result.ref.last < 0 ? std::string() : std::to_string(result.ref.last));
        }
        HttpResponse response;
        result.ok = m_shared.client->Get(result.ref.url, range, response, result.error);
        result.bytes = response.body.size();
        // Has to follow the last write to the result, since the consumer may read it as soon as
        // the link is in the queue.
        StreamQ_put(m_shared.finished, &m_job.queueLink);
        m_shared.scheduler->DeleteTask(taskId);
        // Failed downloads count down as well, so the loop ends after the last segment whatever
        // became of it.
        if (--m_shared.remaining == 0) {
            m_shared.scheduler->Stop(true);
        }
    }

    Shared& m_shared;
    Job& m_job;
    bool m_done = false;
};

// The queue and the list share the caller's critical sections, so that the
// owner can release them; a head releases only on a second init.
class OwnedSection {
  public:
    OwnedSection() { Tavik_CriticalSection_Create(&m_handle); }
    ~OwnedSection() { Tavik_CriticalSection_Release(m_handle); }
    OwnedSection(const OwnedSection&) = delete;
    OwnedSection& operator=(const OwnedSection&) = delete;
    Tavik_CriticalSectionHandle get() const { return m_handle; }

  private:
    Tavik_CriticalSectionHandle m_handle = nullptr;
};

// Downloads out of time order, so that the ordered list has work to do.
std::vector<size_t> DownloadOrder(size_t count) {
    // Odd indices first, then even ones: for four segments 1, 3, 0, 2, which are segments 2, 4, 1,
    // 3 of the manifest.
    std::vector<size_t> order;
    for (size_t i = 1; i < count; i += 2)
        order.push_back(i);
    for (size_t i = 0; i < count; i += 2)
        order.push_back(i);
    return order;
}

}  // namespace

bool SegmentPipeline::Run(const std::vector<SegmentRef>& segments,
                          std::vector<SegmentResult>& inTimeOrder, std::string& error) {
    int schedulerResult = 0;
    Scheduler scheduler(schedulerResult);
    if (schedulerResult != 0) {
        error = "the scheduler could not be created (" + std::to_string(schedulerResult) + ")";
        return false;
    }
    OwnedSection queueLock, listLock;
    if (queueLock.get() == nullptr || listLock.get() == nullptr) {
        error = "no critical section for the segment queue";
        return false;
    }
    StreamQ_type finished{};
    StreamQ_init(&finished, queueLock.get());
    ordered_StreamList_type byTime{};
    ordered_StreamList_init(&byTime, kAscendingNewestLast, 0, listLock.get());

    // Both vectors get their full size here and must not grow later: tasks, queue links and list
    // links hold the addresses of their elements.
    std::vector<Job> jobs(segments.size());
    std::vector<ListEntry> entries(segments.size());
    Shared shared;
    shared.scheduler = &scheduler;
    shared.client = &m_client;
    shared.finished = &finished;
    // Set before the loop starts, or the first finished task would count down from a wrong number.
    shared.remaining = static_cast<int>(segments.size());
    for (size_t i : DownloadOrder(segments.size())) {
        jobs[i].result.ref = segments[i];
        StreamQ_link(&jobs[i], &jobs[i].queueLink);
        auto* task = new DownloadTask(shared, jobs[i]);
        task->taskId = scheduler.AddTask(DownloadTask::Run, task, true, false);
        // An id of 0 means the scheduler did not take the task, so the parameter is still owned
        // here and has to be deleted.
        if (task->taskId == 0) {
            delete task;
            error = "the scheduler refused a task";
            return false;
        }
    }

    // The loop gets its own thread, which leaves the calling thread free to consume results.
    std::thread loop([&scheduler] { scheduler.Start(); });
    const auto deadline = std::chrono::steady_clock::now() + kSessionTimeout;
    size_t received = 0;
    // Ends when every segment has come through the queue, failed ones included, or at the
    // deadline.
    while (received < segments.size() && std::chrono::steady_clock::now() < deadline) {
        auto* job = static_cast<Job*>(StreamQ_get(&finished));
        if (job == nullptr) {
            std::this_thread::sleep_for(kConsumerPoll);
            continue;
        }
        // Entries fill in order of arrival; the list sorts them by the start time given as key.
        // Arrivals 2, 4, 1, 3 come out as 1, 2, 3, 4.
        ListEntry& entry = entries[received++];
        entry.job = job;
        ordered_StreamList_push(&byTime, &entry.link, job->result.ref.startMs);
        m_transcript.Progress(static_cast<int>(received), static_cast<int>(segments.size()));
    }
    // After a timeout no last task has stopped the loop, so it is stopped here. The join must come
    // before the results are read and the locals destroyed, because tasks refer to both.
    scheduler.Stop(true);
    loop.join();

    // Runs after a timeout too, so the caller gets the segments that did arrive even when the
    // return is false. Results are copied, as the jobs end with this call.
    while (ordered_StreamList_link_struct* link = ordered_StreamList_pop_front(&byTime)) {
        inTimeOrder.push_back(reinterpret_cast<ListEntry*>(link)->job->result);
    }
    if (received < segments.size()) {
        error = "timed out with " + std::to_string(segments.size() - received) +
                " segments outstanding";
        return false;
    }
    return true;
}
