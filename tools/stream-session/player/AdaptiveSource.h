#ifndef STREAM_SESSION_ADAPTIVESOURCE_H
#define STREAM_SESSION_ADAPTIVESOURCE_H

// The plan of an adaptive player: per lane (an adaptation set of a period,
// or HLS's variants) a timeline of segment positions, each fetched from the
// representation the lane's Adaptation picks when the position comes up,
// paced to the buffer target. A representation's init segment is fetched
// once, just before its first segment. A transfer that would finish after
// the buffer runs out is abandoned, and its position fetched again lower.
//
// Jobs are made as they are due and live in a deque, in place until the
// session is over.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Adaptation.h"
#include "JobSource.h"
#include "Pacing.h"
#include "Playback.h"

// One representation a lane may play: its init and segments as jobs ready to
// copy (stream, kind, URL, range, number, times, lane, bandwidth set).
struct Rendition {
    std::optional<MediaJob> init;
    std::vector<MediaJob> segments;  // by time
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

    // Every job made, in the order made; read once the pipeline is over.
    const std::deque<MediaJob>& Jobs() const { return m_jobs; }
    // Whether the lane has more than one representation to choose from.
    bool Adapted(size_t lane) const { return m_lanes[lane].plan.renditions.size() > 1; }
    // The lane's adaptation, for its counts.
    const Adaptation& LaneAdaptation(size_t lane) const { return m_lanes[lane].adaptation; }

  private:
    enum class InitState { None, Pending, Ok, Failed };
    struct Lane {
        PlanLane plan;
        Adaptation adaptation;
        Pacing pacing;
        size_t next = 0;                // the next new position
        std::deque<size_t> again;       // abandoned positions, to fetch first
        std::optional<size_t> decided;  // the rendition picked for the next position
        std::vector<InitState> inits;   // per rendition
        size_t Pending() const { return again.empty() ? next : again.front(); }
        bool Over() const { return again.empty() && next >= plan.renditions[0].segments.size(); }
    };
    struct Placement {
        size_t lane, rendition, position;
    };

    const MediaJob* At(const Lane& lane, size_t rendition, size_t position) const;
    uint64_t KeyOf(const Lane& lane, size_t position) const;
    // Starts or skips the lane's pending position, or nothing (init pending).
    std::optional<JobOffer> Offer(size_t lane, const PlayerState& state);
    JobOffer Make(const MediaJob& from, const Placement& placement, JobOffer::Kind kind);
    JobOffer SkipNext();
    // A switch event, when `decision` switched from rendition `before`.
    void NoteSwitch(size_t lane, size_t before, const Decision& decision, uint64_t number);
    // A job handed on without a transfer, with `reason` as its error.
    static void MarkSkipped(MediaJob& job, const std::string& reason);

    std::vector<Lane> m_lanes;
    Playback& m_playback;
    std::function<void(MediaJob&)> m_name;
    std::deque<MediaJob> m_jobs;
    std::unordered_map<const MediaJob*, Placement> m_placed;
    std::vector<MediaJob*> m_running;  // segments in transfer
    Ticks m_nextOverdueCheck = 0;
    std::string m_closed;
};

#endif
