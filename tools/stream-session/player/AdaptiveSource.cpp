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
        // The bandwidths are read out before this because the plan is moved from here. They keep
        // the order of the renditions, so an index chosen by Adaptation picks directly from
        // plan.renditions; Adaptation expects that order to be ascending.
        m_lanes.push_back(Lane{std::move(plan),
                               Adaptation(std::move(bandwidths), maxBandwidth),
                               Pacing(targetSec),
                               0,
                               {},
                               {},
                               UINT64_MAX,
                               0});
    }
}

// The rendition's segment at the timeline's position: the same index when
// the timelines agree, else the one that starts there, found by halving
// (the index computes any position, so nothing is listed to search).
std::optional<MediaJob> AdaptiveSource::At(const Lane& lane, size_t rendition,
                                           uint64_t position) const {
    const Rendition& from = lane.plan.renditions[rendition];
    const uint64_t key = KeyOf(lane, position);
    if (position < from.segments) {
        MediaJob same = from.segment(position);
        if (same.timeUs == key) {
            return same;
        }
    }
    // For a key of 4000000 the search looks for the first segment starting at 3990000 or later. A
    // key within the tolerance of zero starts at 0, as the unsigned subtraction would wrap.
    const uint64_t earliest = key > kAlignUs ? key - kAlignUs : 0;
    // Needs start times that rise with the index. It ends with `low` on the first segment not
    // before `earliest`, or on the segment count when there is none.
    uint64_t low = 0, high = from.segments;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (from.segment(middle).timeUs < earliest) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == from.segments) {
        return std::nullopt;
    }
    MediaJob at = from.segment(low);
    // The segment found may still start too late: for a key of 4000000, one at 4010000 is accepted
    // and one at 4012000 is not.
    return at.timeUs <= key + kAlignUs ? std::optional<MediaJob>(std::move(at)) : std::nullopt;
}

// The start time of a position on rendition 0's timeline, which is the lane's reference: lanes are
// ordered by it and the other renditions are matched to it. Only the last position asked for is
// remembered, which suits the sort and the scans that keep asking for the pending one. The
// position must exist in rendition 0.
uint64_t AdaptiveSource::KeyOf(const Lane& lane, uint64_t position) const {
    if (lane.keyAt != position) {
        lane.key = lane.plan.renditions[0].segment(position).timeUs;
        lane.keyAt = position;
    }
    return lane.key;
}

// `before` has to be read before the decision is made, because Adaptation moves its current index
// while deciding.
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

// Gives a job that is never requested the outcome fields a reader of results looks at. The URL is
// filled in first, since the outcome copies it.
void AdaptiveSource::MarkSkipped(MediaJob& job, const std::string& reason) {
    job.unfinished = true;
    FillDeferredUrl(job);
    job.exchange.outcome.url = job.exchange.url;
    job.exchange.outcome.range = job.exchange.range;
    job.exchange.outcome.error = reason;
}

// Puts the job on the heap, where it lives until HandedOn deletes it. Only a started job gets a
// placement, so a skipped one passes through Finished without touching its lane. Init segments are
// placed but not listed as running, which keeps them from being judged for abandoning.
JobOffer AdaptiveSource::Make(MediaJob from, const Placement& placement, JobOffer::Kind kind) {
    auto* job = new MediaJob(std::move(from));
    m_name(*job);
    JobOffer offer;
    offer.kind = kind;
    offer.job = job;
    if (kind == JobOffer::Kind::Start) {
        m_placed[job] = placement;
        m_playback.Started(*job);
        if (!job->isInit) {
            m_running.push_back(job);
        }
    }
    return offer;
}

// Turns the lane's pending position into a job in stages: settle the rendition, see to its init
// segment, then take the segment itself. It returns nothing while the init segment is pending, and
// the position and decision then stay for the next call. The lane must not be over.
std::optional<JobOffer> AdaptiveSource::Offer(size_t index, const PlayerState& state) {
    Lane& lane = m_lanes[index];
    const uint64_t position = lane.Pending();
    if (!lane.decided) {
        const size_t before = lane.adaptation.Current();
        const Decision decision = lane.plan.renditions.size() > 1 ? lane.adaptation.Next(state)
                                                                  : Decision{0, SwitchReason::None};
        lane.decided = decision.index;
        if (decision.Switched()) {
            NoteSwitch(index, before, decision,
                       lane.plan.renditions[0].segment(position).exchange.outcome.number);
        }
    }
    std::optional<MediaJob> segment = At(lane, *lane.decided, position);
    if (!segment) {
        // Only this position falls back; Adaptation keeps its current choice for the next
        // decision.
        lane.decided = 0;  // a timeline that lacks the position: the first one has it
        segment = At(lane, 0, position);
    }
    const size_t rendition = *lane.decided;
    const Rendition& chosen = lane.plan.renditions[rendition];
    const size_t stream = chosen.init ? chosen.init->stream : 0;
    const InitGate::State init = chosen.init ? m_inits.Of(stream) : InitGate::State::Ok;
    if (init == InitGate::State::None) {
        // The gate is told before the job leaves, so that another call does not request the same
        // init segment. The position is not used up here: the segment follows on a later call.
        m_inits.Expect(stream);
        MediaJob first = *chosen.init;
        first.timeUs = KeyOf(lane, position);  // shown just before the segment it serves
        return Make(std::move(first), Placement{index, rendition, position}, JobOffer::Kind::Start);
    }
    if (init == InitGate::State::Pending) {
        return std::nullopt;
    }
    // Positions to be fetched again are used up before new ones. With `next` at 7 and 5 waiting in
    // `again`, this takes 5 and leaves `next` at 7.
    lane.again.empty() ? void(++lane.next) : lane.again.pop_front();
    lane.decided.reset();
    const Placement placement{index, rendition, position};
    // The position has already been used up, so a failed init segment yields one skipped job per
    // position and the lane still reaches its end.
    if (init == InitGate::State::Failed) {
        JobOffer offer = Make(std::move(*segment), placement, JobOffer::Kind::Skip);
        MarkSkipped(*offer.job, "not fetched: the init segment failed");
        return offer;
    }
    return Make(std::move(*segment), placement, JobOffer::Kind::Start);
}

// An abandoned position waiting to be fetched again goes on its own; the
// first new one stands for every position after it too (MediaJob::more).
JobOffer AdaptiveSource::SkipNext() {
    for (size_t index = 0; index < m_lanes.size(); ++index) {
        Lane& lane = m_lanes[index];
        if (lane.Over()) {
            continue;
        }
        const uint64_t position = lane.Pending();
        // Takes the current choice without asking for a new decision, so that skipping counts no
        // switches.
        size_t rendition = lane.adaptation.Current();
        std::optional<MediaJob> segment = At(lane, rendition, position);
        if (!segment) {
            rendition = 0;
            segment = At(lane, 0, position);
        }
        if (!lane.again.empty()) {
            lane.again.pop_front();
        } else {
            const uint64_t end = lane.plan.renditions[0].segments;
            // With 10 segments and position 6, `more` is 3, for positions 7, 8 and 9. Setting
            // `next` to 10 below then ends the lane.
            segment->more = end - position - 1;
            if (segment->more > 0) {
                std::optional<MediaJob> last = At(lane, rendition, end - 1);
                segment->lastNumber = (last ? *last : lane.plan.renditions[0].segment(end - 1))
                                          .exchange.outcome.number;
            }
            lane.next = end;
        }
        JobOffer offer =
            Make(std::move(*segment), Placement{index, rendition, position}, JobOffer::Kind::Skip);
        MarkSkipped(*offer.job, m_closed);
        return offer;
    }
    JobOffer done;
    done.kind = JobOffer::Kind::Done;
    return done;
}

// Offers the next job, or says to wait or that all is done. Once closed, it hands out only skips
// until the lanes are empty.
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
    // Stable, so lanes whose pending positions start together keep their index order.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return KeyOf(m_lanes[a], m_lanes[a].Pending()) < KeyOf(m_lanes[b], m_lanes[b].Pending());
    });
    bool paced = false;
    for (size_t index : order) {
        Lane& lane = m_lanes[index];
        const double start = static_cast<double>(KeyOf(lane, lane.Pending())) / kUsPerSec;
        // A lane far enough ahead is passed over rather than ending the loop, so a later lane can
        // still fetch.
        if (!lane.pacing.MayFetch(m_playback.Model().AheadSec(start))) {
            paced = true;
            continue;
        }
        if (std::optional<JobOffer> offer = Offer(index, state)) {
            return *offer;
        }
    }
    JobOffer offer;
    // Having no positions left is not enough: a running segment may yet be abandoned and put its
    // position back in its lane.
    if (order.empty() && m_running.empty()) {
        offer.kind = JobOffer::Kind::Done;
        return offer;
    }
    // Whatever comes back (an init, an abandoned segment) makes the
    // pipeline ask again.
    offer.kind = JobOffer::Kind::Wait;
    // The playhead uses up the buffer without any job coming back, so a paced lane needs a timed
    // recheck: asked at tick 2000, it asks again at 2050. Otherwise only a returning job can
    // change the answer.
    offer.askAt = paced ? now + kRecheckTicks : UINT64_MAX;
    return offer;
}

bool AdaptiveSource::Finished(MediaJob& job, Ticks /*now*/) {
    // Playback and the init gate hear of every job, including skipped ones, which have no
    // placement and leave just below.
    m_playback.Arrived(job);
    m_inits.Back(job);
    const auto placed = m_placed.find(&job);
    if (placed == m_placed.end()) {
        return true;
    }
    const Placement placement = placed->second;
    // The entry is keyed by the job's address, which a later job may reuse once HandedOn has
    // deleted this one.
    m_placed.erase(placed);
    Lane& lane = m_lanes[placement.lane];
    if (job.isInit) {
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
        // Keeps the queue ascending, so the earliest gap is filled first: putting 6 into 5, 8
        // gives 5, 6, 8.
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
        // Sets the rendition for the lane's pending position in advance, replacing a decision
        // already waiting there. Offer then fetches without asking Adaptation again, which would
        // count a second decision.
        lane.decided = decision.index;
        NoteSwitch(placement.lane, before, decision, abandon.number);
    }
    return true;
}

void AdaptiveSource::Close(const std::string& reason) {
    // The text doubles as the closed flag, so the reason must not be empty. From then on Overdue
    // gives up nothing and a cut transfer is not queued again.
    m_closed = reason;
}

void AdaptiveSource::HandedOn(MediaJob& job) {
    // Matches the `new` in Make. A started job must have gone through Finished first, which drops
    // the pointers held in m_placed and m_running.
    delete &job;
}

// The earliest start among positions not yet handed out, those to be fetched again included;
// running jobs do not count. UINT64_MAX means every lane is over.
uint64_t AdaptiveSource::LowestWaitingKey() const {
    uint64_t lowest = UINT64_MAX;
    for (const Lane& lane : m_lanes) {
        if (!lane.Over()) {
            lowest = std::min(lowest, KeyOf(lane, lane.Pending()));
        }
    }
    return lowest;
}

// Picks the running segments to give up and marks them. The mark keeps a job from being reported
// twice, and it tells Finished to queue the position again if the transfer did not succeed.
std::vector<MediaJob*> AdaptiveSource::Overdue(Ticks now) {
    std::vector<MediaJob*> overdue;
    if (now < m_nextOverdueCheck || m_running.empty() || !m_closed.empty()) {
        return overdue;
    }
    m_nextOverdueCheck = now + kOverdueEveryTicks;
    const double wall = m_playback.Now();
    const PlayerState state = m_playback.StateAt(wall);
    for (MediaJob* job : m_running) {
        // The lookup needs no check, since Make adds a running job to both containers and Finished
        // removes it from both.
        const Placement& placement = m_placed.find(job)->second;
        const Lane& lane = m_lanes[placement.lane];
        if (job->exchange.outcome.abandoned || lane.plan.renditions.size() < 2) {
            continue;
        }
        TransferState transfer;
        transfer.index = placement.rendition;
        transfer.bytesIn = job->exchange.outcome.bytes;
        transfer.bytesExpected = ExpectedBytes(*job);
        transfer.elapsedSec = wall - m_playback.WallSec(job->exchange.started);
        // For example, 300000 of 1500000 bytes after 2 s is 1.2 Mbit/s, leaving 8 s to go. With 6
        // s buffered, and the lowest rendition at a third of this one's bandwidth (500000 bytes
        // for the whole segment against 1200000 left), it is given up.
        if (lane.adaptation.ShouldAbandon(transfer, state)) {
            job->exchange.outcome.abandoned = true;
            overdue.push_back(job);
        }
    }
    return overdue;
}
