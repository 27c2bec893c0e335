#ifndef STREAM_SESSION_SEGMENTPIPELINE_H
#define STREAM_SESSION_SEGMENTPIPELINE_H

// Media downloads as a player runs them: one cooperative scheduler task, on
// the scheduler's own thread, keeps up to N transfers going through the HTTP
// client without blocking the loop. Each finished (or skipped) job goes
// through a locked queue to the calling thread, which keeps it in the locked
// ordered list by presentation time and hands it on in that order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "StreamQueue.h"
#include "Streamlist.h"
#include "Transcript.h"

struct MediaJob {
    Exchange exchange;
    size_t stream = 0;    // the chosen representation it belongs to
    bool isInit = false;  // the stream's segments wait until it succeeded
    uint64_t timeUs = 0;  // presentation time from the presentation's start: the list's key
    // Never started, or cut off by the session's time limit; the error says why.
    bool unfinished = false;
    size_t startOrder = SIZE_MAX;  // 0, 1, ... in the order the jobs were started
    // An HLS AES-128 segment's key and IV (16 bytes each; empty for clear
    // media): its body is kept and checked to decrypt once it is in.
    std::string aesKey, aesIv;
    StreamQ_link_struct queueLink{};
};

class SegmentPipeline {
  public:
    SegmentPipeline(HttpClient& client, Transcript& transcript, int parallel)
        : m_client(client), m_transcript(transcript), m_parallel(parallel < 1 ? 1 : parallel) {}

    // Fetches every job, starting them in the order given (a stream's
    // segments only once its init job succeeded; after a failed init, or past
    // the session's deadline, jobs are skipped), and calls `inTimeOrder` on
    // the calling thread for each job in presentation-time order, as soon as
    // every earlier job is in. `jobs` must not move while this runs. False
    // with `error` set when the scheduler or the queue cannot run.
    bool Run(std::vector<MediaJob>& jobs, const std::function<void(MediaJob&)>& inTimeOrder,
             std::string& error);

  private:
    HttpClient& m_client;
    Transcript& m_transcript;
    int m_parallel;
};

#endif
