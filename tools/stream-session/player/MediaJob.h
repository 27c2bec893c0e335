#ifndef STREAM_SESSION_MEDIAJOB_H
#define STREAM_SESSION_MEDIAJOB_H

#include <cstddef>
#include <cstdint>

#include "HttpClient.h"
#include "StreamQueue.h"

// One fetch of the media phase: an init segment or a segment of one chosen
// stream, and what became of it.
struct MediaJob {
    Exchange exchange;
    size_t stream = 0;    // the chosen representation it belongs to
    bool isInit = false;  // the stream's segments wait until it succeeded
    uint64_t timeUs = 0;  // presentation time from the presentation's start: the list's key
    // Never started, or cut off by the session's time limit or an
    // interrupt; the error says why.
    bool unfinished = false;
    bool skipped = false;  // left a live window before it could be fetched; not a failure
    int attempts = 0;      // requests made for it, retries included
    // Given up by the adaptation and fetched again as another job: neither
    // a segment of the summary nor a failure.
    bool abandoned = false;
    size_t lane = 0;         // the player model's lane: the adaptation set of a period
    double mediaSec = 0;     // media duration; 0 for an init segment
    uint64_t bandwidth = 0;  // of its representation, bit/s
    // As the player stood when it arrived: -1 for the buffer until then.
    double bufferSec = -1;
    double estimateBps = 0;
    uint64_t linkMark = 0;         // the link's byte count when it started
    size_t startOrder = SIZE_MAX;  // 0, 1, ... in the order the jobs were started
    StreamQ_link_struct queueLink{};
};

#endif
