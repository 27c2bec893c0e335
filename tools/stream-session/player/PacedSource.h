#ifndef STREAM_SESSION_PACEDSOURCE_H
#define STREAM_SESSION_PACEDSOURCE_H

// A plan of fixed choices (a JobList, a live window) as the player sees it:
// every job that comes back goes into the player model, and with a buffer
// target a segment is started only while its media begins less than the
// target ahead of the playhead. Init segments are never held back.

#include "JobSource.h"
#include "Pacing.h"
#include "Playback.h"

// How often a held-back segment is looked at again, in ticks (ms).
constexpr Ticks kPaceRecheckTicks = 50;

class PacedSource : public JobSource {
  public:
    // `targetSec` <= 0: no pacing, the model fed only. Both references
    // outlive the source.
    PacedSource(JobSource& inner, Playback& playback, double targetSec)
        : m_inner(inner), m_playback(playback), m_pacing(targetSec) {
        Wrap(inner);
    }

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override;
    uint64_t LowestWaitingKey() const override;
    void HandedOn(MediaJob& job) override { m_inner.HandedOn(job); }

  private:
    JobSource& m_inner;
    Playback& m_playback;
    Pacing m_pacing;
    MediaJob* m_held = nullptr;  // offered by the inner source, not yet started
    std::string m_closed;
};

#endif
