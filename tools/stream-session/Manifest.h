#ifndef STREAM_SESSION_MANIFEST_H
#define STREAM_SESSION_MANIFEST_H

// The subset of a DASH manifest the session needs: the availability start
// and one segment list.

#include <cstdint>
#include <string>
#include <vector>

struct SegmentRef {
    int index = 0;        // 1-based, in manifest order
    std::string url;      // absolute
    long long first = 0;  // byte range; last -1 means "to the end"
    long long last = -1;
    bool ranged = false;
    uint64_t startMs = 0;  // availability start + index * duration
};

struct Manifest {
    double availabilityStartMs = 0;
    std::vector<SegmentRef> segments;
};

// Parses `text` fetched from `manifestUrl`. Returns false with `error` set
// when the text is no manifest of the expected shape.
bool ParseManifest(const std::string& text, const std::string& manifestUrl, Manifest& out,
                   std::string& error);

#endif
