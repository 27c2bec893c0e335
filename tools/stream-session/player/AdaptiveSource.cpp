// Lanes take turns by presentation time: the lane whose pending position
// starts earliest goes first, so that audio and video stay level as a
// player's buffers do. A lane's decision is made once per position, when the
// position is first considered, and kept while it waits for an init segment,
// so that each switch is counted once.
#include "AdaptiveSource.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr double kUsPerSec = 1e6;
constexpr double kBitsPerByte = 8;
// How often running transfers are judged for abandoning, in ticks (ms).
constexpr Ticks kOverdueEveryTicks = 100;
// Pacing's recheck while every lane is ahead of the target.
constexpr Ticks kRecheckTicks = 50;
// A representation's segment is the one starting within this of a position.
constexpr uint64_t kAlignUs = 10000;

}  // namespace

AdaptiveSource::AdaptiveSource(std::vector<PlanLane> lanes, Playback& playback, double targetSec,
                               uint64_t maxBandwidth, std::function<void(MediaJob&)> name)
    : m_playback(playback), m_name(std::move(name)) {
    for (PlanLane& plan : lanes) {
        std::vector<uint64_t> bandwidths;
        for (const Rendition& rendition : plan.renditions) {
            bandwidths.push_back(rendition.bandwidth);
        }
        const size_t count = plan.renditions.size();
        m_lanes.push_back(Lane{std::move(plan),
                               Adaptation(std::move(bandwidths), maxBandwidth),
                               Pacing(targetSec),
                               0,
                               {},
                               {},
                               std::vector<InitState>(count, InitState::None)});
    }
}

// The rendition's segment at the timeline's position: the same index when
// the timelines agree, else the one that starts there.
const MediaJob* AdaptiveSource::At(const Lane& lane, size_t rendition, size_t position) const {
    const std::vector<MediaJob>& timeline = lane.plan.renditions[0].segments;
    const std::vector<MediaJob>& segments = lane.plan.renditions[rendition].segments;
    const uint64_t key = timeline[position].timeUs;
    if (position < segments.size() && segments[position].timeUs == key) {
        return &segments[position];
    }
    auto at =
        std::lower_bound(segments.begin(), segments.end(), key > kAlignUs ? key - kAlignUs : 0,
                         [](const MediaJob& job, uint64_t time) { return job.timeUs < time; });
    return at != segments.end() && at->timeUs <= key + kAlignUs ? &*at : nullptr;
}

uint64_t AdaptiveSource::KeyOf(const Lane& lane, size_t position) const {
    return lane.plan.renditions[0].segments[position].timeUs;
}

void AdaptiveSource::NoteSwitch(size_t index, size_t before, const Decision& decision,
                                uint64_t number) {
    if (!decision.Switched()) {
        return;
    }
    const Lane& lane = m_lanes[index];
    PlayEvent event;
    event.wallSec = m_playback.Now();
    event.lane = index;
    event.fromBandwidth = lane.plan.renditions[before].bandwidth;
    event.toBandwidth = lane.plan.renditions[decision.index].bandwidth;
    event.reason = decision.reason;
    event.number = number;
    m_playback.Note(event);
}

void AdaptiveSource::MarkSkipped(MediaJob& job, const std::string& reason) {
    job.unfinished = true;
    FillDeferredUrl(job);
    job.exchange.outcome.url = job.exchange.url;
    job.exchange.outcome.range = job.exchange.range;
    job.exchange.outcome.error = reason;
}

JobOffer AdaptiveSource::Make(const MediaJob& from, const Placement& placement,
                              JobOffer::Kind kind) {
    m_jobs.push_back(from);
    MediaJob& job = m_jobs.back();
    m_name(job);
    m_placed[&job] = placement;
    JobOffer offer;
    offer.kind = kind;
    offer.job = &job;
    if (kind == JobOffer::Kind::Start) {
        m_playback.Started(job);
        if (!job.isInit) {
            m_running.push_back(&job);
        }
    }
    return offer;
}

std::optional<JobOffer> AdaptiveSource::Offer(size_t index, const PlayerState& state) {
    Lane& lane = m_lanes[index];
    if (!lane.decided) {
        const size_t before = lane.adaptation.Current();
        const Decision decision = lane.plan.renditions.size() > 1 ? lane.adaptation.Next(state)
                                                                  : Decision{0, SwitchReason::None};
        lane.decided = decision.index;
        NoteSwitch(index, before, decision,
                   lane.plan.renditions[0].segments[lane.Pending()].exchange.outcome.number);
    }
    const size_t position = lane.Pending();
    if (At(lane, *lane.decided, position) == nullptr) {
        lane.decided = 0;  // a timeline that lacks the position: the first one has it
    }
    const size_t rendition = *lane.decided;
    const Rendition& chosen = lane.plan.renditions[rendition];
    InitState& init = lane.inits[rendition];
    if (chosen.init && init == InitState::None) {
        init = InitState::Pending;
        MediaJob first = *chosen.init;
        first.timeUs = KeyOf(lane, position);  // shown just before the segment it serves
        return Make(first, Placement{index, rendition, position}, JobOffer::Kind::Start);
    }
    if (chosen.init && init == InitState::Pending) {
        return std::nullopt;
    }
    const MediaJob& from = *At(lane, rendition, position);
    lane.again.empty() ? void(++lane.next) : lane.again.pop_front();
    lane.decided.reset();
    const Placement placement{index, rendition, position};
    if (chosen.init && init == InitState::Failed) {
        JobOffer offer = Make(from, placement, JobOffer::Kind::Skip);
        MarkSkipped(*offer.job, "not fetched: the init segment failed");
        return offer;
    }
    return Make(from, placement, JobOffer::Kind::Start);
}

JobOffer AdaptiveSource::SkipNext() {
    for (size_t index = 0; index < m_lanes.size(); ++index) {
        Lane& lane = m_lanes[index];
        if (lane.Over()) {
            continue;
        }
        const size_t position = lane.Pending();
        lane.again.empty() ? void(++lane.next) : lane.again.pop_front();
        const size_t rendition = lane.adaptation.Current();
        const MediaJob* segment = At(lane, rendition, position);
        JobOffer offer = Make(
            segment != nullptr ? *segment : lane.plan.renditions[0].segments[position],
            Placement{index, segment != nullptr ? rendition : 0, position}, JobOffer::Kind::Skip);
        MarkSkipped(*offer.job, m_closed);
        return offer;
    }
    JobOffer done;
    done.kind = JobOffer::Kind::Done;
    return done;
}

JobOffer AdaptiveSource::Next(Ticks now) {
    if (!m_closed.empty()) {
        return SkipNext();
    }
    const PlayerState state = m_playback.StateAt(m_playback.Now());
    std::vector<size_t> order;
    for (size_t index = 0; index < m_lanes.size(); ++index) {
        if (!m_lanes[index].Over()) {
            order.push_back(index);
        }
    }
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return KeyOf(m_lanes[a], m_lanes[a].Pending()) < KeyOf(m_lanes[b], m_lanes[b].Pending());
    });
    bool paced = false;
    for (size_t index : order) {
        Lane& lane = m_lanes[index];
        const double start = static_cast<double>(KeyOf(lane, lane.Pending())) / kUsPerSec;
        if (!lane.pacing.MayFetch(m_playback.Model().AheadSec(start))) {
            paced = true;
            continue;
        }
        if (std::optional<JobOffer> offer = Offer(index, state)) {
            return *offer;
        }
    }
    JobOffer offer;
    if (order.empty() && m_running.empty()) {
        offer.kind = JobOffer::Kind::Done;
        return offer;
    }
    // Whatever comes back (an init, an abandoned segment) makes the
    // pipeline ask again.
    offer.kind = JobOffer::Kind::Wait;
    offer.askAt = paced ? now + kRecheckTicks : UINT64_MAX;
    return offer;
}

bool AdaptiveSource::Finished(MediaJob& job, Ticks /*now*/) {
    m_playback.Arrived(job);
    const auto placed = m_placed.find(&job);
    if (placed == m_placed.end()) {
        return true;
    }
    const Placement placement = placed->second;
    Lane& lane = m_lanes[placement.lane];
    if (job.isInit) {
        lane.inits[placement.rendition] =
            job.exchange.outcome.ok ? InitState::Ok : InitState::Failed;
        return true;
    }
    m_running.erase(std::remove(m_running.begin(), m_running.end(), &job), m_running.end());
    // One that ended before it could be given up, or that the session's end
    // cut, is a segment like any other.
    if (job.exchange.outcome.ok || !m_closed.empty()) {
        job.exchange.outcome.abandoned = false;
    }
    if (job.exchange.outcome.abandoned) {
        job.unfinished = false;
        lane.again.insert(
            std::lower_bound(lane.again.begin(), lane.again.end(), placement.position),
            placement.position);
        PlayEvent abandon;
        abandon.kind = PlayEvent::Kind::Abandon;
        abandon.wallSec = m_playback.Now();
        abandon.lane = placement.lane;
        abandon.fromBandwidth = job.exchange.outcome.bandwidth;
        abandon.number = job.exchange.outcome.number;
        m_playback.Note(abandon);
        const size_t before = lane.adaptation.Current();
        const Decision decision =
            lane.adaptation.Abandoned(placement.rendition, m_playback.StateAt(m_playback.Now()));
        lane.decided = decision.index;
        NoteSwitch(placement.lane, before, decision, abandon.number);
    }
    return true;
}

void AdaptiveSource::Close(const std::string& reason) {
    m_closed = reason;
}

uint64_t AdaptiveSource::LowestWaitingKey() const {
    uint64_t lowest = UINT64_MAX;
    for (const Lane& lane : m_lanes) {
        if (!lane.Over()) {
            lowest = std::min(lowest, KeyOf(lane, lane.Pending()));
        }
    }
    return lowest;
}

std::vector<MediaJob*> AdaptiveSource::Overdue(Ticks now) {
    std::vector<MediaJob*> overdue;
    if (now < m_nextOverdueCheck || m_running.empty() || !m_closed.empty()) {
        return overdue;
    }
    m_nextOverdueCheck = now + kOverdueEveryTicks;
    const double wall = m_playback.Now();
    const PlayerState state = m_playback.StateAt(wall);
    for (MediaJob* job : m_running) {
        const Placement& placement = m_placed[job];
        const Lane& lane = m_lanes[placement.lane];
        if (job->exchange.outcome.abandoned || lane.plan.renditions.size() < 2) {
            continue;
        }
        const uint64_t expected =
            job->exchange.range
                ? job->exchange.range->last - job->exchange.range->first + 1
                : static_cast<uint64_t>(static_cast<double>(job->exchange.outcome.bandwidth) *
                                        job->exchange.outcome.durationSec / kBitsPerByte);
        TransferState transfer;
        transfer.index = placement.rendition;
        transfer.bytesIn = job->exchange.outcome.bytes;
        transfer.bytesExpected = expected;
        transfer.elapsedSec = wall - m_playback.WallSec(job->exchange.started);
        if (lane.adaptation.ShouldAbandon(transfer, state)) {
            job->exchange.outcome.abandoned = true;
            overdue.push_back(job);
        }
    }
    return overdue;
}
