#ifndef STREAM_SESSION_PLAYBACKSUMMARY_H
#define STREAM_SESSION_PLAYBACKSUMMARY_H

// What the player model and the adaptation made of a session, in the
// transcript's words: a segment's figures on its line, and the summary's
// playback lines.

#include <string>
#include <vector>

#include "Adaptation.h"
#include "MediaJob.h"
#include "Playback.h"
#include "Transcript.h"

// "1.234 s, 1.31 Mbit/s, estimate 1.20 Mbit/s, buffer 12.345 s" for a
// segment that arrived (or was abandoned).
std::string SegmentFigures(const MediaJob& job);

// The time-weighted bitrate of a lane's segments that arrived, bit/s; 0 when
// none did.
double TimeWeightedBitrate(const std::vector<MediaJob>& jobs, size_t lane);

// "summary playback: ..." with startup delay, stalls, media played over wall
// time and the rebuffering ratio; "* would have stalled N times" when it
// would have; and per adapted lane (a non-null entry of `adaptations`, by
// lane) its switches, abandons, time-weighted bitrate and share of media
// time per representation.
void SummarizePlayback(const Playback& playback, const std::vector<const Adaptation*>& adaptations,
                       const std::vector<MediaJob>& jobs, double elapsedSec,
                       Transcript& transcript);

#endif
