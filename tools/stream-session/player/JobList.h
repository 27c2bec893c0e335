#ifndef STREAM_SESSION_JOBLIST_H
#define STREAM_SESSION_JOBLIST_H

// The plan of a presentation known in full: a fixed list of jobs, offered in
// the order given. A stream's segments wait until its init job succeeded and
// are skipped after it failed. The list must not move while a pipeline runs.

#include <set>
#include <string>
#include <vector>

#include "InitGate.h"
#include "JobSource.h"

class JobList : public JobSource {
  public:
    explicit JobList(std::vector<MediaJob>& jobs);

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override;
    uint64_t LowestWaitingKey() const override;

  private:
    // The job at `i` handed out as skipped with `reason`.
    JobOffer SkipAt(size_t i, const std::string& reason);

    std::vector<MediaJob>& m_jobs;
    std::vector<bool> m_waiting;  // not offered yet
    InitGate m_inits;
    size_t m_first = 0;                     // no job before it waits
    std::multiset<uint64_t> m_waitingKeys;  // of the jobs not offered yet
    std::string m_closed;                   // the Close reason; "" while open
};

#endif
