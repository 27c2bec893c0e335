#ifndef STREAM_SESSION_FRAGMENTEDMP4_H
#define STREAM_SESSION_FRAGMENTEDMP4_H

// A small fragmented MP4 file made in memory for the embedded origin: an init
// segment (ftyp + moov), a version 0 `sidx` box, then one moof + mdat pair per
// fragment. The index points at the fragments, so a SegmentBase presentation
// (indexRange) and an HLS playlist with byte ranges can both address it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A run of bytes of the file: [offset, offset + size).
struct FileSpan {
    size_t offset = 0;
    size_t size = 0;
    size_t Last() const { return offset + size - 1; }
};

struct FragmentedMp4 {
    std::string bytes;
    FileSpan init;                    // ftyp + moov
    FileSpan index;                   // the sidx box
    std::vector<FileSpan> fragments;  // moof + mdat, in order
    uint32_t timescale = 0;           // of the sidx and the track
    uint32_t fragmentDuration = 0;    // in timescale units, the same for each
};

// Builds a file of `fragmentCount` fragments of `fragmentDuration` units of
// `timescale` each, the i-th fragment's payload `payloadSize + i * 16` bytes of
// a pattern, so that each fragment has a size of its own.
FragmentedMp4 MakeFragmentedMp4(int fragmentCount, uint32_t timescale, uint32_t fragmentDuration,
                                size_t payloadSize);

#endif
