// The playhead, the buffer and stalls from arrivals alone, with made-up
// wall times.

#include <gtest/gtest.h>

#include "PlayerModel.h"

namespace {

constexpr double kSegmentSec = 2;

TEST(PlayerModel, StartsOnceEveryLaneHasItsFirstSegment) {
    PlayerModel model({{0, 10}, {0, 10}}, 0);
    model.Arrived(0, 0, kSegmentSec, 0.4);
    EXPECT_FALSE(model.Started());
    EXPECT_EQ(model.StartupDelaySec(), -1);
    model.Arrived(1, 0, kSegmentSec, 0.7);
    EXPECT_TRUE(model.Started());
    EXPECT_DOUBLE_EQ(model.StartupDelaySec(), 0.7);
    EXPECT_DOUBLE_EQ(model.BufferSec(), kSegmentSec);
    model.AdvanceTo(1.2);
    EXPECT_DOUBLE_EQ(model.PlayheadSec(), 0.5);
    EXPECT_DOUBLE_EQ(model.BufferSec(), 1.5);
}

// What a progress line shows between calls: the buffer drains while the
// playhead would move, not before the start, never below zero.
TEST(PlayerModel, BufferBetweenCallsDrainsAsThePlayheadWouldMove) {
    PlayerModel model({{1, 11}}, 0);
    EXPECT_DOUBLE_EQ(model.Snapshot().presentationSec, 10);
    EXPECT_DOUBLE_EQ(model.Snapshot().BufferAt(5), 0);
    model.Arrived(0, 1, kSegmentSec, 1);
    model.Arrived(0, 3, kSegmentSec, 1.5);
    const PlayerSnapshot playing = model.Snapshot();
    EXPECT_DOUBLE_EQ(playing.wallSec, 1.5);
    EXPECT_DOUBLE_EQ(playing.BufferAt(1.5), 2 * kSegmentSec - 0.5);
    EXPECT_DOUBLE_EQ(playing.BufferAt(2.5), 2 * kSegmentSec - 1.5);
    EXPECT_DOUBLE_EQ(playing.BufferAt(1), 2 * kSegmentSec - 0.5);  // before the last call
    EXPECT_DOUBLE_EQ(playing.BufferAt(60), 0);
    model.AdvanceTo(2.5);
    EXPECT_DOUBLE_EQ(model.Snapshot().BufferAt(2.5), playing.BufferAt(2.5));
    model.AdvanceTo(6);  // stalled at 5 s of media
    ASSERT_TRUE(model.Stalled());
    EXPECT_DOUBLE_EQ(model.Snapshot().BufferAt(7), 0);
}

TEST(PlayerModel, WaitsForTheStartBuffer) {
    PlayerModel model({{0, 10}}, 3);
    model.Arrived(0, 0, kSegmentSec, 0.2);
    EXPECT_FALSE(model.Started());
    model.Arrived(0, 2, kSegmentSec, 0.5);
    EXPECT_TRUE(model.Started());
    EXPECT_DOUBLE_EQ(model.StartupDelaySec(), 0.5);
}

TEST(PlayerModel, StallsWhereMediaRunsOutAndResumesOnArrival) {
    PlayerModel model({{0, 6}}, 0);
    model.Arrived(0, 0, kSegmentSec, 1);  // plays 0..2 from wall 1 to 3
    model.Arrived(0, 2, kSegmentSec, 4.5);
    EXPECT_FALSE(model.Stalled());
    ASSERT_EQ(model.Stalls().size(), 1u);
    EXPECT_DOUBLE_EQ(model.Stalls()[0].wallStartSec, 3);
    EXPECT_DOUBLE_EQ(model.Stalls()[0].lengthSec, 1.5);
    model.Arrived(0, 4, kSegmentSec, 5);
    model.Finish(20);
    EXPECT_TRUE(model.Ended());
    EXPECT_EQ(model.Stalls().size(), 1u);
    EXPECT_DOUBLE_EQ(model.MediaPlayedSec(), 6);
}

TEST(PlayerModel, TheLaneFurthestBehindSetsTheBuffer) {
    PlayerModel model({{0, 10}, {0, 10}}, 0);
    for (int i = 0; i < 4; ++i) {
        model.Arrived(0, i * kSegmentSec, kSegmentSec, 0.1);
    }
    model.Arrived(1, 0, kSegmentSec, 0.2);
    EXPECT_DOUBLE_EQ(model.BufferSec(), kSegmentSec);
    // Out of order: the gap at 2..4 holds the buffer at the first piece.
    model.Arrived(1, 4, kSegmentSec, 0.2);
    EXPECT_DOUBLE_EQ(model.BufferSec(), kSegmentSec);
    model.Arrived(1, 2, kSegmentSec, 0.2);
    EXPECT_DOUBLE_EQ(model.BufferSec(), 3 * kSegmentSec);
}

TEST(PlayerModel, JoinsMediaThatAlmostMeetsAndEndsWithTheLongestLane) {
    // Audio ends a little after video; each lane counts to its own end.
    PlayerModel model({{0, 4}, {0, 4.02}}, 0);
    model.Arrived(0, 0, 2, 0);
    model.Arrived(0, 2.004, 1.996, 0);
    model.Arrived(1, 0, 4.02, 0);
    EXPECT_NEAR(model.BufferSec(), 4.02, 1e-9);
    model.AdvanceTo(10);
    EXPECT_TRUE(model.Ended());
    EXPECT_TRUE(model.Stalls().empty());
}

TEST(PlayerModel, APeriodLaterNeedsItsOwnMedia) {
    // Period 1's lane starts at 4 s: period 0's media alone buffers to 4.
    PlayerModel model({{0, 4}, {4, 8}}, 0);
    model.Arrived(0, 0, 4, 0);
    EXPECT_TRUE(model.Started());
    EXPECT_DOUBLE_EQ(model.BufferSec(), 4);
    model.AdvanceTo(5);
    EXPECT_TRUE(model.Stalled());
    model.Arrived(1, 4, 4, 6);
    model.Finish(12);
    ASSERT_EQ(model.Stalls().size(), 1u);
    EXPECT_DOUBLE_EQ(model.Stalls()[0].lengthSec, 2);
    EXPECT_DOUBLE_EQ(model.StalledSec(), 2);
    EXPECT_DOUBLE_EQ(model.LongestStallSec(), 2);
}

TEST(PlayerModel, AnUnfinishedSessionEndsInAStall) {
    PlayerModel model({{0, 10}}, 0);
    model.Arrived(0, 0, kSegmentSec, 0);
    model.Finish(5);
    EXPECT_FALSE(model.Ended());
    ASSERT_EQ(model.Stalls().size(), 1u);
    EXPECT_DOUBLE_EQ(model.Stalls()[0].lengthSec, 3);
}

// A live stream joined at 100 s: the playhead starts there, at the earliest
// lane's first media, once every lane has some; it never ends on its own.
TEST(PlayerModel, LiveLanesBeginAtTheirFirstMediaAndHaveNoEnd) {
    LaneSpan live;
    live.live = true;
    PlayerModel model({live, live}, 0);
    model.Arrived(1, 100.5, kSegmentSec, 0.3);  // audio cut a little later
    EXPECT_FALSE(model.Started());
    model.Arrived(0, 100, kSegmentSec, 0.6);
    ASSERT_TRUE(model.Started());
    EXPECT_DOUBLE_EQ(model.PlayheadSec(), 100);
    EXPECT_DOUBLE_EQ(model.BufferSec(), kSegmentSec);
    model.Arrived(0, 102, kSegmentSec, 1.6);
    model.Arrived(1, 102.5, kSegmentSec, 1.6);
    EXPECT_DOUBLE_EQ(model.BufferSec(), 2 * kSegmentSec - 1);
    model.AdvanceTo(10);  // nothing more came: a stall, not an end
    EXPECT_FALSE(model.Ended());
    EXPECT_TRUE(model.Stalled());
    EXPECT_DOUBLE_EQ(model.MediaPlayedSec(), 2 * kSegmentSec);
}

}  // namespace
