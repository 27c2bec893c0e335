#ifndef STREAM_SESSION_ADAPTATION_H
#define STREAM_SESSION_ADAPTATION_H

// Which representation of one adaptation set (HLS: which variant) to fetch
// the next segment from, decided at each segment boundary from the
// throughput estimate and the buffer, with hysteresis: down at once when
// the estimate falls, up only with buffer to spare and a choice that has
// held for a few segments. Pure: the caller brings the estimate and the
// buffer; the clock and the network stay outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The share of the estimate a representation may take.
constexpr double kSafetyFactor = 0.8;
// Below this buffer, while playing, the lowest representation.
constexpr double kLowBufferSec = 5;
// Switching up needs this much buffer...
constexpr double kUpSwitchBufferSec = 10;
// ...and the higher choice to have come out of this many decisions in a row.
constexpr int kStableDecisions = 3;
// A transfer is judged for abandoning only after running this long.
constexpr double kAbandonAfterSec = 1.0;
// Live, the buffer can never grow past the delay behind the live edge: the
// rules' levels become these shares of it (never above the levels above).
constexpr double kLiveLowShare = 0.25;
constexpr double kLiveUpShare = 0.5;

// The buffer levels the rules turn on.
struct BufferRules {
    double lowSec = kLowBufferSec;      // under it, while playing, the lowest
    double upSec = kUpSwitchBufferSec;  // switching up needs this much
};

// The levels for a live stream played `delaySec` behind its edge: a player
// keeping up holds between the delay less one segment and the delay, so half
// of it says it keeps up and a quarter that it is losing ground.
BufferRules LiveBufferRules(double delaySec);

// Why the representation changed: data first, words from SwitchReasonText.
enum class SwitchReason {
    None,       // no change
    Estimate,   // the throughput estimate allows another
    LowBuffer,  // the buffer fell under kLowBufferSec
    Abandoned,  // a transfer would have finished after the buffer ran out
};

// "throughput estimate", "buffer under 5 s" (the rules' low level),
// "download abandoned".
std::string SwitchReasonText(SwitchReason reason, double lowBufferSec = kLowBufferSec);

struct Decision {
    size_t index = 0;  // into the ascending bandwidths
    SwitchReason reason = SwitchReason::None;
    bool Switched() const { return reason != SwitchReason::None; }
};

// What the player knows at a decision.
struct PlayerState {
    double estimateBps = 0;  // 0: nothing measured yet
    double bufferSec = 0;
    bool playing = false;  // the playhead has started
};

// A transfer in progress, as judged for abandoning.
struct TransferState {
    size_t index = 0;            // the representation it fetches
    uint64_t bytesIn = 0;        // so far
    uint64_t bytesExpected = 0;  // the whole segment (its range, or bandwidth x duration)
    double elapsedSec = 0;       // since its request started
};

class Adaptation {
  public:
    // `bandwidths` in bit/s, ascending; none above `maxBandwidth` (when > 0)
    // is ever chosen, but the lowest is when nothing fits. Starts at the
    // lowest. `rules`: the buffer levels, on demand's unless given.
    Adaptation(std::vector<uint64_t> bandwidths, uint64_t maxBandwidth, BufferRules rules = {});

    // The representation for the next segment; counts the switch it makes.
    Decision Next(const PlayerState& state);

    // Whether to give up `transfer`: it would finish after the buffer runs
    // out, and what is left of it is more than the whole segment at the
    // lowest representation. Never before the playhead starts.
    bool ShouldAbandon(const TransferState& transfer, const PlayerState& state) const;

    // After giving up a transfer of `index`: the lower representation to
    // fetch the segment again from (counted as an abandon and a switch down).
    Decision Abandoned(size_t index, const PlayerState& state);

    size_t Current() const { return m_current; }
    size_t SwitchesUp() const { return m_up; }
    size_t SwitchesDown() const { return m_down; }
    size_t Abandons() const { return m_abandons; }
    const BufferRules& Rules() const { return m_rules; }

  private:
    size_t Fitting(double estimateBps) const;
    Decision SwitchTo(size_t index, SwitchReason reason);

    std::vector<uint64_t> m_bandwidths;
    BufferRules m_rules;
    size_t m_top = 0;  // the highest index allowed by the limit
    size_t m_current = 0;
    bool m_builtUp = false;  // the buffer has once reached kLowBufferSec
    int m_higherRun = 0;     // decisions in a row that found a higher choice
    size_t m_higherLeast = 0;
    size_t m_up = 0, m_down = 0, m_abandons = 0;
};

#endif
