// The live plan as a player plays it, driven by hand: what reaches the
// pipeline through the source that wraps the plan.

#include "LiveAdaptiveSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Transcript.h"

namespace {

LiveStreamInfo Rung(const char* id, uint64_t bandwidth) {
    LiveStreamInfo info;
    info.name = std::string("video/") + id;
    info.contentType = "video";
    info.repId = id;
    info.bandwidth = bandwidth;
    info.group = 0;
    return info;
}

std::vector<WindowSegment> Window(const char* id, uint64_t first, uint64_t last) {
    std::vector<WindowSegment> window;
    for (uint64_t n = first; n <= last; ++n) {
        WindowSegment entry;
        entry.segment.media.url = std::string("http://o/") + id + "/" + std::to_string(n);
        entry.segment.number = n;
        entry.segment.time = n * 2;
        entry.segment.duration = 2;
        entry.key = n;
        window.push_back(entry);
    }
    return window;
}

// A refresh merges into the plan while the pipeline waits on the source
// that wraps it: the refresh must wake the pipeline, or the new segments
// wait for a timer that never comes.
TEST(LiveAdaptiveSource, ARefreshOfThePlanWakesThePipelineThroughTheSource) {
    Transcript transcript(nullptr);
    LivePlan plan(transcript, 0, [] { return std::string(); });
    const size_t low = plan.AddStream(Rung("low", 250000));
    const size_t top = plan.AddStream(Rung("top", 2400000));
    LaneSpan live;
    live.live = true;
    Playback playback({live}, plan.LaneNames(), 0, Playback::Clock::now(), transcript);
    LiveAdaptiveSource source(plan, playback, 30, true, 0, LiveBufferRules(6));
    int wakes = 0;
    source.SetWake([&wakes] { ++wakes; });
    EXPECT_EQ(source.Next(0).kind, JobOffer::Kind::Wait);
    plan.Merge(low, WindowSpan{1, 2}, Window("low", 1, 2), 1);
    plan.Merge(top, WindowSpan{1, 2}, Window("top", 1, 2), 1);
    EXPECT_GE(wakes, 1);
    EXPECT_TRUE(source.TakeAskAgain());
    // Nothing measured yet: the first segment comes from the lowest.
    const JobOffer first = source.Next(0);
    ASSERT_EQ(first.kind, JobOffer::Kind::Start);
    EXPECT_EQ(first.job->exchange.url, "http://o/low/1");
    EXPECT_TRUE(source.JudgesTransfers());
    ASSERT_EQ(source.LaneAdaptations().size(), 1u);
    EXPECT_NE(source.LaneAdaptations()[0], nullptr);
    source.SetWake(nullptr);
}

}  // namespace
