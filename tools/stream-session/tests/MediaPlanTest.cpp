#include "MediaPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two streams: 0 with an init and segments every 2 s, 1 with an init and
// segments every 1 s. A job's URL names it, e.g. "s1/3" or "s0/init".
class MediaPlanTest : public ::testing::Test {
  protected:
    MediaPlan Plan(std::vector<MediaPlan::StreamPlan> streams) {
        return MediaPlan(
            std::move(streams),
            [this](size_t stream, bool isInit, uint64_t position, MediaJob& job) {
                ++made;
                const uint64_t step = stream == 0 ? 2000000 : 1000000;
                job.timeUs = isInit ? 0 : position * step;
                job.exchange.url = "s" + std::to_string(stream) + "/" +
                                   (isInit ? std::string("init") : std::to_string(position));
            },
            [this](MediaJob& job) { named.push_back(job.exchange.url); });
    }

    // Starts, finishes and hands on every offer in turn, inits succeeding
    // unless listed in `failing`; returns what was offered, in order.
    std::vector<std::string> Drain(MediaPlan& plan, const std::string& failing = "") {
        std::vector<std::string> offered;
        while (true) {
            const JobOffer offer = plan.Next(0);
            if (offer.kind == JobOffer::Kind::Done) {
                return offered;
            }
            EXPECT_NE(offer.kind, JobOffer::Kind::Wait);
            if (offer.kind == JobOffer::Kind::Wait) {
                return offered;
            }
            MediaJob& job = *offer.job;
            offered.push_back((offer.kind == JobOffer::Kind::Skip ? "skip " : "") +
                              job.exchange.url);
            job.exchange.outcome.ok = job.exchange.url != failing;
            if (offer.kind == JobOffer::Kind::Start) {
                plan.Finished(job, 0);
            }
            plan.HandedOn(job);
        }
    }

    size_t made = 0;
    std::vector<std::string> named;
};

TEST_F(MediaPlanTest, OffersInitsFirstThenSegmentsByTimeStreamsInTurnOnATie) {
    MediaPlan plan = Plan({{1, 3}, {1, 4}});
    EXPECT_EQ(plan.Count(), 9u);
    const std::vector<std::string> order = {"s0/init", "s1/init", "s0/0", "s1/0", "s1/1",
                                            "s0/1",    "s1/2",    "s1/3", "s0/2"};
    EXPECT_EQ(Drain(plan), order);
    EXPECT_EQ(named, order);  // numbered in the plan's order, not the making
    EXPECT_EQ(made, 9u);
}

TEST_F(MediaPlanTest, HoldsSegmentsBackUntilTheirInitAndSkipsThemAfterItFails) {
    MediaPlan plan = Plan({{1, 2}, {0, 2}});
    const JobOffer init = plan.Next(0);
    ASSERT_EQ(init.kind, JobOffer::Kind::Start);
    EXPECT_EQ(init.job->exchange.url, "s0/init");
    // While it is out, stream 1 goes ahead and stream 0's segments wait.
    const JobOffer other = plan.Next(0);
    ASSERT_EQ(other.kind, JobOffer::Kind::Start);
    EXPECT_EQ(other.job->exchange.url, "s1/0");
    EXPECT_EQ(plan.LowestWaitingKey(), 0u);  // s0/0 is held back
    init.job->exchange.outcome.ok = false;
    plan.Finished(*init.job, 0);
    plan.HandedOn(*init.job);
    plan.Finished(*other.job, 0);
    plan.HandedOn(*other.job);
    EXPECT_EQ(Drain(plan), (std::vector<std::string>{"skip s0/0", "s1/1", "skip s0/1"}));
}

TEST_F(MediaPlanTest, MakesOnlyAFewJobsAheadHoweverLongThePlan) {
    MediaPlan plan = Plan({{1, 100000}});
    const JobOffer init = plan.Next(0);
    ASSERT_EQ(init.kind, JobOffer::Kind::Start);
    // Everything else waits on the init: the plan stops making at its bound.
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Wait);
    EXPECT_LE(made, MediaPlan::kMaxHeldBack + 3);
    plan.Finished(*init.job, 0);
    plan.HandedOn(*init.job);
    EXPECT_EQ(Drain(plan).size(), 100000u);
}

TEST_F(MediaPlanTest, AfterCloseOffersTheRestAsSkipped) {
    MediaPlan plan = Plan({{0, 3}});
    const JobOffer first = plan.Next(0);
    ASSERT_EQ(first.kind, JobOffer::Kind::Start);
    plan.Close("stopped");
    const JobOffer next = plan.Next(0);
    ASSERT_EQ(next.kind, JobOffer::Kind::Skip);
    EXPECT_TRUE(next.job->unfinished);
    EXPECT_EQ(next.job->exchange.outcome.error, "stopped");
    plan.HandedOn(*next.job);
    plan.HandedOn(*first.job);
    EXPECT_EQ(Drain(plan), (std::vector<std::string>{"skip s0/2"}));
}

}  // namespace
