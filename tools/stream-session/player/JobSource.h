#ifndef STREAM_SESSION_JOBSOURCE_H
#define STREAM_SESSION_JOBSOURCE_H

// The seam between what to fetch and fetching it. The pipeline owns the
// transfer slots; a job source owns the plan: which job is due next, what
// becomes of a job that came back (handed on, retried later), and when there
// is nothing to do before a later time. A fixed list, a live window that a
// refresh extends, or an adaptive choice are all sources behind this one
// interface.
//
// Every call comes on the pipeline's scheduler thread, one at a time, so a
// source needs no lock for its own state; AskAgain may come from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MediaJob.h"

// Milliseconds of the session's tick clock (the library's StreamSourceClock).
using Ticks = uint64_t;

struct JobOffer {
    enum class Kind {
        Start,  // start `job` now
        Skip,   // hand `job` on without a transfer; its outcome says why
        Wait,   // nothing is due before `askAt`
        Done,   // no job will come any more, unless one in transfer is kept (Finished)
    };
    Kind kind = Kind::Done;
    MediaJob* job = nullptr;  // Start, Skip: the source's, in place until handed back
    Ticks askAt = 0;          // Wait
};

class JobSource {
  public:
    virtual ~JobSource() = default;

    // Asked whenever a transfer slot is free and the last Wait has run out
    // (or AskAgain was called). `now` is the tick clock's reading.
    virtual JobOffer Next(Ticks now) = 0;

    // A started job came back, ok or not. True to hand it on to the
    // consumer; false when the source keeps it (to offer it again later).
    virtual bool Finished(MediaJob& job, Ticks now) = 0;

    // From now on no job is to be started: every later Next offers the
    // remaining jobs as Skip, with `reason` as their error, then Done.
    virtual void Close(const std::string& reason) = 0;

    // The smallest presentation-time key a job not yet handed on may still
    // have among those not started (UINT64_MAX when none): the consumer holds
    // back jobs from that key on, so that they come out in time order.
    virtual uint64_t LowestWaitingKey() const = 0;

    // The consumer is through with `job`, which was handed on: a source that
    // made it may free it now. The one call that comes on the consumer's
    // thread; the pipeline no longer touches the job.
    virtual void HandedOn(MediaJob& /*job*/) {}

    // Jobs in transfer to give up now (the pipeline aborts them, and they
    // come back through Finished marked aborted); asked on every pass.
    virtual std::vector<MediaJob*> Overdue(Ticks /*now*/) { return {}; }
    // Whether Overdue may ever give a job: the pipeline then asks it at
    // least every 100 ms while transfers run, data or not.
    virtual bool JudgesTransfers() const { return false; }

    // Cuts a pending Wait short: the plan changed (a refresh added jobs).
    // From another thread it also wakes the pipeline from its wait.
    void AskAgain() {
        m_askAgain.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> hold(m_wakeMutex);
        if (m_wake) {
            m_wake();
        }
    }
    // For the pipeline: whether AskAgain was called since the last take,
    // on this source or the one it wraps.
    bool TakeAskAgain() {
        const bool inner = m_inner != nullptr && m_inner->TakeAskAgain();
        return m_askAgain.exchange(false, std::memory_order_acq_rel) || inner;
    }
    // For the pipeline: what AskAgain calls to wake it while it runs; an
    // empty function when it stops.
    void SetWake(const std::function<void()>& wake) {
        if (m_inner != nullptr) {
            m_inner->SetWake(wake);
        }
        std::lock_guard<std::mutex> hold(m_wakeMutex);
        m_wake = wake;
    }

  protected:
    // A source that wraps `inner` passes on what asks the inner one again
    // (a live plan's refresh). Called once, by the wrapper's constructor.
    void Wrap(JobSource& inner) { m_inner = &inner; }

  private:
    JobSource* m_inner = nullptr;
    std::atomic<bool> m_askAgain{false};
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
};

#endif
