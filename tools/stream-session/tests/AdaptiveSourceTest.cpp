// The adaptive plan driven by hand, as the pipeline drives it, with
// transfers that come back at once: what it offers, and what it holds
// meanwhile, under an allocation meter.

#include "AdaptiveSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "Transcript.h"

namespace {

constexpr uint64_t kSegmentUs = 2000000;
constexpr double kSegmentSec = 2;
constexpr uint64_t kBodyBytes = 500;
// What a plan may hold beyond a short one's, whatever its length.
constexpr size_t kSlackBytes = 4096;

// One lane of two representations (an init each, segments every 2 s)
// under a player model with no pacing.
class AdaptiveSourceTest : public ::testing::Test {
  protected:
    static Rendition Make(size_t stream, uint64_t bandwidth, uint64_t segments) {
        Rendition rendition;
        rendition.bandwidth = bandwidth;
        rendition.segments = segments;
        MediaJob init;
        init.stream = stream;
        init.isInit = true;
        init.exchange.url = "s" + std::to_string(stream) + "/init";
        rendition.init = init;
        rendition.segment = [stream, bandwidth](uint64_t position) {
            MediaJob job;
            job.stream = stream;
            job.timeUs = position * kSegmentUs;
            job.exchange.url = "s" + std::to_string(stream) + "/" + std::to_string(position);
            job.exchange.outcome.number = position + 1;
            job.exchange.outcome.bandwidth = bandwidth;
            job.exchange.outcome.durationSec = kSegmentSec;
            return job;
        };
        return rendition;
    }

    struct Drive {
        std::vector<std::string> skipped;  // "url more lastNumber"
        uint64_t started = 0;
        size_t peakBytes = 0;  // held by the plan while it ran, above its start
    };

    // Runs a plan of `segments` per representation, closing it after
    // `closeAfter` segments started; every job finishes ok as it starts.
    Drive Run(uint64_t segments, uint64_t closeAfter = UINT64_MAX) {
        Transcript transcript(nullptr);
        Playback playback({LaneSpan{0, kSegmentSec * static_cast<double>(segments)}}, {"video"}, 0,
                          Playback::Clock::now(), transcript);
        PlanLane lane;
        lane.renditions.push_back(Make(0, 200000, segments));
        lane.renditions.push_back(Make(1, 400000, segments));
        std::vector<PlanLane> lanes;
        lanes.push_back(std::move(lane));
        AdaptiveSource source(std::move(lanes), playback, 0, UINT64_MAX, [](MediaJob&) {});
        Drive drive;
        const size_t before = g_live.load();
        g_peak = before;
        while (true) {
            const JobOffer offer = source.Next(0);
            if (offer.kind == JobOffer::Kind::Done) {
                break;
            }
            EXPECT_NE(offer.kind, JobOffer::Kind::Wait);
            if (offer.kind == JobOffer::Kind::Wait) {
                break;
            }
            MediaJob& job = *offer.job;
            if (offer.kind == JobOffer::Kind::Skip) {
                drive.skipped.push_back(job.exchange.url + " " + std::to_string(job.more) + " " +
                                        std::to_string(job.lastNumber));
                source.HandedOn(job);
                continue;
            }
            drive.started += job.isInit ? 0 : 1;
            job.exchange.started = Playback::Clock::now();
            job.exchange.finished = job.exchange.started;
            job.exchange.outcome.ok = true;
            job.exchange.outcome.bytes = kBodyBytes;
            if (source.Finished(job, 0)) {
                source.HandedOn(job);
            }
            if (drive.started == closeAfter) {
                source.Close("cut");
            }
        }
        drive.peakBytes = g_peak.load() - before;
        return drive;
    }
};

TEST_F(AdaptiveSourceTest, HoldsTheSameMemoryHoweverLongThePresentation) {
    const Drive shortPlan = Run(1000);
    const Drive longPlan = Run(100000);
    EXPECT_EQ(shortPlan.started, 1000u);
    EXPECT_EQ(longPlan.started, 100000u);
    EXPECT_LE(longPlan.peakBytes, shortPlan.peakBytes + kSlackBytes)
        << "short: " << shortPlan.peakBytes << " bytes, long: " << longPlan.peakBytes;
}

// Once closed, the first position not started stands for the rest of the
// lane, so a cut-off plan of millions makes one job, not millions.
TEST_F(AdaptiveSourceTest, AClosedPlanSkipsTheRestOfALaneAsOneJob) {
    const Drive drive = Run(2000000, 3);
    EXPECT_EQ(drive.started, 3u);
    ASSERT_EQ(drive.skipped.size(), 1u);
    EXPECT_EQ(drive.skipped[0], "s0/3 1999996 2000000");
}

}  // namespace
