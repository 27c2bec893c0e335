#ifndef STREAM_SESSION_PLAYBACKSUMMARY_H
#define STREAM_SESSION_PLAYBACKSUMMARY_H

// What the player model and the adaptation made of a session: the report's
// events and playback figures, and their words in the
// transcript (a segment's figures on its line, the summary's playback lines).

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

// The time-weighted bitrate of a lane's segments that arrived, bit/s; 0 when
// none did.
double TimeWeightedBitrate(const std::vector<MediaJob>& jobs, size_t lane);

// Fills report.events and report.playback from the jobs (every one the
// session made) and the playback, once it is over.
// `adaptations` has an entry per lane, null where the lane did not adapt.
void RecordPlayback(const Playback& playback, const std::vector<const Adaptation*>& adaptations,
                    const std::vector<MediaJob>& jobs, SessionReport& report);

// "summary playback: ..." with startup delay, stalls, media played over wall
// time and the rebuffering ratio; "* would have stalled N times" when it
// would have; and per adapted set its switches, abandons, time-weighted
// bitrate and share of media time per representation.
void PrintPlayback(const PlaybackFigures& figures, double elapsedSec, Transcript& transcript);

#endif
