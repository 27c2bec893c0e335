/*
 * Runs the pipeline against a local HTTP origin and checks which requests go out and in what order
 * jobs are handed on. The fixture sets up the routes and the client, Add queues jobs, and Run
 * passes them through as a fixed list. Tests whose plan changes while it runs use GrowingSource
 * instead, which the pipeline asks for offers and tells about finished jobs. Results are read from
 * the jobs themselves, from the order of the callbacks and from the requests the origin recorded.
 */
#include "SegmentPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "StreamSourceClock.h"
#include "TestOrigin.h"

namespace {

// Two streams' jobs in start order, as the session lays them out: inits
// first, then segments by time, where the first segment of stream 0 is the
// slowest to answer.
class SegmentPipelineTest : public ::testing::Test {
  protected:
    // The server takes the first route that matches, in order of registration, so the slow
    // /s0/seg0 must come before the general segment pattern, or its delay would never apply.
    void SetUp() override {
        auto serve = [this](const std::string& path, int delayMs, int status) {
            origin.server.Get(
                path, [this, delayMs, status](const httplib::Request& req, httplib::Response& res) {
                    origin.Record(req);
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    res.status = status;
                    res.set_content(req.path, "video/mp4");
                });
        };
        origin.server.Get("/s0/held", [this](const httplib::Request& req, httplib::Response& res) {
            // Recorded before it is held, so that a test can tell from Seen() that the request is
            // under way while no answer has been sent.
            origin.Record(req);
            origin.Hold();
            res.set_content(req.path, "video/mp4");
        });
        serve(R"(/s(\d)/init)", 0, 200);
        serve("/s0/seg0", 150, 200);
        serve(R"(/s\d/seg\d)", 0, 200);
        serve("/missing/init", 0, 404);
        origin.Start();
        cookies.SetTimeSource(&clock);
    }

    // Jobs keep the order of these calls, so a test adds a stream's init before its segments. Add
    // them all before a run: GrowingSource keeps pointers into the vector, and growing it could
    // move the jobs.
    void Add(size_t stream, const std::string& path, uint64_t timeUs, bool isInit = false) {
        MediaJob job;
        job.stream = stream;
        job.isInit = isInit;
        job.timeUs = timeUs;
        job.exchange.url = origin.Url(path);
        jobs.push_back(std::move(job));
    }

    std::vector<std::string> Run(int parallel) {
        SegmentPipeline pipeline(client, parallel, ticks);
        std::vector<std::string> order;
        std::string error;
        EXPECT_TRUE(pipeline.Run(
            jobs,
            [&order](MediaJob& job) {
                order.push_back(job.exchange.url.substr(job.exchange.url.find('/', 7)));
            },
            error))
            << error;
        return order;
    }

    // Declaration order matters here: ticks is built from ticksOk, and client from options,
    // cookies and headers, so these come first. Destruction runs the other way round, so the
    // client is gone before the origin.
    TestOrigin origin;
    SessionOptions options;
    StreamSourceUTCClock clock;
    bool ticksOk = false;
    StreamSourceClock ticks{ticksOk};
    HTTPCookieMgr cookies;
    BrantelProtocolHeaders headers;
    HttpClient client{options, cookies, headers};
    std::vector<MediaJob> jobs;
};

TEST_F(SegmentPipelineTest, HandsJobsOnInPresentationOrderWhateverOrderTheyFinish) {
    Add(0, "/s0/init", 0, true);
    Add(1, "/s1/init", 0, true);
    for (int i = 0; i < 3; ++i) {
        // Both streams have a segment at 0, 1 and 2 s, in microseconds. With three slots, the
        // others can finish during the 150 ms that /s0/seg0 takes, so handing on by arrival would
        // break the order.
        Add(0, "/s0/seg" + std::to_string(i), i * 1000000u);
        Add(1, "/s1/seg" + std::to_string(i), i * 1000000u);
    }
    const std::vector<std::string> order = Run(3);
    ASSERT_EQ(order.size(), jobs.size());
    for (size_t i = 1; i < order.size(); ++i) {
        const auto key = [this](const std::string& path) {
            for (const MediaJob& job : jobs) {
                if (job.exchange.url == origin.Url(path)) {
                    return job.timeUs;
                }
            }
            return UINT64_MAX;
        };
        // Equal times are allowed, since the inits and both first segments share time 0 and their
        // order among themselves is left open.
        EXPECT_LE(key(order[i - 1]), key(order[i])) << order[i - 1] << " before " << order[i];
    }
    for (const MediaJob& job : jobs) {
        EXPECT_TRUE(job.exchange.outcome.ok) << job.exchange.url << job.exchange.outcome.error;
        EXPECT_FALSE(job.unfinished);
    }
    // Each stream's init went out before any of its segments.
    const std::vector<SeenRequest> seen = origin.Seen();
    for (const char* stream : {"/s0/", "/s1/"}) {
        for (const SeenRequest& request : seen) {
            // Compares the start of the path, then stops at the stream's first request, because
            // only that one has to be the init.
            if (request.path.rfind(stream, 0) == 0) {
                EXPECT_EQ(request.path, std::string(stream) + "init");
                break;
            }
        }
    }
}

TEST_F(SegmentPipelineTest, LeavesAStreamUnfetchedWhenItsInitFails) {
    Add(0, "/missing/init", 0, true);
    Add(1, "/s1/init", 0, true);
    Add(0, "/s0/seg1", 0);
    Add(1, "/s1/seg1", 0);
    // With one slot the transfers run one at a time, so the 404 is known before the first segment
    // is due.
    Run(1);
    EXPECT_FALSE(jobs[0].exchange.outcome.ok);
    EXPECT_FALSE(jobs[0].unfinished);  // it failed; what depended on it is unfinished
    EXPECT_TRUE(jobs[2].unfinished);
    EXPECT_EQ(jobs[2].exchange.outcome.error, "not fetched: the init segment failed");
    EXPECT_TRUE(jobs[3].exchange.outcome.ok);
    for (const SeenRequest& request : origin.Seen()) {
        EXPECT_NE(request.path, "/s0/seg1");
    }
}

TEST_F(SegmentPipelineTest, FetchesNothingPastTheDeadline) {
    Add(0, "/s0/seg1", 0);
    Add(0, "/s0/seg2", 1);
    // The limit has already passed when the run begins. Both jobs must still be handed on, each
    // with the reason, though no request reaches the origin.
    client.SetDeadline(HttpClient::Clock::now());
    EXPECT_EQ(Run(2).size(), 2u);
    for (const MediaJob& job : jobs) {
        EXPECT_TRUE(job.unfinished);
        EXPECT_EQ(job.exchange.outcome.error, "not fetched: the session's time limit was reached");
    }
    EXPECT_TRUE(origin.Seen().empty());
}

}  // namespace

// A plan that grows over time: one job now, the next due 60 ticks later,
// and the first one kept once to be offered again, as a retry is.
class GrowingSource : public JobSource {
  public:
    explicit GrowingSource(std::vector<MediaJob>& jobs) : m_jobs(jobs) {}
    JobOffer Next(Ticks now) override {
        JobOffer offer;
        // After Close, the jobs not yet offered go out as Skip, one a call, each marked with the
        // reason. Once they run out, the cases below apply again.
        if (!m_closed.empty() && m_next < m_jobs.size()) {
            m_jobs[m_next].exchange.outcome.error = m_closed;
            m_jobs[m_next].unfinished = true;
            offer.kind = JobOffer::Kind::Skip;
            offer.job = &m_jobs[m_next++];
            return offer;
        }
        // Comes before the Done check, since a job may be kept after the last one was offered. The
        // swap also clears m_retry, so the job is offered again just once.
        if (m_retry != nullptr) {
            offer.kind = JobOffer::Kind::Start;
            std::swap(offer.job, m_retry);
            return offer;
        }
        if (m_next >= m_jobs.size()) {
            offer.kind = JobOffer::Kind::Done;
            return offer;
        }
        // Reached only when a second job exists, because a plan of one has already answered Done
        // above.
        if (m_next == 1 && now < m_secondDue) {
            offer.kind = JobOffer::Kind::Wait;
            offer.askAt = m_secondDue;
            ++waits;
            return offer;
        }
        offer.kind = JobOffer::Kind::Start;
        offer.job = &m_jobs[m_next++];
        if (m_next == 1) {
            // The wait counts from the first job's start, so the second is due at that tick plus
            // 60.
            m_secondDue = now + 60;
        }
        return offer;
    }
    // Returning false keeps the job: the first one after its first attempt, whether or not the
    // fetch worked. Once the source is closed nothing is kept, so a stopped run can end. Every
    // return is recorded, kept ones included.
    bool Finished(MediaJob& job, Ticks now) override {
        finishedAt.push_back(now);
        if (m_closed.empty() && job.attempts == 1 && &job == &m_jobs[0]) {
            m_retry = &job;
            return false;
        }
        return true;
    }
    // The reason must not be empty, because an empty m_closed is what marks the source as open.
    void Close(const std::string& reason) override { m_closed = reason; }
    // A kept job is still waiting: without it, a later job that comes back
    // while the first waits for its retry would be handed on first.
    uint64_t LowestWaitingKey() const override {
        // The highest possible key means that nothing is waiting, so no finished job is held back
        // for it.
        const uint64_t next = m_next < m_jobs.size() ? m_jobs[m_next].timeUs : UINT64_MAX;
        return m_retry != nullptr ? std::min(next, m_retry->timeUs) : next;
    }
    int waits = 0;
    std::vector<Ticks> finishedAt;

  private:
    std::vector<MediaJob>& m_jobs;
    size_t m_next = 0;
    Ticks m_secondDue = 0;
    MediaJob* m_retry = nullptr;
    std::string m_closed;
};

TEST_F(SegmentPipelineTest, StartsJobsWhenTheirSourceSaysTheyAreDueAndRetriesKeptOnes) {
    Add(0, "/s1/seg1", 0);
    Add(0, "/s1/seg2", 1);
    GrowingSource source(jobs);
    SegmentPipeline pipeline(client, 2, ticks);
    std::vector<std::string> order;
    std::string error;
    // Taken before the run, so the second job's due time cannot be less than 60 ticks after it.
    const Ticks begin = ticks.GetTickCount();
    ASSERT_TRUE(pipeline.Run(
        source, [&order](MediaJob& job) { order.push_back(job.exchange.url); }, error));
    EXPECT_EQ(order, (std::vector<std::string>{jobs[0].exchange.url, jobs[1].exchange.url}));
    EXPECT_EQ(jobs[0].attempts, 2);
    // Two attempts at the first job and one at the second make three requests and three returns,
    // yet each job is handed on once.
    EXPECT_EQ(origin.Seen().size(), 3u);
    ASSERT_EQ(source.finishedAt.size(), 3u);
    EXPECT_GE(source.finishedAt.back() - begin, 60u);  // the second waited for its time
    EXPECT_GE(source.waits, 1);
}

// With a slot free the source says Done while its one job is in transfer;
// the job comes back and is kept for a retry, so more is still to come.
TEST_F(SegmentPipelineTest, AJobKeptAfterDoneIsStillStartedAndHandedOn) {
    Add(0, "/s1/seg1", 0);
    GrowingSource source(jobs);
    SegmentPipeline pipeline(client, 2, ticks);
    std::vector<std::string> order;
    std::string error;
    ASSERT_TRUE(pipeline.Run(
        source, [&order](MediaJob& job) { order.push_back(job.exchange.url); }, error));
    EXPECT_EQ(order, (std::vector<std::string>{jobs[0].exchange.url}));
    EXPECT_EQ(jobs[0].attempts, 2);
    EXPECT_EQ(origin.Seen().size(), 2u);
}

// The last argument to Run is the stop check: an empty string lets the run go on, any other text
// ends it and becomes the error of both jobs. With one slot, the second job cannot have started by
// then.
TEST_F(SegmentPipelineTest, AStopAbortsRunningTransfersAndSkipsTheRest) {
    Add(0, "/s0/held", 0);  // answered only when the test is over
    Add(0, "/s1/seg1", 1);
    GrowingSource source(jobs);
    SegmentPipeline pipeline(client, 1, ticks);
    size_t handed = 0;
    std::string error;
    // The stop comes once the origin has the first request: it is running.
    ASSERT_TRUE(pipeline.Run(
        source, [&handed](MediaJob&) { ++handed; }, error,
        [this] { return origin.Seen().empty() ? std::string() : std::string("interrupted"); }));
    EXPECT_EQ(handed, 2u);
    for (const MediaJob& job : jobs) {
        EXPECT_TRUE(job.unfinished) << job.exchange.url;
        EXPECT_EQ(job.exchange.outcome.error, "interrupted");
    }
    EXPECT_TRUE(jobs[0].exchange.aborted);
}
