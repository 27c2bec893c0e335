#ifndef STREAM_SESSION_PLAYBACK_H
#define STREAM_SESSION_PLAYBACK_H

// The player's side of a session, shared by whichever plan runs it: the
// model of its buffer, the link's throughput estimate, and the events the
// plan had (switches, abandons; stalls come from the model). It observes the
// HTTP layer for the bytes of every transfer, so that transfers side by side
// are measured together. Used on the thread that drives the HTTP client,
// and read by the session once the pipeline is over; only Snapshot is for
// other threads meanwhile.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Adaptation.h"
#include "HttpObserver.h"
#include "MediaJob.h"
#include "PlayerModel.h"
#include "Throughput.h"
#include "Transcript.h"

struct PlayEvent {
    enum class Kind { Switch, Abandon };
    Kind kind = Kind::Switch;
    double wallSec = 0;
    size_t lane = 0;
    uint64_t fromBandwidth = 0, toBandwidth = 0;  // Abandon: from the abandoned one
    SwitchReason reason = SwitchReason::None;
    double lowBufferSec = kLowBufferSec;  // the level a LowBuffer reason fell under
    uint64_t number = 0;                  // the segment the decision was for
};

// A snapshot under a lock of its own. A moved Playback takes the value and
// gets a lock of its own: it is moved only before any other thread reads it.
class LockedSnapshot {
  public:
    explicit LockedSnapshot(const PlayerSnapshot& value) : m_value(value) {}
    LockedSnapshot(LockedSnapshot&& other) : m_value(other.Get()) {}
    LockedSnapshot& operator=(LockedSnapshot&&) = delete;
    PlayerSnapshot Get() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_value;
    }
    void Set(const PlayerSnapshot& value) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_value = value;
    }

  private:
    mutable std::mutex m_mutex;
    PlayerSnapshot m_value;
};

class Playback : public HttpObserver {
  public:
    using Clock = std::chrono::steady_clock;

    // `laneNames` name the lanes in events ("video", "audio").
    Playback(std::vector<LaneSpan> lanes, std::vector<std::string> laneNames, double startBufferSec,
             Clock::time_point origin, Transcript& transcript);

    void OnBody(const Exchange&, size_t bytes) override { m_link.TakeBytes(bytes); }

    // Seconds from the session's start.
    double WallSec(Clock::time_point at) const;
    double Now() const { return WallSec(Clock::now()); }

    // A started job: notes the link's byte count for its sample.
    void Started(MediaJob& job);
    // A job came back: its media goes into the model, a segment's transfer
    // into the estimate, and the player's state at arrival into the job.
    void Arrived(MediaJob& job);
    // The same for a job that came back while no model ran (a live session
    // is modelled once it is over, in arrival order): its transfer is
    // measured alone.
    void Replay(MediaJob& job);

    // The state a decision is made in, at `wallSec`.
    PlayerState StateAt(double wallSec);
    void Note(const PlayEvent& event);

    // Once the pipeline is over: the model runs to `wallSec`.
    void Finish(double wallSec);

    const PlayerModel& Model() const { return m_model; }
    // The model as of its last move; from any thread.
    PlayerSnapshot Snapshot() const;
    const std::vector<PlayEvent>& Events() const { return m_events; }
    const std::string& LaneName(size_t lane) const { return m_laneNames[lane]; }

  private:
    void Take(MediaJob& job, uint64_t linkBytes);
    void ShowNewStalls();
    void Publish();

    PlayerModel m_model;
    std::vector<std::string> m_laneNames;
    ThroughputEstimate m_estimate;
    LinkCounter m_link;
    Clock::time_point m_origin;
    Transcript& m_transcript;
    std::vector<PlayEvent> m_events;
    size_t m_stallsShown = 0;
    bool m_startShown = false;
    LockedSnapshot m_snapshot;
};

#endif
