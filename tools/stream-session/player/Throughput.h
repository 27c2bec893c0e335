#ifndef STREAM_SESSION_THROUGHPUT_H
#define STREAM_SESSION_THROUGHPUT_H

// The link's throughput as an adaptive player estimates it: two
// exponentially weighted averages of measured transfers, one quick to follow
// a change and one slow to forget, of which the lower is used, so that a
// drop is believed at once and a rise only once it has lasted.

#include <cstdint>

// Transfers too small or too short to say anything about the link.
constexpr uint64_t kMinSampleBytes = 16000;
constexpr double kMinSampleSec = 0.050;
// Half-lives, in seconds of measured transfer time.
constexpr double kFastHalfLifeSec = 3;
constexpr double kSlowHalfLifeSec = 10;

class ThroughputEstimate {
  public:
    // `bytes` moved in `seconds`; false (and nothing learnt) for a sample
    // under kMinSampleBytes or kMinSampleSec, unless `evenSmall`: a transfer
    // given up for its slowness tells of the link whatever its size.
    bool Sample(uint64_t bytes, double seconds, bool evenSmall = false);

    // Whether any sample has been taken.
    bool Known() const { return m_weightSec > 0; }
    // The lower of the two averages, bit/s; 0 while unknown.
    double BitsPerSec() const;

  private:
    // One average, corrected for starting from zero, as its weight is
    // still small.
    struct Average {
        double halfLifeSec;
        double value = 0;
        double weight = 0;
        void Add(double bitsPerSec, double seconds);
        double Estimate() const;
    };
    Average m_fast{kFastHalfLifeSec};
    Average m_slow{kSlowHalfLifeSec};
    double m_weightSec = 0;
};

// Which bytes moved over the link during a transfer's life, so that
// transfers running side by side are measured together: a transfer's sample
// is every byte any transfer received between its start and its end.
// A running count: the caller adds each byte as it comes (TakeBytes) and
// notes the count when a transfer starts (Mark).
class LinkCounter {
  public:
    void TakeBytes(uint64_t bytes) { m_bytes += bytes; }
    uint64_t Mark() const { return m_bytes; }
    // Bytes moved since `mark`.
    uint64_t Since(uint64_t mark) const { return m_bytes - mark; }

  private:
    uint64_t m_bytes = 0;
};

#endif
