/*
 * Turns finished transfers into player state: each one may feed the throughput estimate and the
 * buffer model, then the results are written back into the job and to the transcript. Started must
 * precede Arrived for a job, because the link bytes are counted from the mark it leaves. Every
 * move of the model is followed by showing finished stalls and publishing a fresh snapshot, which
 * is what other threads read.
 */
#include "Playback.h"

#include <cstdio>

#include "Figures.h"

namespace {

constexpr double kUsPerSec = 1e6;

std::string Seconds(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

}  // namespace

// m_snapshot is initialised from m_model, so m_model has to stay declared before it.
Playback::Playback(std::vector<LaneSpan> lanes, std::vector<std::string> laneNames,
                   double startBufferSec, Clock::time_point origin, Transcript& transcript)
    : m_model(std::move(lanes), startBufferSec),
      m_laneNames(std::move(laneNames)),
      m_origin(origin),
      m_transcript(transcript),
      m_snapshot(m_model.Snapshot()) {}

double Playback::WallSec(Clock::time_point at) const {
    return std::chrono::duration<double>(at - m_origin).count();
}

void Playback::Started(MediaJob& job) {
    job.linkMark = m_link.Mark();
}

PlayerState Playback::StateAt(double wallSec) {
    m_model.AdvanceTo(wallSec);
    ShowNewStalls();
    Publish();
    return PlayerState{m_estimate.BitsPerSec(), m_model.BufferSec(), m_model.Started()};
}

void Playback::Arrived(MediaJob& job) {
    // Counts what the whole link carried since the job started: two 1 MB transfers running side by
    // side give each a sample of about 2 MB, not 1 MB.
    Take(job, m_link.Since(job.linkMark));
}

void Playback::Replay(MediaJob& job) {
    Take(job, job.exchange.outcome.received);
}

void Playback::Take(MediaJob& job, uint64_t linkBytes) {
    const double wall = WallSec(job.exchange.finished);
    FetchOutcome& outcome = job.exchange.outcome;
    const double seconds =
        std::chrono::duration<double>(job.exchange.finished - job.exchange.started).count();
    // A transfer given up for its slowness tells of the link whatever its
    // size; one that failed otherwise tells nothing.
    if (!job.isInit && job.startOrder != SIZE_MAX && (outcome.ok || outcome.abandoned)) {
        m_estimate.Sample(linkBytes, seconds, outcome.abandoned);
    }
    // Inits, failures and segments without a duration add no media, but the model's clock still
    // moves to their arrival.
    if (outcome.ok && !job.isInit && outcome.durationSec > 0) {
        m_model.Arrived(job.lane, static_cast<double>(job.timeUs) / kUsPerSec, outcome.durationSec,
                        wall);
    } else {
        m_model.AdvanceTo(wall);
    }
    // Recorded after the model and estimate took this job in, so the figures include its own
    // effect.
    outcome.arrivalSec = wall;
    outcome.bufferSec = m_model.BufferSec();
    outcome.estimateBps = m_estimate.BitsPerSec();
    if (!m_startShown && m_model.Started()) {
        m_startShown = true;
        m_transcript.Line("* playback starts at " + Seconds(m_model.StartupDelaySec()) +
                          " (startup delay)");
    }
    ShowNewStalls();
    Publish();
}

void Playback::Note(const PlayEvent& event) {
    m_events.push_back(event);
    // The lane is not range-checked, so it must index m_laneNames.
    const std::string lane = m_laneNames[event.lane];
    if (event.kind == PlayEvent::Kind::Abandon) {
        m_transcript.Line("* abandon " + lane + " #" + std::to_string(event.number) + " at " +
                          RateText(static_cast<double>(event.fromBandwidth)) + " at " +
                          Seconds(event.wallSec) + ": it would finish after the buffer ran out");
        return;
    }
    m_transcript.Line(
        "* switch " + lane + " " + RateText(static_cast<double>(event.fromBandwidth)) + " -> " +
        RateText(static_cast<double>(event.toBandwidth)) + " at #" + std::to_string(event.number) +
        ", " + Seconds(event.wallSec) + ": " + SwitchReasonText(event.reason, event.lowBufferSec));
}

void Playback::Finish(double wallSec) {
    m_model.Finish(wallSec);
    ShowNewStalls();
    Publish();
}

PlayerSnapshot Playback::Snapshot() const {
    return m_snapshot.Get();
}

void Playback::Publish() {
    m_snapshot.Set(m_model.Snapshot());
}

// A stall is shown once it is over, with its length.
void Playback::ShowNewStalls() {
    const std::vector<Stall>& stalls = m_model.Stalls();
    // While the model is stalled the last entry is still running: with three stalls and one of
    // them open, only two are shown, and the third waits for a later call.
    const size_t over = m_model.Stalled() ? stalls.size() - 1 : stalls.size();
    for (; m_stallsShown < over; ++m_stallsShown) {
        const Stall& stall = stalls[m_stallsShown];
        m_transcript.Line("* stall at " + Seconds(stall.wallStartSec) + " for " +
                          ElapsedText(stall.lengthSec));
    }
}
