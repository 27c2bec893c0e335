#ifndef STREAM_SESSION_MEDIAJOB_H
#define STREAM_SESSION_MEDIAJOB_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "HttpClient.h"
#include "SegmentIndex.h"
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
    // A never-started segment handed on after the plan closed may stand for
    // the rest of its stream too: `more` further segments, the last of them
    // numbered `lastNumber`, so a cut-off plan of millions makes no job each.
    uint64_t more = 0;
    uint64_t lastNumber = 0;
    int attempts = 0;        // requests made for it, retries included
    size_t lane = 0;         // the player model's lane: the adaptation set of a period
    uint64_t linkMark = 0;   // the link's byte count when it started
    uint64_t windowKey = 0;  // live: the number, or start time, a window knows it by
    // Live: the tick from which the whole segment is surely there, for one
    // an availabilityTimeOffset let be asked for before its end; 0: at once.
    uint64_t completeAt = 0;
    size_t startOrder = SIZE_MAX;  // 0, 1, ... in the order the jobs were started
    uint64_t planOrder = 0;        // 0, 1, ... in the order of the session's plan
    StreamQ_link_struct queueLink{};
    // Set for a segment whose URL and range are made only when it is
    // started or skipped, so a long plan holds no URLs: where it comes from.
    SegmentIndex source;
    uint64_t position = 0;
    bool deferredUrl = false;
    // An HLS AES-128 segment's key and IV (16 bytes each; empty for clear
    // media): its body is kept and checked to decrypt once it is in.
    std::string aesKey, aesIv;
    // Live HLS: the key URI the segment waits for ("" for none), and whether
    // it is checked to decrypt once the key is in.
    std::string keyUri;
    bool keyAes128 = false;
    bool isKey = false;  // the fetch of `keyUri` itself: the live plan keeps it
};

// The bytes a segment's transfer should come to, as judged for abandoning:
// its range, else its bandwidth over its duration.
inline uint64_t ExpectedBytes(const MediaJob& job) {
    constexpr double kBitsPerByte = 8;
    const Exchange& exchange = job.exchange;
    if (exchange.range) {
        return exchange.range->last - exchange.range->first + 1;
    }
    return static_cast<uint64_t>(static_cast<double>(exchange.outcome.bandwidth) *
                                 exchange.outcome.durationSec / kBitsPerByte);
}

// Fills a deferred job's URL and range from its index; nothing otherwise.
inline void FillDeferredUrl(MediaJob& job) {
    if (!job.deferredUrl) {
        return;
    }
    job.deferredUrl = false;
    MediaRef ref = job.source.At(job.position).media;
    job.exchange.url = std::move(ref.url);
    job.exchange.range = ref.range;
    job.source = SegmentIndex();
}

#endif
