#include "SegmentPipeline.h"

#include <gtest/gtest.h>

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
        serve(R"(/s(\d)/init)", 0, 200);
        serve("/s0/seg0", 150, 200);
        serve(R"(/s\d/seg\d)", 0, 200);
        serve("/missing/init", 0, 404);
        origin.Start();
        cookies.SetTimeSource(&clock);
    }

    void Add(size_t stream, const std::string& path, uint64_t timeUs, bool isInit = false) {
        MediaJob job;
        job.stream = stream;
        job.isInit = isInit;
        job.timeUs = timeUs;
        job.exchange.url = origin.Url(path);
        jobs.push_back(std::move(job));
    }

    std::vector<std::string> Run(int parallel) {
        SegmentPipeline pipeline(client, transcript, parallel);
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

    TestOrigin origin;
    SessionOptions options;
    StreamSourceUTCClock clock;
    HTTPCookieMgr cookies;
    BrantelProtocolHeaders headers;
    Transcript transcript{nullptr};
    HttpClient client{options, cookies, headers};
    std::vector<MediaJob> jobs;
};

TEST_F(SegmentPipelineTest, HandsJobsOnInPresentationOrderWhateverOrderTheyFinish) {
    Add(0, "/s0/init", 0, true);
    Add(1, "/s1/init", 0, true);
    for (int i = 0; i < 3; ++i) {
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
    client.SetDeadline(HttpClient::Clock::now());
    EXPECT_EQ(Run(2).size(), 2u);
    for (const MediaJob& job : jobs) {
        EXPECT_TRUE(job.unfinished);
        EXPECT_EQ(job.exchange.outcome.error, "not fetched: the session's time limit was reached");
    }
    EXPECT_TRUE(origin.Seen().empty());
}

}  // namespace
