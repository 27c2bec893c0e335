#ifndef STREAM_SESSION_PLAYERMODEL_H
#define STREAM_SESSION_PLAYERMODEL_H

// A player's buffer, modelled from what arrived and when: a virtual playhead
// that starts once every lane (one per chosen adaptation set of each period)
// has its first media in, then moves at real time while there is media
// ahead of it, and waits (a stall) when there is none. It answers "would
// this have played?" for any session, adaptive or not.
//
// Pure: it never reads a clock. Every call carries the wall time in seconds
// from the session's start, never decreasing from call to call.

#include <cstddef>
#include <vector>

// Media closer than this counts as contiguous: times converted from
// different timescales (or representations) rarely meet exactly.
constexpr double kMediaJoinSec = 0.010;

// The presentation time a lane covers: from its first segment's start to its
// last segment's end. A live lane knows neither: it begins where its first
// media arrives (the live start point) and has no end.
struct LaneSpan {
    double beginSec = 0;
    double endSec = 0;
    bool live = false;  // beginSec and endSec unused
};

// The model's figures as of its last call, for a reader on another thread.
struct PlayerSnapshot {
    bool started = false, stalled = false;
    double wallSec = 0;    // of the last call
    double bufferSec = 0;  // then
    double presentationSec = 0;
    // The buffer at `atSec`, had the playhead moved on since the last call:
    // it drains while playing, and holds before the start and in a stall.
    double BufferAt(double atSec) const;
};

struct Stall {
    double wallStartSec = 0;
    double lengthSec = 0;  // so far, while it lasts
};

class PlayerModel {
  public:
    // `startBufferSec` (a DASH minBufferTime, or 0) is media every lane must
    // hold ahead before the playhead starts, beyond its first segment.
    PlayerModel(std::vector<LaneSpan> lanes, double startBufferSec);

    // Media [startSec, startSec + durationSec) of `lane` is in at `wallSec`.
    void Arrived(size_t lane, double startSec, double durationSec, double wallSec);

    // Moves the playhead to `wallSec`, opening a stall where media runs out.
    void AdvanceTo(double wallSec);

    // The session ended at `wallSec`: an open stall ends there.
    void Finish(double wallSec);

    bool Started() const { return m_started; }
    bool Stalled() const { return m_stalled; }
    bool Ended() const;
    // Wall time the playhead started at; -1 while it has not.
    double StartupDelaySec() const { return m_started ? m_startWallSec : -1; }
    // Presentation time of the playhead.
    double PlayheadSec() const { return m_playheadSec; }
    // Contiguous media ahead of the playhead in every lane it needs; before
    // the start, ahead of the presentation's start.
    double BufferSec() const;
    // The presentation time every lane spans, from the earliest start to the
    // latest end.
    double PresentationSec() const { return m_endSec - m_beginSec; }
    PlayerSnapshot Snapshot() const;
    // How far ahead of the playhead media is wanted by a fetch starting at
    // `startSec`: its distance, negative when it is behind.
    double AheadSec(double startSec) const { return startSec - m_playheadSec; }
    double MediaPlayedSec() const { return m_playheadSec - m_beginSec; }
    const std::vector<Stall>& Stalls() const { return m_stalls; }
    double StalledSec() const;
    double LongestStallSec() const;

  private:
    struct Piece {
        double beginSec, endSec;
    };
    struct Lane {
        LaneSpan span;
        std::vector<Piece> pieces;  // merged, sorted, none touching
    };
    static void Insert(Lane& lane, double beginSec, double endSec);
    // Before the start: a live lane begins at its earliest media in, and the
    // presentation (and the playhead) at the earliest lane.
    void Begin(Lane& lane, double startSec);
    // The first presentation time at or after `fromSec` not yet in `lane`,
    // or a time past every lane when the lane is in to its end.
    double Reach(const Lane& lane, double fromSec) const;
    double BufferedUntil(double fromSec) const;
    void TryStart(double wallSec);

    std::vector<Lane> m_lanes;
    double m_beginSec = 0;  // of the presentation: the earliest lane's start
    double m_endSec = 0;    // the latest lane's end
    double m_startBufferSec;
    bool m_started = false;
    bool m_stalled = false;
    double m_startWallSec = 0;
    double m_wallSec = 0;  // of the last call
    double m_playheadSec = 0;
    std::vector<Stall> m_stalls;
};

#endif
