// Each sample weighs by its own duration (alpha = 1 - 2^(-seconds/halfLife)),
// so ten short transfers count as much as one long one of the same total time.
#include "Throughput.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBitsPerByte = 8;

}  // namespace

void ThroughputEstimate::Average::Add(double bitsPerSec, double seconds) {
    const double keep = std::pow(0.5, seconds / halfLifeSec);
    value = value * keep + bitsPerSec * (1 - keep);
    weight = weight * keep + (1 - keep);
}

double ThroughputEstimate::Average::Estimate() const {
    return weight > 0 ? value / weight : 0;
}

bool ThroughputEstimate::Sample(uint64_t bytes, double seconds, bool evenSmall) {
    if (!(seconds >= kMinSampleSec) || (!evenSmall && bytes < kMinSampleBytes)) {
        return false;
    }
    const double bitsPerSec = static_cast<double>(bytes) * kBitsPerByte / seconds;
    m_fast.Add(bitsPerSec, seconds);
    m_slow.Add(bitsPerSec, seconds);
    m_weightSec += seconds;
    return true;
}

double ThroughputEstimate::BitsPerSec() const {
    return Known() ? std::min(m_fast.Estimate(), m_slow.Estimate()) : 0;
}
