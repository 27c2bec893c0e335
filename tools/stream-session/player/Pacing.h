#ifndef STREAM_SESSION_PACING_H
#define STREAM_SESSION_PACING_H

// How far ahead of the playhead a paced session fetches: up to the buffer
// target, then nothing until the buffer has fallen kRefillSec under it, so
// that fetches come in bursts. A burst keeps transfers side by side, which is
// how the link's throughput is measured (one transfer at a time measures one
// connection's share); and a player's radio sleeps between bursts.

#include <algorithm>

// Seconds under the target at which fetching resumes.
constexpr double kRefillSec = 4;
constexpr double kDefaultBufferTargetSec = 30;

class Pacing {
  public:
    // `targetSec` <= 0: no pacing at all.
    explicit Pacing(double targetSec) : m_targetSec(targetSec) {}

    // Whether media starting `aheadSec` after the playhead may be fetched now.
    bool MayFetch(double aheadSec) {
        if (m_targetSec <= 0) {
            return true;
        }
        if (aheadSec >= m_targetSec) {
            m_full = true;
        } else if (aheadSec < m_targetSec - std::min(kRefillSec, m_targetSec / 2)) {
            m_full = false;
        }
        return !m_full;
    }

    bool Paced() const { return m_targetSec > 0; }
    double TargetSec() const { return m_targetSec; }

  private:
    double m_targetSec;
    bool m_full = false;  // the target was reached and the refill point not yet
};

#endif
