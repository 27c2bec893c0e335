#ifndef STREAM_SESSION_SEGMENTPIPELINE_H
#define STREAM_SESSION_SEGMENTPIPELINE_H

// Segment downloads as the player runs them: one scheduler task per segment
// on the scheduler's own thread; each finished segment goes through a queue
// to the consumer (the calling thread), which keeps it in a list ordered by
// segment time.

#include <string>
#include <vector>

#include "HttpClient.h"
#include "Manifest.h"
#include "StreamQueue.h"
#include "Streamlist.h"
#include "Transcript.h"

struct SegmentResult {
    SegmentRef ref;
    size_t bytes = 0;
    bool ok = false;
    std::string error;
};

class SegmentPipeline {
  public:
    SegmentPipeline(HttpClient& client, Transcript& transcript)
        : m_client(client), m_transcript(transcript) {}

    // Downloads every segment, in an order of the scheduler's, and returns
    // the results in segment-time order as the ordered list gives them.
    // False with `error` set when the scheduler cannot run or the session
    // times out; a failed segment is reported in its result.
    bool Run(const std::vector<SegmentRef>& segments, std::vector<SegmentResult>& inTimeOrder,
             std::string& error);

  private:
    HttpClient& m_client;
    Transcript& m_transcript;
};

#endif
