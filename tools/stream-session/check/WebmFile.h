#ifndef STREAM_SESSION_WEBMFILE_H
#define STREAM_SESSION_WEBMFILE_H

// A small WebM file made in memory for the embedded origin and the index
// tests: the EBML header, a Segment with Info and Tracks, one Cluster per
// segment and a Cues element pointing at them, after the clusters as a muxer
// writes it in one pass, or before them as one that seeks back does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FragmentedMp4.h"

struct WebmFile {
    std::string bytes;
    FileSpan init;                   // EBML header up to the end of Tracks
    FileSpan index;                  // the Cues element
    std::vector<FileSpan> clusters;  // in order
    uint64_t segmentDataStart = 0;   // file offset of the Segment's data
};

struct WebmShape {
    int clusters = 3;
    uint32_t clusterMs = 2000;        // each cluster's duration, in ms
    size_t payload = 300;             // bytes in the first cluster, 16 more in each next
    bool cuesFirst = false;           // Cues before the clusters
    bool unknownSegmentSize = false;  // the Segment's size left "unknown", as live muxers do
    uint64_t timecodeScale = 1000000;
};

WebmFile MakeWebm(const WebmShape& shape);

#endif
