#ifndef STREAM_SESSION_LIVEADAPTIVESOURCE_H
#define STREAM_SESSION_LIVEADAPTIVESOURCE_H

// A live plan as a player plays it: the player model runs while the media
// comes in (the playhead starts at the live start point once every lane has
// its first segment, then moves in real time), a buffer target paces what
// the windows allow, and, adapting, each group of the plan is one
// Adaptation: the same estimate, rules and abandon test as on demand, with
// the buffer levels the live delay allows. The live plan keeps its jobs;
// availability still decides when a segment may be asked for.

#include <cstdint>
#include <string>
#include <vector>

#include "Adaptation.h"
#include "JobSource.h"
#include "LivePlan.h"
#include "PacedSource.h"
#include "Playback.h"

class LiveAdaptiveSource : public JobSource, private LiveChooser {
  public:
    // `adapt`: the plan's groups adapt (else each plays its first stream),
    // never above `maxBandwidth` (> 0), with `rules`. `targetSec` <= 0: no
    // pacing. `plan` and `playback` outlive the source; the plan's chooser
    // is this source while it lives.
    LiveAdaptiveSource(LivePlan& plan, Playback& playback, double targetSec, bool adapt,
                       uint64_t maxBandwidth, const BufferRules& rules);
    ~LiveAdaptiveSource() override;

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override { m_paced.Close(reason); }
    uint64_t LowestWaitingKey() const override { return m_paced.LowestWaitingKey(); }
    std::vector<MediaJob*> Overdue(Ticks now) override;
    bool JudgesTransfers() const override { return m_adapt; }

    // Per player-model lane, its group's adaptation (null where none adapted).
    std::vector<const Adaptation*> LaneAdaptations() const;

  private:
    size_t Choose(size_t group, uint64_t number) override;
    size_t Abandoned(size_t group, size_t index, uint64_t number) override;
    // Whether `job` is a segment of a group with a choice to make.
    bool Adapted(const MediaJob& job) const;
    size_t LaneOfGroup(size_t group) const;
    void NoteSwitch(size_t group, size_t before, const Decision& decision, uint64_t number);

    LivePlan& m_plan;
    Playback& m_playback;
    PacedSource m_paced;
    bool m_adapt;
    std::vector<Adaptation> m_groups;  // by the plan's group
    std::vector<MediaJob*> m_running;  // adapted segments in transfer
    Ticks m_nextOverdueCheck = 0;
};

#endif
