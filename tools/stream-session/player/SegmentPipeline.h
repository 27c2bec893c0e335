#ifndef STREAM_SESSION_SEGMENTPIPELINE_H
#define STREAM_SESSION_SEGMENTPIPELINE_H

// Media downloads as a player runs them: one cooperative scheduler task, on
// the scheduler's own thread, keeps up to N transfers going through the HTTP
// client, starting whatever its job source says is due. It waits in libcurl
// within its call while nothing else is due (a second at most alone, a short
// while beside other tasks), as a player's network thread does. Each finished (or skipped) job goes
// through a locked queue to the calling thread, which keeps it in the locked ordered list by
// presentation time and hands it on in that order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "JobSource.h"
#include "MediaJob.h"
#include "Scheduler.h"
#include "StreamSourceClock.h"

class SegmentPipeline {
  public:
    // `ticks` times the waits of job sources; it outlives the pipeline.
    SegmentPipeline(HttpClient& client, int parallel, StreamSourceClock& ticks)
        : m_client(client), m_parallel(parallel < 1 ? 1 : parallel), m_ticks(ticks) {}

    // Asked on every pass of the transfer task: a reason ("" to go on) to
    // end the session now, aborting the transfers that run.
    using StopCheck = std::function<std::string()>;
    // Called once before the loop starts, to add tasks that run beside the
    // transfer task on the same thread (refresh timers and the like); false
    // when one could not be added.
    using ExtraTasks = std::function<bool(Scheduler&)>;

    // Runs until `source` says Done and every job it handed out is back,
    // and calls `inTimeOrder` on the calling thread for each job in
    // presentation-time order, as soon as no earlier job can still come.
    // Past the session's deadline, or once `stop` gives a reason, the source
    // is closed and the running transfers end unfinished. False with `error`
    // set when the scheduler or the queue cannot run.
    bool Run(JobSource& source, const std::function<void(MediaJob&)>& inTimeOrder,
             std::string& error, const StopCheck& stop = {}, const ExtraTasks& extra = {});

    // A fixed list through a JobList.
    bool Run(std::vector<MediaJob>& jobs, const std::function<void(MediaJob&)>& inTimeOrder,
             std::string& error);

  private:
    HttpClient& m_client;
    int m_parallel;
    StreamSourceClock& m_ticks;
};

#endif
