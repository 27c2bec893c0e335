// The playhead moves only when asked (AdvanceTo, or an arrival), and in one
// step: from the last call's wall time it runs until the media in runs out,
// and whatever wall time is left is stall. A stall ends at the first arrival
// that puts media ahead of the playhead, as a player resumes as soon as it
// can decode again.
#include "PlayerModel.h"

#include <algorithm>
#include <limits>

namespace {

// Stands for a live lane's unknown start or end, and for a lane with nothing left to wait for. A
// minimum over lanes ignores it.
constexpr double kPastEverything = std::numeric_limits<double>::infinity();

}  // namespace

PlayerModel::PlayerModel(std::vector<LaneSpan> lanes, double startBufferSec)
    : m_startBufferSec(startBufferSec > 0 ? startBufferSec : 0) {
    bool begun = false;
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].live) {
            lanes[i].beginSec = kPastEverything;
            lanes[i].endSec = kPastEverything;
        } else {
            // The first lane with a known start sets m_beginSec outright: a minimum with the
            // initial 0 would pull a presentation starting at 30 s back to 0.
            m_beginSec = begun ? std::min(m_beginSec, lanes[i].beginSec) : lanes[i].beginSec;
            begun = true;
        }
        m_lanes.push_back(Lane{lanes[i], {}});
        m_endSec = i == 0 ? lanes[i].endSec : std::max(m_endSec, lanes[i].endSec);
    }
    m_playheadSec = m_beginSec;
}

void PlayerModel::Begin(Lane& lane, double startSec) {
    // A live lane's start moves only earlier, and only before playback, so a late segment can't
    // shift the playhead once it runs.
    if (m_started || !lane.span.live || startSec >= lane.span.beginSec) {
        return;
    }
    lane.span.beginSec = startSec;
    bool begun = false;
    // Rebuilt from every lane that has a start, because the old m_beginSec may be just the initial
    // 0. Lanes still at infinity are skipped.
    for (const Lane& other : m_lanes) {
        if (other.span.beginSec < kPastEverything) {
            m_beginSec = begun ? std::min(m_beginSec, other.span.beginSec) : other.span.beginSec;
            begun = true;
        }
    }
    m_playheadSec = m_beginSec;
}

void PlayerModel::Insert(Lane& lane, double beginSec, double endSec) {
    std::vector<Piece>& pieces = lane.pieces;
    // Finds the first piece that ends no more than the join tolerance before beginSec; the loop
    // then swallows each piece the growing range touches. With [0, 4] and [8, 12] held, inserting
    // [4.005, 8] leaves the single piece [0, 12].
    auto at = std::lower_bound(
        pieces.begin(), pieces.end(), beginSec,
        [](const Piece& piece, double time) { return piece.endSec + kMediaJoinSec < time; });
    Piece merged{beginSec, endSec};
    while (at != pieces.end() && at->beginSec <= merged.endSec + kMediaJoinSec) {
        merged.beginSec = std::min(merged.beginSec, at->beginSec);
        merged.endSec = std::max(merged.endSec, at->endSec);
        at = pieces.erase(at);
    }
    pieces.insert(at, merged);
}

double PlayerModel::Reach(const Lane& lane, double fromSec) const {
    // Before its own start a lane needs no media, so the playhead may run up to that start. A live
    // lane that hasn't begun gives infinity here and holds nothing back; TryStart checks for it
    // separately.
    const double from = std::max(fromSec, lane.span.beginSec);
    if (from >= lane.span.endSec - kMediaJoinSec) {
        return kPastEverything;
    }
    for (const Piece& piece : lane.pieces) {
        if (piece.beginSec > from + kMediaJoinSec) {
            break;
        }
        if (piece.endSec > from) {
            return piece.endSec >= lane.span.endSec - kMediaJoinSec ? kPastEverything
                                                                    : piece.endSec;
        }
    }
    return from;
}

double PlayerModel::BufferedUntil(double fromSec) const {
    double until = kPastEverything;
    for (const Lane& lane : m_lanes) {
        until = std::min(until, Reach(lane, fromSec));
    }
    // When every lane is in to its end the minimum is infinite, so the presentation's end caps it.
    return std::min(until, m_endSec);
}

double PlayerModel::BufferSec() const {
    return std::max(0.0, BufferedUntil(m_playheadSec) - m_playheadSec);
}

double PlayerSnapshot::BufferAt(double atSec) const {
    if (!started || stalled || !(atSec > wallSec)) {
        return bufferSec;
    }
    return std::max(0.0, bufferSec - (atSec - wallSec));
}

PlayerSnapshot PlayerModel::Snapshot() const {
    PlayerSnapshot snapshot;
    snapshot.started = m_started;
    snapshot.stalled = m_stalled;
    snapshot.wallSec = m_wallSec;
    snapshot.bufferSec = BufferSec();
    snapshot.presentationSec = PresentationSec();
    return snapshot;
}

bool PlayerModel::Ended() const {
    return m_started && m_playheadSec >= m_endSec - kMediaJoinSec;
}

void PlayerModel::TryStart(double wallSec) {
    if (m_started || m_lanes.empty()) {
        return;
    }
    // Every lane that plays from the start needs its first segment; then
    // the start buffer, or all there is.
    for (const Lane& lane : m_lanes) {
        if (lane.span.live && lane.pieces.empty()) {
            return;  // the first segment of every live stream is wanted
        }
        // Lanes that begin later don't delay the start; one at the start must reach past it.
        if (lane.span.beginSec <= m_beginSec + kMediaJoinSec &&
            Reach(lane, m_beginSec) <= m_beginSec) {
            return;
        }
    }
    // A presentation shorter than the start buffer can still start: with 6 s of media and a 10 s
    // buffer, 6 s is enough.
    const double wanted = std::min(m_startBufferSec, m_endSec - m_beginSec);
    if (BufferSec() + kMediaJoinSec < wanted) {
        return;
    }
    m_started = true;
    m_startWallSec = wallSec;
}

void PlayerModel::AdvanceTo(double wallSec) {
    if (wallSec < m_wallSec) {
        wallSec = m_wallSec;
    }
    double elapsed = wallSec - m_wallSec;
    // Recorded even before the start and after the end, so that time spent waiting is never played
    // later as elapsed time.
    m_wallSec = wallSec;
    if (!m_started || Ended()) {
        return;
    }
    if (m_stalled) {
        m_stalls.back().lengthSec += elapsed;
        return;
    }
    const double until = BufferedUntil(m_playheadSec);
    // With media in to the end there is nothing to stall on, so the playhead stops at m_endSec
    // instead.
    if (m_playheadSec + elapsed < until || until >= m_endSec) {
        m_playheadSec = std::min(m_playheadSec + elapsed, m_endSec);
        return;
    }
    // The stall is dated back to when media ran out. With the playhead at 8, media until 10 and 5
    // s elapsed at wall time 20, 2 s play and a 3 s stall starts at 17.
    elapsed -= until - m_playheadSec;
    m_playheadSec = until;
    m_stalled = true;
    m_stalls.push_back(Stall{wallSec - elapsed, elapsed});
}

void PlayerModel::Arrived(size_t lane, double startSec, double durationSec, double wallSec) {
    // Time up to the arrival is settled with the old media first; otherwise the new segment would
    // hide a stall that came before it.
    AdvanceTo(wallSec);
    if (lane >= m_lanes.size() || !(durationSec > 0)) {
        return;
    }
    Begin(m_lanes[lane], startSec);
    Insert(m_lanes[lane], startSec, startSec + durationSec);
    // The arrival may be for another lane or a later time, so the stall ends only if every lane
    // now has media at the playhead.
    if (m_stalled && BufferSec() > kMediaJoinSec) {
        m_stalled = false;
    }
    TryStart(wallSec);
}

void PlayerModel::Finish(double wallSec) {
    AdvanceTo(wallSec);
    // AdvanceTo has already added the last stretch to an open stall, whose entry stays in
    // m_stalls.
    m_stalled = false;
}

double PlayerModel::StalledSec() const {
    double total = 0;
    for (const Stall& stall : m_stalls) {
        total += stall.lengthSec;
    }
    return total;
}

double PlayerModel::LongestStallSec() const {
    double longest = 0;
    for (const Stall& stall : m_stalls) {
        longest = std::max(longest, stall.lengthSec);
    }
    return longest;
}
