// Until the buffer first reaches the low level the choice follows the
// estimate alone, up and down: with no media ahead, the low-buffer rule would
// hold the lowest for the whole start-up, and the up-switch rule would keep
// it there until far into the presentation (with 2 s segments, five or more
// segments at the lowest before the buffer could reach kUpSwitchBufferSec). From then on, the rules
// of a playing player: the lowest under kLowBufferSec, down at once, up slowly.
#include "Adaptation.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr double kBitsPerByte = 8;

}  // namespace

std::string SwitchReasonText(SwitchReason reason, double lowBufferSec) {
    switch (reason) {
        case SwitchReason::None:
            return "none";
        case SwitchReason::Estimate:
            return "throughput estimate";
        case SwitchReason::LowBuffer: {
            char text[48];
            snprintf(text, sizeof text, "buffer under %g s", lowBufferSec);
            return text;
        }
        case SwitchReason::Abandoned:
            return "download abandoned";
    }
    return "?";
}

BufferRules LiveBufferRules(double delaySec) {
    const double delay = delaySec > 0 ? delaySec : 0;
    BufferRules rules;
    rules.lowSec = std::min(kLowBufferSec, kLiveLowShare * delay);
    rules.upSec = std::min(kUpSwitchBufferSec, kLiveUpShare * delay);
    return rules;
}

Adaptation::Adaptation(std::vector<uint64_t> bandwidths, uint64_t maxBandwidth, BufferRules rules)
    : m_bandwidths(std::move(bandwidths)), m_rules(rules) {
    for (size_t i = 0; i < m_bandwidths.size(); ++i) {
        if (maxBandwidth == 0 || m_bandwidths[i] <= maxBandwidth) {
            m_top = i;
        }
    }
}

size_t Adaptation::Fitting(double estimateBps) const {
    size_t best = 0;
    for (size_t i = 0; i <= m_top && i < m_bandwidths.size(); ++i) {
        if (static_cast<double>(m_bandwidths[i]) <= kSafetyFactor * estimateBps) {
            best = i;
        }
    }
    return best;
}

Decision Adaptation::SwitchTo(size_t index, SwitchReason reason) {
    m_higherRun = 0;
    if (index == m_current) {
        return Decision{index, SwitchReason::None};
    }
    (index > m_current ? m_up : m_down) += 1;
    m_current = index;
    return Decision{index, reason};
}

Decision Adaptation::Next(const PlayerState& state) {
    const size_t fitting = state.estimateBps > 0 ? Fitting(state.estimateBps) : 0;
    m_builtUp = m_builtUp || state.bufferSec >= m_rules.lowSec;
    if (!m_builtUp) {
        return SwitchTo(fitting, SwitchReason::Estimate);
    }
    if (state.playing && state.bufferSec < m_rules.lowSec) {
        return SwitchTo(0, SwitchReason::LowBuffer);
    }
    if (fitting <= m_current) {
        return SwitchTo(fitting, SwitchReason::Estimate);
    }
    m_higherLeast = m_higherRun == 0 ? fitting : std::min(m_higherLeast, fitting);
    ++m_higherRun;
    if (m_higherRun >= kStableDecisions && state.bufferSec >= m_rules.upSec) {
        return SwitchTo(m_higherLeast, SwitchReason::Estimate);
    }
    return Decision{m_current, SwitchReason::None};
}

bool Adaptation::ShouldAbandon(const TransferState& transfer, const PlayerState& state) const {
    if (!state.playing || transfer.index == 0 || transfer.elapsedSec < kAbandonAfterSec ||
        transfer.index >= m_bandwidths.size() || transfer.bytesIn >= transfer.bytesExpected) {
        return false;
    }
    const double left = static_cast<double>(transfer.bytesExpected - transfer.bytesIn);
    const double rateBps =
        static_cast<double>(transfer.bytesIn) * kBitsPerByte / transfer.elapsedSec;
    const double leftSec =
        rateBps > 0 ? left * kBitsPerByte / rateBps : std::numeric_limits<double>::infinity();
    const double lowestWhole =
        static_cast<double>(transfer.bytesExpected) * static_cast<double>(m_bandwidths[0]) /
        static_cast<double>(std::max<uint64_t>(m_bandwidths[transfer.index], 1));
    return leftSec > state.bufferSec && left > lowestWhole;
}

Decision Adaptation::Abandoned(size_t index, const PlayerState& state) {
    ++m_abandons;
    const size_t lower = index > 0 ? index - 1 : 0;
    const size_t fitting = state.estimateBps > 0 ? Fitting(state.estimateBps) : 0;
    return SwitchTo(std::min({lower, fitting, m_current}), SwitchReason::Abandoned);
}
