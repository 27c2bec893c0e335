// Adaptation, pacing, the estimate and the player model together, driven by
// a scripted throughput trace over simulated time: one transfer at a time,
// moved on in short ticks, as the session would see it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Adaptation.h"
#include "Pacing.h"
#include "PlayerModel.h"
#include "Throughput.h"

namespace {

constexpr double kSegmentSec = 2;
constexpr double kTickSec = 0.05;
constexpr double kGiveUpSec = 1000;  // of simulated time: a broken loop ends
const std::vector<uint64_t> kLadder = {250000, 700000, 2400000};

// Throughput in bit/s from each step's start until the next step.
struct Trace {
    std::vector<std::pair<double, double>> steps;
    double RateAt(double wallSec) const {
        double rate = 0;
        for (const auto& step : steps) {
            if (wallSec >= step.first) {
                rate = step.second;
            }
        }
        return rate;
    }
};

struct Played {
    std::vector<size_t> chosen;       // per segment, as finally fetched
    std::vector<double> arrivedAt;    // wall time of each segment
    std::vector<size_t> abandonedAt;  // segment numbers given up once
    size_t up = 0, down = 0;
    size_t stalls = 0;
    double startupSec = 0;
};

class Simulation {
  public:
    explicit Simulation(const Trace& trace, int segments)
        : m_trace(trace),
          m_segments(segments),
          m_model({{0, segments * kSegmentSec}}, 0),
          m_adaptation(kLadder, 0),
          m_pacing(kDefaultBufferTargetSec) {}

    Played Run() {
        Played played;
        for (int n = 0; n < m_segments && m_wall < kGiveUpSec; ++n) {
            while (!m_pacing.MayFetch(m_model.AheadSec(n * kSegmentSec)) && m_wall < kGiveUpSec) {
                Tick();
            }
            size_t index = m_adaptation.Next(State()).index;
            while (!Fetch(index) && m_wall < kGiveUpSec) {
                played.abandonedAt.push_back(static_cast<size_t>(n));
                index = m_adaptation.Abandoned(index, State()).index;
            }
            m_model.Arrived(0, n * kSegmentSec, kSegmentSec, m_wall);
            played.chosen.push_back(index);
            played.arrivedAt.push_back(m_wall);
        }
        m_model.Finish(m_wall + m_segments * kSegmentSec);
        played.up = m_adaptation.SwitchesUp();
        played.down = m_adaptation.SwitchesDown();
        played.stalls = m_model.Stalls().size();
        played.startupSec = m_model.StartupDelaySec();
        return played;
    }

  private:
    PlayerState State() const {
        return PlayerState{m_estimate.BitsPerSec(), m_model.BufferSec(), m_model.Started()};
    }

    void Tick() {
        m_wall += kTickSec;
        m_model.AdvanceTo(m_wall);
    }

    // False when the transfer was given up.
    bool Fetch(size_t index) {
        const uint64_t size = static_cast<uint64_t>(kLadder[index] * kSegmentSec / 8);
        const double start = m_wall;
        double got = 0;
        while (got < static_cast<double>(size) && m_wall < kGiveUpSec) {
            got += m_trace.RateAt(m_wall) * kTickSec / 8;
            Tick();
            const TransferState transfer{index, static_cast<uint64_t>(got), size, m_wall - start};
            if (got < static_cast<double>(size) && m_adaptation.ShouldAbandon(transfer, State())) {
                m_estimate.Sample(static_cast<uint64_t>(got), m_wall - start, true);
                return false;
            }
        }
        m_estimate.Sample(size, m_wall - start);
        return true;
    }

    const Trace& m_trace;
    int m_segments;
    double m_wall = 0;
    PlayerModel m_model;
    ThroughputEstimate m_estimate;
    Adaptation m_adaptation;
    Pacing m_pacing;
};

// The index chosen for the segment fetched at or after `wallSec`.
size_t ChosenAfter(const Played& played, double wallSec) {
    for (size_t i = 0; i < played.arrivedAt.size(); ++i) {
        if (played.arrivedAt[i] >= wallSec) {
            return played.chosen[i];
        }
    }
    return SIZE_MAX;
}

TEST(Adaptation, StartsLowThenFollowsTheFirstEstimate) {
    const Played played = Simulation(Trace{{{0, 4e6}}}, 30).Run();
    ASSERT_EQ(played.chosen.size(), 30u);
    EXPECT_EQ(played.chosen[0], 0u);  // nothing measured yet
    EXPECT_EQ(played.chosen[1], 2u);
    EXPECT_EQ(played.up, 1u);
    EXPECT_EQ(played.down, 0u);
    EXPECT_EQ(played.stalls, 0u);
    EXPECT_GT(played.startupSec, 0);
    EXPECT_LT(played.startupSec, 0.5);
}

TEST(Adaptation, AStepDownGoesDownWithoutAStall) {
    const Played played = Simulation(Trace{{{0, 6e6}, {40, 1e6}}}, 60).Run();
    EXPECT_EQ(ChosenAfter(played, 30), 2u);
    EXPECT_EQ(played.chosen.back(), 1u);  // 0.8 x 1 Mbit/s holds 700k
    EXPECT_EQ(played.down, 1u);
    EXPECT_TRUE(played.abandonedAt.empty());
    EXPECT_EQ(played.stalls, 0u);
}

TEST(Adaptation, AStepUpGoesUpOnlyOnceTheChoiceHasHeld) {
    const Played played = Simulation(Trace{{{0, 1e6}, {60, 6e6}}}, 80).Run();
    EXPECT_EQ(ChosenAfter(played, 30), 1u);
    EXPECT_EQ(played.chosen.back(), 2u);
    EXPECT_EQ(played.up, 2u);  // the start, then the step
    EXPECT_EQ(played.down, 0u);
    // The first segment after the step is measured, and two more decisions
    // find the higher choice before it is taken.
    size_t firstAfter = 0;
    while (played.arrivedAt[firstAfter] < 60) {
        ++firstAfter;
    }
    EXPECT_EQ(played.chosen[firstAfter + 1], 1u);
    EXPECT_EQ(played.chosen[firstAfter + 2], 1u);
    EXPECT_EQ(played.stalls, 0u);
}

TEST(Adaptation, AShortDipMakesNoSwitch) {
    const Played played = Simulation(Trace{{{0, 6e6}, {40, 3e5}, {41, 6e6}}}, 60).Run();
    EXPECT_EQ(played.up, 1u);
    EXPECT_EQ(played.down, 0u);
    EXPECT_TRUE(played.abandonedAt.empty());
    EXPECT_EQ(played.stalls, 0u);
}

TEST(Adaptation, AnOutageAbandonsThenFetchesTheLowest) {
    const Played played = Simulation(Trace{{{0, 4e6}, {40, 0}, {52, 4e6}}}, 60).Run();
    ASSERT_FALSE(played.abandonedAt.empty());
    const size_t refetched = played.abandonedAt.back();
    EXPECT_EQ(played.chosen[refetched], 0u);
    EXPECT_EQ(played.stalls, 0u);  // 30 s of buffer outlast 12 s of nothing
    // The slow average remembers the outage; the way back up has begun.
    EXPECT_GE(played.chosen.back(), 1u);
}

TEST(Adaptation, NeverAboveTheLimit) {
    Adaptation adaptation(kLadder, 700000);
    for (int i = 0; i < 10; ++i) {
        EXPECT_LE(adaptation.Next(PlayerState{1e9, 20, true}).index, 1u);
    }
    EXPECT_EQ(adaptation.Current(), 1u);
    // Nothing fits: the lowest.
    Adaptation tight(kLadder, 1000);
    EXPECT_EQ(tight.Next(PlayerState{1e9, 20, true}).index, 0u);
}

TEST(Adaptation, UnderTheLowBufferTheLowest) {
    Adaptation adaptation(kLadder, 0);
    // Starting up, the estimate alone; then the buffer rules.
    EXPECT_EQ(adaptation.Next(PlayerState{1e7, 2, true}).index, 2u);
    EXPECT_EQ(adaptation.Next(PlayerState{1e7, 12, true}).index, 2u);
    const Decision decision = adaptation.Next(PlayerState{1e7, 4, true});
    EXPECT_EQ(decision.index, 0u);
    EXPECT_EQ(decision.reason, SwitchReason::LowBuffer);
    EXPECT_EQ(SwitchReasonText(decision.reason), "buffer under 5 s");
}

// Live, the buffer never grows past the delay behind the edge: on-demand
// levels would hold a fast link at the lowest forever.
TEST(Adaptation, LiveLevelsFollowTheDelayBehindTheEdge) {
    const struct {
        double delaySec, lowSec, upSec;
    } rows[] = {{6, 1.5, 3}, {8, 2, 4}, {40, kLowBufferSec, kUpSwitchBufferSec}, {-1, 0, 0}};
    for (const auto& row : rows) {
        const BufferRules rules = LiveBufferRules(row.delaySec);
        EXPECT_DOUBLE_EQ(rules.lowSec, row.lowSec) << row.delaySec;
        EXPECT_DOUBLE_EQ(rules.upSec, row.upSec) << row.delaySec;
    }
    const PlayerState keepingUp{1e7, 6, true};  // 8 s behind the edge, a segment short
    Adaptation onDemand(kLadder, 0);
    Adaptation live(kLadder, 0, LiveBufferRules(8));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(live.Next(keepingUp).index, 0u);  // the choice must hold first
    }
    EXPECT_EQ(live.Next(keepingUp).index, 2u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(onDemand.Next(keepingUp).index, 0u);
    }
    const Decision low = live.Next(PlayerState{1e7, 1.5, true});
    EXPECT_EQ(low.index, 0u);
    EXPECT_EQ(SwitchReasonText(low.reason, live.Rules().lowSec), "buffer under 2 s");
}

TEST(ThroughputEstimate, LeavesOutSmallSamplesAndBelievesADropAtOnce) {
    ThroughputEstimate estimate;
    EXPECT_FALSE(estimate.Sample(kMinSampleBytes - 1, 1));
    EXPECT_FALSE(estimate.Sample(1000000, kMinSampleSec / 2));
    EXPECT_FALSE(estimate.Known());
    EXPECT_TRUE(estimate.Sample(125000, 1));  // 1 Mbit/s, exactly, from zero
    EXPECT_NEAR(estimate.BitsPerSec(), 1e6, 1);
    ThroughputEstimate rising = estimate, falling = estimate;
    for (int second = 0; second < 20; ++second) {
        rising.Sample(125000, 1);
        falling.Sample(125000, 1);
    }
    // Two seconds at ten times the rate: the slow average holds it back.
    rising.Sample(2500000, 2);
    EXPECT_LT(rising.BitsPerSec(), 2.5e6);
    // Two seconds at a tenth: the fast average follows at once (the slow
    // one would still say 0.88 Mbit/s).
    falling.Sample(25000, 2);
    EXPECT_LT(falling.BitsPerSec(), 0.7e6);
}

TEST(Pacing, FillsToTheTargetThenWaitsForTheRefillPoint) {
    Pacing pacing(30);
    const struct {
        double aheadSec;
        bool may;
    } steps[] = {
        {0, true},     {29.9, true}, {30, false}, {28, false},
        {26.1, false}, {25.9, true}, {29, true},  {31, false},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(pacing.MayFetch(step.aheadSec), step.may) << step.aheadSec;
    }
    // A small target refills at half of it; none paces nothing.
    Pacing small(2);
    EXPECT_FALSE(small.MayFetch(2));
    EXPECT_FALSE(small.MayFetch(1.5));
    EXPECT_TRUE(small.MayFetch(0.9));
    Pacing none(0);
    EXPECT_TRUE(none.MayFetch(1e6));
}

TEST(LinkCounter, MeasuresTransfersSideBySideTogether) {
    LinkCounter link;
    const uint64_t first = link.Mark();
    link.TakeBytes(1000);
    const uint64_t second = link.Mark();
    link.TakeBytes(500);
    EXPECT_EQ(link.Since(first), 1500u);
    EXPECT_EQ(link.Since(second), 500u);
}

}  // namespace
