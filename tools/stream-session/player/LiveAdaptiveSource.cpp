// The plan asks this source to choose (LiveChooser) from inside its own Next,
// once a segment is due: a choice is made as late as a live player makes
// it, with the buffer as it is then. Abandoning is judged here, as on
// demand, and the plan fetches the segment again from the lower choice.
#include "LiveAdaptiveSource.h"

#include <algorithm>

namespace {

// How often running transfers are judged for abandoning, in ticks (ms).
constexpr Ticks kOverdueEveryTicks = 100;

// Keeps the order of `streams`, so an index an Adaptation picks also indexes the group's stream
// list.
std::vector<uint64_t> Bandwidths(const LivePlan& plan, const std::vector<size_t>& streams) {
    std::vector<uint64_t> bandwidths;
    for (size_t stream : streams) {
        bandwidths.push_back(plan.Stream(stream).bandwidth);
    }
    return bandwidths;
}

}  // namespace

LiveAdaptiveSource::LiveAdaptiveSource(LivePlan& plan, Playback& playback, double targetSec,
                                       bool adapt, uint64_t maxBandwidth, const BufferRules& rules)
    : m_plan(plan), m_playback(playback), m_paced(plan, playback, targetSec), m_adapt(adapt) {
    Wrap(m_paced);
    // A group with a single stream gets an Adaptation too, so the plan's group number indexes
    // m_groups directly.
    for (const std::vector<size_t>& streams : plan.Groups()) {
        m_groups.emplace_back(Bandwidths(plan, streams), maxBandwidth, rules);
    }
    if (m_adapt) {
        // Registered last: Choose and Abandoned index m_groups, which must be filled before the
        // plan can call them.
        m_plan.SetChooser(this);
    }
}

// The plan outlives this source, so it must not keep a pointer to it.
LiveAdaptiveSource::~LiveAdaptiveSource() {
    if (m_adapt) {
        m_plan.SetChooser(nullptr);
    }
}

bool LiveAdaptiveSource::Adapted(const MediaJob& job) const {
    if (!m_adapt || job.isInit || job.isKey) {
        return false;
    }
    const size_t group = m_plan.Stream(job.stream).group;
    // The bound is checked before Groups() is indexed: a stream may have no group, or one past
    // those m_groups was built for.
    return group < m_groups.size() && m_plan.Groups()[group].size() > 1;
}

size_t LiveAdaptiveSource::LaneOfGroup(size_t group) const {
    return m_plan.LaneOf(m_plan.Groups()[group].front());
}

JobOffer LiveAdaptiveSource::Next(Ticks now) {
    JobOffer offer = m_paced.Next(now);
    // Only adapted segments are tracked, so an init, a key or a segment of a one-stream group
    // never comes up in Overdue.
    if (offer.kind == JobOffer::Kind::Start && Adapted(*offer.job)) {
        m_running.push_back(offer.job);
    }
    return offer;
}

bool LiveAdaptiveSource::Finished(MediaJob& job, Ticks now) {
    // Dropped before the job is passed on, ok or not, so Overdue holds no pointer to a job that
    // has come back. If it is offered again, Next adds it anew.
    m_running.erase(std::remove(m_running.begin(), m_running.end(), &job), m_running.end());
    return m_paced.Finished(job, now);
}

void LiveAdaptiveSource::NoteSwitch(size_t group, size_t before, const Decision& decision,
                                    uint64_t number) {
    if (!decision.Switched()) {
        return;
    }
    const std::vector<size_t>& streams = m_plan.Groups()[group];
    PlayEvent event;
    event.wallSec = m_playback.Now();
    event.lane = LaneOfGroup(group);
    event.fromBandwidth = m_plan.Stream(streams[before]).bandwidth;
    event.toBandwidth = m_plan.Stream(streams[decision.index]).bandwidth;
    event.reason = decision.reason;
    event.lowBufferSec = m_groups[group].Rules().lowSec;
    event.number = number;
    m_playback.Note(event);
}

size_t LiveAdaptiveSource::Choose(size_t group, uint64_t number) {
    Adaptation& adaptation = m_groups[group];
    if (m_plan.Groups()[group].size() < 2) {
        return 0;
    }
    // Read before Next, which may move the current index; NoteSwitch needs the one switched from.
    const size_t before = adaptation.Current();
    const Decision decision = adaptation.Next(m_playback.StateAt(m_playback.Now()));
    NoteSwitch(group, before, decision, number);
    return decision.index;
}

size_t LiveAdaptiveSource::Abandoned(size_t group, size_t index, uint64_t number) {
    Adaptation& adaptation = m_groups[group];
    PlayEvent abandon;
    abandon.kind = PlayEvent::Kind::Abandon;
    abandon.wallSec = m_playback.Now();
    abandon.lane = LaneOfGroup(group);
    abandon.fromBandwidth = m_plan.Stream(m_plan.Groups()[group][index]).bandwidth;
    abandon.number = number;
    // Noted ahead of the decision, so the abandon precedes the switch it may cause.
    m_playback.Note(abandon);
    const size_t before = adaptation.Current();
    const Decision decision = adaptation.Abandoned(index, m_playback.StateAt(m_playback.Now()));
    NoteSwitch(group, before, decision, number);
    return decision.index;
}

std::vector<MediaJob*> LiveAdaptiveSource::Overdue(Ticks now) {
    std::vector<MediaJob*> overdue;
    // With checks 100 ticks apart, one at 5000 sets the next to 5100, and a call at 5040 gets an
    // empty list. While nothing runs, that time is not moved on.
    if (now < m_nextOverdueCheck || m_running.empty()) {
        return overdue;
    }
    m_nextOverdueCheck = now + kOverdueEveryTicks;
    const double wall = m_playback.Now();
    const PlayerState state = m_playback.StateAt(wall);
    for (MediaJob* job : m_running) {
        // A job marked earlier stays in m_running until Finished takes it out, and must not be
        // given up twice.
        if (job->exchange.outcome.abandoned) {
            continue;
        }
        TransferState transfer;
        transfer.index = m_plan.RenditionOf(job->stream);
        transfer.bytesIn = job->exchange.outcome.bytes;
        transfer.bytesExpected = ExpectedBytes(*job);
        transfer.elapsedSec = wall - m_playback.WallSec(job->exchange.started);
        if (m_groups[m_plan.Stream(job->stream).group].ShouldAbandon(transfer, state)) {
            job->exchange.outcome.abandoned = true;
            overdue.push_back(job);
        }
    }
    return overdue;
}

// Without adapting, the loop body never runs and the entries stay null. If two groups share a
// lane, the later one's adaptation is returned. The pointers lead into m_groups, so they are good
// only while this source lives.
std::vector<const Adaptation*> LiveAdaptiveSource::LaneAdaptations() const {
    std::vector<const Adaptation*> lanes(m_plan.LaneNames().size(), nullptr);
    for (size_t group = 0; group < m_groups.size() && m_adapt; ++group) {
        if (m_plan.Groups()[group].size() > 1 && LaneOfGroup(group) < lanes.size()) {
            lanes[LaneOfGroup(group)] = &m_groups[group];
        }
    }
    return lanes;
}
