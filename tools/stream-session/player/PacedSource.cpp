/*
 * Puts a playback-paced gate between an inner job source and its consumer. A job offered for
 * starting is skipped if the source has closed, parked in m_held if its media lies too far ahead,
 * or else marked as started in the player model.
 */
#include "PacedSource.h"

#include <algorithm>

namespace {

constexpr double kUsPerSec = 1e6;

}  // namespace

JobOffer PacedSource::Next(Ticks now) {
    JobOffer offer;
    // The parked job goes first and passes the checks below again, since the inner source has
    // already given it up.
    if (m_held != nullptr) {
        offer.kind = JobOffer::Kind::Start;
        offer.job = m_held;
        m_held = nullptr;
    } else {
        offer = m_inner.Next(now);
    }
    if (offer.kind != JobOffer::Kind::Start) {
        return offer;
    }
    MediaJob& job = *offer.job;
    if (!m_closed.empty()) {
        job.unfinished = true;
        FillDeferredUrl(job);
        job.exchange.outcome.url = job.exchange.url;
        job.exchange.outcome.range = job.exchange.range;
        job.exchange.outcome.error = m_closed;
        offer.kind = JobOffer::Kind::Skip;
        return offer;
    }
    if (m_pacing.Paced() && !job.isInit) {
        // Moves the playhead to the present first; otherwise the lead would be measured from a
        // stale position.
        m_playback.StateAt(m_playback.Now());
        const double ahead =
            m_playback.Model().AheadSec(static_cast<double>(job.timeUs) / kUsPerSec);
        if (!m_pacing.MayFetch(ahead)) {
            m_held = &job;
            JobOffer wait;
            wait.kind = JobOffer::Kind::Wait;
            wait.askAt = now + kPaceRecheckTicks;
            return wait;
        }
    }
    m_playback.Started(job);
    return offer;
}

bool PacedSource::Finished(MediaJob& job, Ticks now) {
    m_playback.Arrived(job);
    return m_inner.Finished(job, now);
}

void PacedSource::Close(const std::string& reason) {
    m_closed = reason;
    m_inner.Close(reason);
}

uint64_t PacedSource::LowestWaitingKey() const {
    // The inner source no longer holds the parked job, so its key is merged here.
    const uint64_t inner = m_inner.LowestWaitingKey();
    return m_held != nullptr ? std::min(inner, m_held->timeUs) : inner;
}
