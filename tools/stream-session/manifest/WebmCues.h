#ifndef STREAM_SESSION_WEBMCUES_H
#define STREAM_SESSION_WEBMCUES_H

// The segment index of a WebM SegmentBase representation: the Cues element
// that SegmentBase@indexRange points at, read as ReadSidx reads a sidx.

#include <cstdint>
#include <string>

#include "Presentation.h"

// True when `indexBytes` begin with the Cues element's EBML ID.
bool LooksLikeWebmCues(const std::string& indexBytes);

// Names what an index that is neither a sidx nor Cues starts with, for an
// error: "an MP4 'moof' box at byte 900", "EBML ID 0x1F43B675 at byte 900".
// `offset` is the file offset of bytes[0].
std::string DescribeIndexStart(const std::string& bytes, uint64_t offset);

// Fills `rep.segments` with one byte range of the media file per cluster
// that the Cues in `indexBytes` (the bytes of `indexRange`) point at.
// `headerBytes`, fetched from file offset `headerOffset` (the Initialization
// range, normally 0), must hold the EBML header, the Segment's start and its
// Info: cluster positions count from the Segment's data and cue times in
// Info's TimecodeScale. Sets `rep.timescale` (1000 for the usual scale of
// 1 ms) and rescales `rep.presentationTimeOffset` to it, then removes it from
// the times. The last cluster ends at the Cues when they follow the clusters,
// else at the Segment's end; its duration reaches Info's Duration when given.
// Malformed, naming the element, when anything is cut short, out of order or
// points past the Segment.
ManifestResult ReadWebmCues(const std::string& headerBytes, uint64_t headerOffset,
                            const std::string& indexBytes, const ByteRange& indexRange,
                            Representation& rep);

#endif
