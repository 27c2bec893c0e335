#ifndef STREAM_SESSION_MEDIAPLAN_H
#define STREAM_SESSION_MEDIAPLAN_H

// The plan of a presentation known in full, made as it is fetched: every
// stream's init job first (in stream order), then the segments of all
// streams by presentation time (streams in turn on a tie), the order a
// fixed JobList of the same jobs would have. A job is made only when it is
// about to be offered and freed once the consumer is through with it, so
// the plan holds a few jobs per stream, not one per segment.
//
// A stream's segments wait until its init jobs (one, or one per distinct
// EXT-X-MAP) succeeded and are skipped after one failed; while they wait,
// later jobs of other streams go ahead, up to kMaxHeldBack held back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InitGate.h"
#include "JobSource.h"

class MediaPlan : public JobSource {
  public:
    // How many jobs held back behind an init that is still out.
    static constexpr size_t kMaxHeldBack = 128;

    struct StreamPlan {
        size_t inits = 0;
        uint64_t segments = 0;
    };
    // Fills job `position` of `stream` (its init number `position` when
    // `isInit`): its stream, key, request and outcome fields. Called ahead
    // of the plan order.
    using Maker = std::function<void(size_t stream, bool isInit, uint64_t position, MediaJob&)>;
    // Called for each job as it comes up in the plan order, to number it.
    using Namer = std::function<void(MediaJob&)>;

    MediaPlan(std::vector<StreamPlan> streams, Maker make, Namer name);
    ~MediaPlan() override;

    // Jobs in all, inits included.
    uint64_t Count() const { return m_count; }

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override;
    uint64_t LowestWaitingKey() const override;
    // Frees the job; on the consumer's thread.
    void HandedOn(MediaJob& job) override;

  private:
    std::unique_ptr<MediaJob> TakeNext();
    std::unique_ptr<MediaJob> Make(size_t stream, bool isInit, uint64_t position);
    JobOffer Offer(std::unique_ptr<MediaJob> job, JobOffer::Kind kind, const std::string& error);
    void TakeRestOfStream(MediaJob& job);

    std::vector<StreamPlan> m_streams;
    Maker m_make;
    Namer m_name;
    uint64_t m_count = 0;
    InitGate m_inits;
    std::deque<std::unique_ptr<MediaJob>> m_initJobs;  // not offered yet, in stream order
    std::vector<std::unique_ptr<MediaJob>> m_heads;    // per stream: its next segment, made
    std::vector<uint64_t> m_next;                      // per stream: the position after its head
    std::deque<std::unique_ptr<MediaJob>> m_heldBack;  // behind a pending init, in plan order
    std::multiset<uint64_t> m_heldKeys;
    std::string m_closed;  // the Close reason; "" while open
};

#endif
