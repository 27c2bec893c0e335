#include "LivePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

WindowSegment Seg(uint64_t number) {
    WindowSegment entry;
    entry.segment.media.url = "http://o/v/" + std::to_string(number) + ".m4s";
    entry.segment.number = number;
    entry.segment.time = number * 2;
    entry.segment.duration = 2;
    entry.key = number;
    return entry;
}

std::vector<WindowSegment> Window(uint64_t first, uint64_t last) {
    std::vector<WindowSegment> window;
    for (uint64_t n = first; n <= last; ++n) {
        window.push_back(Seg(n));
    }
    return window;
}

class LivePlanTest : public ::testing::Test {
  protected:
    LivePlanTest() : plan(transcript, 2, [this] { return "[" + std::to_string(++labels) + "] "; }) {
        LiveStreamInfo info;
        info.name = "video/cam";
        info.timescale = 1;
        stream = plan.AddStream(info);  // no init: segments are due at once
    }

    void Merge(uint64_t first, uint64_t last, std::optional<uint64_t> from = std::nullopt) {
        plan.Merge(stream, WindowSpan{first, last}, Window(first, last), from);
    }

    // Offers until nothing is due at `now`: the numbers started, and those
    // handed on as skipped.
    std::vector<uint64_t> Drain(Ticks now, std::vector<uint64_t>* skipped = nullptr) {
        std::vector<uint64_t> started;
        while (true) {
            const JobOffer offer = plan.Next(now);
            if (offer.kind == JobOffer::Kind::Start) {
                started.push_back(offer.job->exchange.outcome.number);
                running.push_back(offer.job);
            } else if (offer.kind == JobOffer::Kind::Skip) {
                if (skipped != nullptr) {
                    skipped->push_back(offer.job->exchange.outcome.number);
                }
            } else {
                return started;
            }
        }
    }

    // The running job of `number` answered `status`.
    bool Answer(uint64_t number, long status, Ticks now) {
        for (MediaJob* job : running) {
            if (job->exchange.outcome.number == number) {
                ++job->attempts;
                job->exchange.outcome.status = status;
                job->exchange.outcome.ok = status == 200;
                job->exchange.outcome.error = status == 200 ? "" : "HTTP " + std::to_string(status);
                return plan.Finished(*job, now);
            }
        }
        ADD_FAILURE() << "no running job #" << number;
        return true;
    }

    Transcript transcript{nullptr};
    size_t labels = 0;
    LivePlan plan;
    size_t stream = 0;
    std::vector<MediaJob*> running;
};

TEST_F(LivePlanTest, PlansEachSegmentOnceFromTheStartAcrossOverlappingWindows) {
    Merge(5, 9, 8);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{8, 9}));
    Merge(6, 10);  // one new
    Merge(6, 10);  // the same window again: nothing
    Merge(7, 12);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{10, 11, 12}));
    EXPECT_EQ(plan.Planned(), 5u);
}

TEST_F(LivePlanTest, SkipsWhatLeftTheWindowBeforeItCouldStart) {
    Merge(1, 3, 1);
    // Nothing was asked for; the window then jumps past 1 and 2.
    Merge(3, 6);
    std::vector<uint64_t> skipped;
    EXPECT_EQ(Drain(0, &skipped), (std::vector<uint64_t>{3, 4, 5, 6}));
    EXPECT_EQ(skipped, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(plan.Skipped(), 2u);
}

TEST_F(LivePlanTest, AGoneSegmentIsRefetchedOnceIfTheNextWindowHoldsItAndSkippedIfNot) {
    Merge(1, 2, 1);
    Drain(0);
    EXPECT_FALSE(Answer(1, 404, 0));  // kept for the next window
    EXPECT_FALSE(Answer(2, 410, 0));
    EXPECT_TRUE(plan.TakeRefreshWanted());
    Merge(2, 3);  // 1 left, 2 is still there
    std::vector<uint64_t> skipped;
    EXPECT_EQ(Drain(0, &skipped), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(skipped, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(Answer(2, 404, 0));  // a second 404 is a failure
}

TEST_F(LivePlanTest, RetriesAServerErrorAfterAGrowingBackOffThenGivesUp) {
    Merge(1, 1, 1);
    Drain(0);
    EXPECT_FALSE(Answer(1, 503, 1000));
    EXPECT_TRUE(Drain(1499).empty());  // not before 0.5 s
    EXPECT_EQ(Drain(1500), (std::vector<uint64_t>{1}));
    EXPECT_FALSE(Answer(1, 0, 2000));  // a network error: 1 s this time
    EXPECT_TRUE(Drain(2999).empty());
    EXPECT_EQ(Drain(3000), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(Answer(1, 500, 3100));  // --retries 2 spent
    EXPECT_EQ(plan.Retries(), 2u);
}

TEST_F(LivePlanTest, StopsStartingAtTheDurationAndEndsOnceThePresentationDid) {
    Merge(1, 3, 1);
    plan.StopPlanning();
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Done);
    EXPECT_EQ(plan.LowestWaitingKey(), UINT64_MAX);
}

}  // namespace
