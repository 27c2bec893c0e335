#ifndef STREAM_SESSION_PLAYBACKSUMMARY_H
#define STREAM_SESSION_PLAYBACKSUMMARY_H

// What the player model and the adaptation made of a session: the report's
// events and playback figures, and their words in the
// transcript (a segment's figures on its line, the summary's playback lines).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Adaptation.h"
#include "MediaJob.h"
#include "Playback.h"
#include "SessionTypes.h"
#include "Transcript.h"

// "1.234 s, 1.31 Mbit/s, estimate 1.20 Mbit/s, buffer 12.345 s, arrived
// 3.456 s" for a segment that arrived (or was abandoned).
std::string SegmentFigures(const MediaJob& job, const Playback& playback);

// The media time of the segments that arrived, per lane and bandwidth: what
// a lane's time-weighted bitrate and shares are made of. Added to as each
// job is handed on, so that no job need be kept for them.
class LaneMedia {
  public:
    // Counts `job` when it is a segment of known duration that arrived.
    void Add(const MediaJob& job);
    // The lane's time-weighted bitrate, bit/s; 0 when nothing arrived.
    double TimeWeightedBitrate(size_t lane) const;
    // Seconds of media by bandwidth; empty for a lane with none.
    std::map<uint64_t, double> SecondsByBandwidth(size_t lane) const;

  private:
    std::vector<std::map<uint64_t, double>> m_lanes;
};

// Fills report.events and report.playback from the playback, once it is
// over, and the media that arrived. `adaptations` has an entry per lane,
// null where the lane did not adapt.
void RecordPlayback(const Playback& playback, const std::vector<const Adaptation*>& adaptations,
                    const LaneMedia& media, SessionReport& report);

// "summary playback: ..." with startup delay, stalls, media played over wall
// time and the rebuffering ratio; "* would have stalled N times" when it
// would have; and per adapted set its switches, abandons, time-weighted
// bitrate and share of media time per representation.
void PrintPlayback(const PlaybackFigures& figures, double elapsedSec, Transcript& transcript);

#endif
