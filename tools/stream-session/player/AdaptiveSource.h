#ifndef STREAM_SESSION_ADAPTIVESOURCE_H
#define STREAM_SESSION_ADAPTIVESOURCE_H

// The plan of an adaptive player: per lane (an adaptation set of a period,
// or HLS's variants) a timeline of segment positions, each fetched from the
// representation the lane's Adaptation picks when the position comes up,
// paced to the buffer target. A representation's init segment is fetched
// once, just before its first segment. A transfer that would finish after
// the buffer runs out is abandoned, and its position fetched again lower.
//
// Positions come from the renditions' segment indexes as they come up; a
// job is made when it is offered and freed once the consumer is through with
// it, so the plan holds a few jobs per lane, not one per segment. After
// Close, a lane's first never-started position stands for the rest of it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Adaptation.h"
#include "InitGate.h"
#include "JobSource.h"
#include "Pacing.h"
#include "Playback.h"

// One representation a lane may play: its init as a job ready to copy, and
// its segments as a count and a maker of segment n (by time), each job with
// stream, kind, key, request, number, times, lane and bandwidth set.
struct Rendition {
    std::optional<MediaJob> init;
    uint64_t segments = 0;
    std::function<MediaJob(uint64_t position)> segment;
    uint64_t bandwidth = 0;
};

struct PlanLane {
    std::vector<Rendition> renditions;  // ascending bandwidth; the first gives the timeline
};

class AdaptiveSource : public JobSource {
  public:
    // `name` gives each new job its label and title. `playback` outlives
    // the source.
    AdaptiveSource(std::vector<PlanLane> lanes, Playback& playback, double targetSec,
                   uint64_t maxBandwidth, std::function<void(MediaJob&)> name);

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override;
    uint64_t LowestWaitingKey() const override;
    std::vector<MediaJob*> Overdue(Ticks now) override;
    bool JudgesTransfers() const override { return true; }
    // Frees the job; on the consumer's thread.
    void HandedOn(MediaJob& job) override;
    // Whether the lane has more than one representation to choose from.
    bool Adapted(size_t lane) const { return m_lanes[lane].plan.renditions.size() > 1; }
    // The lane's adaptation, for its counts.
    const Adaptation& LaneAdaptation(size_t lane) const { return m_lanes[lane].adaptation; }

  private:
    struct Lane {
        PlanLane plan;
        Adaptation adaptation;
        Pacing pacing;
        uint64_t next = 0;                    // the next new position
        std::deque<uint64_t> again;           // abandoned positions, to fetch first
        std::optional<size_t> decided;        // the rendition picked for the next position
        mutable uint64_t keyAt = UINT64_MAX;  // the position whose key is cached
        mutable uint64_t key = 0;             // its presentation time, us
        uint64_t Pending() const { return again.empty() ? next : again.front(); }
        bool Over() const { return again.empty() && next >= plan.renditions[0].segments; }
    };
    struct Placement {
        size_t lane, rendition;
        uint64_t position;
    };

    // The rendition's segment at the timeline's position, if it has one.
    std::optional<MediaJob> At(const Lane& lane, size_t rendition, uint64_t position) const;
    // The timeline's start at `position`, us; cached for the pending one.
    uint64_t KeyOf(const Lane& lane, uint64_t position) const;
    // Starts or skips the lane's pending position, or nothing (init pending).
    std::optional<JobOffer> Offer(size_t lane, const PlayerState& state);
    JobOffer Make(MediaJob from, const Placement& placement, JobOffer::Kind kind);
    JobOffer SkipNext();
    // A switch event, when `decision` switched from rendition `before`.
    void NoteSwitch(size_t lane, size_t before, const Decision& decision, uint64_t number);
    // A job handed on without a transfer, with `reason` as its error.
    static void MarkSkipped(MediaJob& job, const std::string& reason);

    std::vector<Lane> m_lanes;
    Playback& m_playback;
    std::function<void(MediaJob&)> m_name;
    InitGate m_inits;  // by stream: a rendition's init, fetched once
    std::unordered_map<const MediaJob*, Placement> m_placed;  // started, not yet back
    std::vector<MediaJob*> m_running;                         // segments in transfer
    Ticks m_nextOverdueCheck = 0;
    std::string m_closed;
};

#endif
