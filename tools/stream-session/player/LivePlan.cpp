#include "LivePlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HlsKeys.h"

namespace {

constexpr double kUsPerSec = 1e6;
constexpr Ticks kFirstBackOffMs = 500;  // doubles with each retry
constexpr int kMaxBackOffShift = 4;
// A grouped stream's segment stands for the timeline's when it starts
// within this of it: times from different timescales rarely meet exactly.
constexpr uint64_t kAlignUs = 10000;
// The most segments a grouped stream remembers beyond its window's start:
// a window as long as hours need not be held in full for the few recent
// segments a choice or an abandon asks for.
constexpr size_t kMaxOffered = 64;

bool Retryable(const FetchOutcome& outcome) {
    return outcome.status == 0 || outcome.status >= 500;
}

bool Gone(const FetchOutcome& outcome) {
    return outcome.status == 404 || outcome.status == 410;
}

// A retried request starts from nothing but what it asks for.
void ClearOutcome(Exchange& exchange) {
    FetchOutcome& outcome = exchange.outcome;
    outcome.status = 0;
    outcome.bytes = 0;
    outcome.ok = false;
    outcome.error.clear();
    outcome.redirects.clear();
    exchange.body.clear();
    exchange.date.clear();
}

std::string Seconds(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

LivePlan::LivePlan(Transcript& transcript, int retries, std::function<std::string()> label)
    : m_transcript(transcript),
      m_retryLimit(retries < 0 ? 0 : retries),
      m_label(std::move(label)) {}

MediaJob& LivePlan::NewJob(size_t stream, const MediaRef& ref, const char* kind) {
    const LiveStreamInfo& info = m_streams[stream].info;
    m_jobs.emplace_back();
    MediaJob& job = m_jobs.back();
    job.stream = stream;
    job.exchange.url = ref.url;
    job.exchange.range = ref.range;
    job.exchange.outcome.kind = kind;
    job.exchange.outcome.setId = info.setId;
    job.exchange.outcome.representationId = info.repId;
    job.exchange.outcome.period = info.period;
    job.exchange.outcome.bandwidth = info.bandwidth;
    job.lane = m_streams[stream].lane;
    job.timeUs =
        static_cast<uint64_t>(std::llround(std::max(0.0, info.periodStartSec) * kUsPerSec));
    return job;
}

size_t LivePlan::AddStream(const LiveStreamInfo& info) {
    StreamState state;
    state.info = info;
    const std::string laneName = !info.contentType.empty() ? info.contentType : "set " + info.setId;
    const auto known = std::find(m_laneNames.begin(), m_laneNames.end(), laneName);
    state.lane = static_cast<size_t>(known - m_laneNames.begin());
    if (known == m_laneNames.end()) {
        m_laneNames.push_back(laneName);
    }
    const size_t stream = m_streams.size();
    if (info.group != SIZE_MAX) {
        if (info.group >= m_groups.size()) {
            m_groups.resize(info.group + 1);
            m_groupNewestUs.resize(info.group + 1);
            m_groupCurrent.resize(info.group + 1);
        }
        if (m_groups[info.group].empty()) {
            m_groupCurrent[info.group] = stream;  // followed until a choice is made
        }
        state.rendition = m_groups[info.group].size();
        m_groups[info.group].push_back(stream);
        state.init = info.init ? StreamState::Init::Later : StreamState::Init::None;
    }
    m_streams.push_back(state);
    if (info.init && info.group == SIZE_MAX) {
        MediaJob& job = NewJob(stream, *info.init, "init");
        job.isInit = true;
        job.exchange.title = "init " + info.name;
        m_streams[stream].init = StreamState::Init::Pending;
        m_pending.push_back(Pending{0, &job});
        m_waitingKeys.insert(job.timeUs);
    }
    return stream;
}

size_t LivePlan::Merge(size_t stream, std::optional<WindowSpan> span,
                       const std::vector<WindowSegment>& fresh, std::optional<uint64_t> fromKey,
                       bool read) {
    StreamState& state = m_streams[stream];
    if (read) {
        Recheck(stream, span);
    }
    if (span) {
        // What is planned but now before the window can no longer be had.
        const uint64_t first = span->first;
        for (size_t i = 0; i < m_pending.size();) {
            MediaJob& job = *m_pending[i].job;
            if (job.stream == stream && !job.isInit && job.windowKey < first) {
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
                Skip(job, "it left the live window before it could be fetched", true);
            } else {
                ++i;
            }
        }
    }
    state.keyUris.clear();
    for (const WindowSegment& entry : fresh) {
        if (entry.cipher) {
            state.keyUris.insert(entry.cipher->uri);
        }
    }
    size_t added = 0;
    const size_t group = state.info.group;
    std::vector<WindowSegment> wanted;
    for (const WindowSegment& entry : fresh) {
        if (state.lastKey ? entry.key > *state.lastKey : (!fromKey || entry.key >= *fromKey)) {
            wanted.push_back(entry);
            state.lastKey = entry.key;
        }
    }
    if (group != SIZE_MAX) {
        Remember(stream, span, wanted);
        ++state.merges;
        AskAgain();  // a segment may await this window
    }
    for (const WindowSegment& entry : wanted) {
        if (group != SIZE_MAX) {
            // Another stream of the group planned this time already.
            std::optional<uint64_t>& newest = m_groupNewestUs[group];
            const uint64_t startUs = StartUs(stream, entry);
            if (newest && startUs <= *newest + kAlignUs) {
                continue;
            }
            newest = startUs;
        }
        MediaJob& job = SegmentJob(stream, entry);
        m_pending.push_back(Pending{0, &job});
        m_waitingKeys.insert(job.timeUs);
        ++added;
        ++m_planned;
    }
    DropUnlistedKeys();
    if (added > 0 || !m_toHandOn.empty()) {
        AskAgain();
    }
    return added;
}

uint64_t LivePlan::StartUs(size_t stream, const WindowSegment& entry) const {
    const LiveStreamInfo& info = m_streams[stream].info;
    const double scale = static_cast<double>(std::max<uint64_t>(info.timescale, 1));
    return static_cast<uint64_t>(std::llround(std::max(0.0, info.periodStartSec) * kUsPerSec)) +
           static_cast<uint64_t>(
               std::llround(static_cast<double>(entry.segment.time) / scale * kUsPerSec));
}

MediaJob& LivePlan::SegmentJob(size_t stream, const WindowSegment& entry) {
    const LiveStreamInfo& info = m_streams[stream].info;
    const double scale = static_cast<double>(std::max<uint64_t>(info.timescale, 1));
    MediaJob& job = NewJob(stream, entry.segment.media, "segment");
    job.exchange.outcome.number = entry.segment.number;
    job.windowKey = entry.key;
    job.completeAt = entry.completeAt;
    job.exchange.outcome.startSec = static_cast<double>(entry.segment.time) / scale;
    job.exchange.outcome.durationSec = static_cast<double>(entry.segment.duration) / scale;
    job.timeUs += static_cast<uint64_t>(std::llround(job.exchange.outcome.startSec * kUsPerSec));
    job.exchange.title = "segment " + info.name + " #" + std::to_string(entry.segment.number);
    if (entry.cipher) {
        job.keyUri = entry.cipher->uri;
        job.keyAes128 = entry.cipher->aes128;
        job.aesIv = entry.cipher->iv;
    }
    return job;
}

// A grouped stream keeps what its windows offer from the window's start on,
// so that a choice or an abandon finds the segment at a timeline's time.
void LivePlan::Remember(size_t stream, std::optional<WindowSpan> span,
                        const std::vector<WindowSegment>& fresh) {
    StreamState& state = m_streams[stream];
    for (const WindowSegment& entry : fresh) {
        state.offered.push_back(Offered{StartUs(stream, entry), entry});
    }
    while (!state.offered.empty() && ((span && state.offered.front().entry.key < span->first) ||
                                      state.offered.size() > kMaxOffered)) {
        state.offered.pop_front();
    }
}

const WindowSegment* LivePlan::OfferedAt(size_t stream, uint64_t timeUs) const {
    for (const Offered& offered : m_streams[stream].offered) {
        const uint64_t apart =
            offered.timeUs > timeUs ? offered.timeUs - timeUs : timeUs - offered.timeUs;
        if (apart <= kAlignUs) {
            return &offered.entry;
        }
    }
    return nullptr;
}

bool LivePlan::Undecided(const Pending& pending) const {
    const MediaJob& job = *pending.job;
    return !pending.decided && !job.isInit && !job.isKey &&
           m_streams[job.stream].info.group != SIZE_MAX;
}

// Decided once, when the planned segment is first due: a choice the
// chooser made is counted once. A stream that does not list the segment
// (its playlist not yet reloaded) leaves the planned one in place; it is
// followed from now on.
void LivePlan::Decide(Pending& pending) {
    pending.decided = true;
    MediaJob& timeline = *pending.job;
    const size_t group = m_streams[timeline.stream].info.group;
    const std::vector<size_t>& streams = m_groups[group];
    const size_t index =
        m_chooser != nullptr ? m_chooser->Choose(group, timeline.exchange.outcome.number) : 0;
    const size_t stream = streams[std::min(index, streams.size() - 1)];
    m_groupCurrent[group] = stream;
    if (stream == timeline.stream) {
        return;
    }
    const WindowSegment* entry = OfferedAt(stream, timeline.timeUs);
    if (entry != nullptr) {
        Retarget(pending, stream, *entry);
    } else {
        pending.awaited = stream;  // a playlist not reloaded while another played
        pending.awaitedMerges = m_streams[stream].merges;
    }
}

// The chosen stream's next window decides: it lists the segment, or the
// planned one is fetched after all.
bool LivePlan::Awaiting(Pending& pending) {
    if (pending.awaited == SIZE_MAX) {
        return false;
    }
    const size_t stream = pending.awaited;
    if (const WindowSegment* entry = OfferedAt(stream, pending.job->timeUs)) {
        pending.awaited = SIZE_MAX;
        Retarget(pending, stream, *entry);
        return false;
    }
    if (m_streams[stream].merges == pending.awaitedMerges) {
        return true;
    }
    pending.awaited = SIZE_MAX;
    return false;
}

void LivePlan::Retarget(Pending& pending, size_t stream, const WindowSegment& entry) {
    MediaJob& job = SegmentJob(stream, entry);
    m_waitingKeys.erase(m_waitingKeys.find(pending.job->timeUs));
    m_waitingKeys.insert(job.timeUs);
    pending.job = &job;  // the planned one is never handed on
}

void LivePlan::StartInit(size_t stream, uint64_t timeUs, JobOffer& offer) {
    StreamState& state = m_streams[stream];
    MediaJob& job = NewJob(stream, *state.info.init, "init");
    job.isInit = true;
    job.timeUs = timeUs;  // shown just before the segment it serves
    job.exchange.title = "init " + state.info.name;
    job.exchange.label = m_label();
    state.init = StreamState::Init::Pending;
    offer.kind = JobOffer::Kind::Start;
    offer.job = &job;
}

void LivePlan::PlanAgain(const MediaJob& abandoned) {
    const size_t group = m_streams[abandoned.stream].info.group;
    const std::vector<size_t>& streams = m_groups[group];
    const size_t index = m_chooser != nullptr
                             ? m_chooser->Abandoned(group, m_streams[abandoned.stream].rendition,
                                                    abandoned.exchange.outcome.number)
                             : 0;
    size_t stream = streams[std::min(index, streams.size() - 1)];
    m_groupCurrent[group] = stream;
    const WindowSegment* entry = OfferedAt(stream, abandoned.timeUs);
    if (entry == nullptr) {
        stream = streams.front();
        entry = OfferedAt(stream, abandoned.timeUs);
    }
    if (entry == nullptr) {
        return;  // gone from every window meanwhile: the abandoned one stands for it
    }
    MediaJob& job = SegmentJob(stream, *entry);
    m_pending.insert(m_pending.begin(), Pending{0, &job, true});
    m_waitingKeys.insert(job.timeUs);
}

// The cache follows the windows: a key no window lists and no waiting
// segment needs is dropped, so a playlist that rotates its key every few
// segments holds a few keys however long it runs. One being fetched stays:
// its answer has somewhere to go.
void LivePlan::DropUnlistedKeys() {
    std::set<std::string> wanted;
    for (const StreamState& state : m_streams) {
        wanted.insert(state.keyUris.begin(), state.keyUris.end());
    }
    for (const Pending& pending : m_pending) {
        wanted.insert(pending.job->keyUri);
    }
    for (const MediaJob* job : m_rechecks) {
        wanted.insert(job->keyUri);
    }
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        const bool keep =
            it->second.state == KeyState::State::Fetching || wanted.count(it->first) != 0;
        it = keep ? std::next(it) : m_keys.erase(it);
    }
}

void LivePlan::KnowKey(const std::string& uri, const std::string& bytes) {
    KeyState& key = m_keys[uri];
    key.state = KeyState::State::Ok;
    key.bytes = bytes;
}

LivePlan::KeyGate LivePlan::GateOnKey(MediaJob& job, JobOffer& offer) {
    // A retried segment already holds its key, even one dropped since.
    if (job.keyUri.empty() || job.isKey || !job.aesKey.empty()) {
        return KeyGate::Open;
    }
    const auto known = m_keys.find(job.keyUri);
    if (known == m_keys.end()) {
        m_keys[job.keyUri] = KeyState();
        MediaRef ref;
        ref.url = job.keyUri;
        MediaJob& fetch = NewJob(job.stream, ref, "key");
        fetch.isKey = true;
        fetch.keyUri = job.keyUri;
        fetch.keyAes128 = job.keyAes128;
        fetch.timeUs = job.timeUs;
        fetch.exchange.keepBody = true;
        fetch.exchange.title = "key " + m_streams[job.stream].info.name;
        fetch.exchange.label = m_label();
        offer.kind = JobOffer::Kind::Start;
        offer.job = &fetch;
        return KeyGate::Fetch;
    }
    const KeyState& key = known->second;
    if (key.state == KeyState::State::Fetching) {
        return KeyGate::Wait;
    }
    if (key.state == KeyState::State::Failed) {
        return KeyGate::Failed;
    }
    if (job.keyAes128 && job.aesKey.empty()) {
        job.aesKey = key.bytes;
        job.exchange.keepBody = true;
    }
    return KeyGate::Open;
}

// Puts `job` back after a back-off that doubles with each attempt, and says
// so; segments and keys retry alike.
void LivePlan::ScheduleRetry(MediaJob& job, const std::string& what, Ticks now) {
    const Ticks backOff = kFirstBackOffMs << std::min(job.attempts - 1, kMaxBackOffShift);
    m_transcript.Line(job.exchange.label + "* retry " + std::to_string(job.attempts) + " of " +
                      std::to_string(m_retryLimit) + " for " + what + " in " +
                      Seconds(static_cast<double>(backOff) / 1000) +
                      " s: " + job.exchange.outcome.error);
    ++m_retries;
    m_pending.push_back(Pending{now + backOff, &job, true});
    m_waitingKeys.insert(job.timeUs);
}

// A key answer is checked as on demand (an AES-128 key is 16 bytes) and
// retried as a segment is; its bytes stay here, its outcome goes to the
// report, and the job is never handed on: it is no segment.
void LivePlan::FinishKey(MediaJob& job, Ticks now) {
    FetchOutcome& outcome = job.exchange.outcome;
    const std::string what =
        "key " + m_streams[job.stream].info.name + " " + Transcript::MaskUrl(job.keyUri);
    if (!outcome.ok && Retryable(outcome) && job.attempts <= m_retryLimit && m_closed.empty() &&
        !m_stopped) {
        ScheduleRetry(job, what, now);
        return;
    }
    const size_t bytes = job.exchange.body.size();
    if (outcome.ok && job.keyAes128 && bytes != kAesBlockBytes) {
        outcome.ok = false;
        outcome.error = "answered " + std::to_string(bytes) + " bytes, not a 16-byte key";
    }
    KeyState& key = m_keys[job.keyUri];
    if (outcome.ok) {
        key.state = KeyState::State::Ok;
        key.bytes.swap(job.exchange.body);
        ++m_keysFetched;
        m_transcript.Line(job.exchange.label + "* " + what + ": " + std::to_string(bytes) +
                          " bytes");
    } else {
        key.state = KeyState::State::Failed;
        key.failure = what + ": " + outcome.error;
        ++m_keysFailed;
        m_transcript.Line(job.exchange.label + "* " + what + " failed: " + outcome.error +
                          "; the segments it opens fail");
    }
    std::string().swap(job.exchange.body);
    m_keyFetches.push_back(outcome);
}

// A segment that answered 404 or 410 is fetched again once if the window
// that came after still holds it (not before it is complete), and skipped
// if it does not.
void LivePlan::Recheck(size_t stream, std::optional<WindowSpan> span) {
    for (size_t i = 0; i < m_rechecks.size();) {
        MediaJob& job = *m_rechecks[i];
        if (job.stream != stream) {
            ++i;
            continue;
        }
        m_rechecks.erase(m_rechecks.begin() + static_cast<std::ptrdiff_t>(i));
        const bool held = span && job.windowKey >= span->first && job.windowKey <= span->last;
        if (held) {
            m_pending.push_back(Pending{job.completeAt, &job, true});
        } else {
            Skip(job, "it left the live window before it could be fetched", true);
        }
    }
}

// Handed on as a failure of its own: counted, and the session goes on.
void LivePlan::Fail(MediaJob& job, const std::string& reason) {
    Skip(job, reason, false);
    job.unfinished = false;
}

void LivePlan::Skip(MediaJob& job, const std::string& reason, bool skipped) {
    job.skipped = skipped;
    job.unfinished = !skipped;
    job.exchange.outcome.ok = false;
    job.exchange.outcome.url = job.exchange.url;
    job.exchange.outcome.range = job.exchange.range;
    job.exchange.outcome.error = reason;
    m_skipped += skipped ? 1 : 0;
    m_toHandOn.push_back(&job);
    if (job.exchange.label.empty()) {
        job.exchange.label = m_label();
    }
}

JobOffer LivePlan::Next(Ticks now) {
    JobOffer offer;
    if (!m_toHandOn.empty()) {
        offer.kind = JobOffer::Kind::Skip;
        offer.job = m_toHandOn.front();
        m_toHandOn.pop_front();
        m_waitingKeys.erase(m_waitingKeys.find(offer.job->timeUs));
        return offer;
    }
    if (m_stopped || !m_closed.empty()) {
        // Not yet due is not a failure: what was not started is dropped.
        for (const Pending& pending : m_pending) {
            m_waitingKeys.erase(m_waitingKeys.find(pending.job->timeUs));
        }
        for (MediaJob* job : m_rechecks) {
            m_waitingKeys.erase(m_waitingKeys.find(job->timeUs));
        }
        m_pending.clear();
        m_rechecks.clear();
        offer.kind = JobOffer::Kind::Done;
        return offer;
    }
    Ticks soonest = UINT64_MAX;
    // A group's next segment is decided only once those before it started,
    // so that each choice sees what the last one brought.
    std::set<size_t> waitingGroups;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        MediaJob& job = *m_pending[i].job;
        const StreamState& state = m_streams[job.stream];
        const bool undecided = Undecided(m_pending[i]);
        const size_t group = job.isInit || job.isKey ? SIZE_MAX : state.info.group;
        if (group != SIZE_MAX && waitingGroups.count(group) != 0) {
            continue;
        }
        if (group != SIZE_MAX) {
            waitingGroups.insert(group);  // whatever follows, this one goes first
        }
        if (!job.isInit && !job.isKey && state.init == StreamState::Init::Failed && !undecided) {
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            job.exchange.label = m_label();
            Skip(job, "not fetched: the init segment failed", false);
            return Next(now);
        }
        if (!job.isInit && state.init == StreamState::Init::Pending && !undecided) {
            continue;
        }
        if (m_pending[i].due > now) {
            soonest = std::min(soonest, m_pending[i].due);
            continue;
        }
        if (undecided) {
            Decide(m_pending[i]);
            return Next(now);
        }
        if (Awaiting(m_pending[i])) {
            continue;  // the awaited window asks again
        }
        if (m_pending[i].job != &job) {
            return Next(now);  // retargeted
        }
        if (!job.isInit && !job.isKey && state.init == StreamState::Init::Later) {
            StartInit(job.stream, job.timeUs, offer);
            return offer;
        }
        const KeyGate gate = GateOnKey(job, offer);
        if (gate == KeyGate::Wait) {
            continue;  // the key's answer asks again
        }
        if (gate == KeyGate::Fetch) {
            return offer;
        }
        if (gate == KeyGate::Failed) {
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            job.exchange.label = m_label();
            Fail(job, "not fetched: its key failed (" + m_keys[job.keyUri].failure + ")");
            return Next(now);
        }
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        m_waitingKeys.erase(m_waitingKeys.find(job.timeUs));
        job.exchange.label = m_label();
        if (job.attempts > 0) {
            ClearOutcome(job.exchange);
        }
        if (!job.isInit && !job.isKey) {
            m_newestStarted =
                m_newestStarted == UINT64_MAX ? job.timeUs : std::max(m_newestStarted, job.timeUs);
        }
        offer.kind = JobOffer::Kind::Start;
        offer.job = &job;
        return offer;
    }
    const bool idle = m_pending.empty() && m_rechecks.empty();
    offer.kind = m_ending && idle ? JobOffer::Kind::Done : JobOffer::Kind::Wait;
    offer.askAt = soonest;  // a merge or a finished init asks again sooner
    return offer;
}

bool LivePlan::Finished(MediaJob& job, Ticks now) {
    if (job.isKey) {
        FinishKey(job, now);
        return false;
    }
    StreamState& state = m_streams[job.stream];
    const FetchOutcome& outcome = job.exchange.outcome;
    if (job.isInit) {
        state.init = outcome.ok ? StreamState::Init::Ok : StreamState::Init::Failed;
    }
    if (outcome.abandoned && (outcome.ok || !m_closed.empty() || m_stopped)) {
        job.exchange.outcome.abandoned = false;  // it ended, or the session did, first
    }
    if (outcome.abandoned) {
        PlanAgain(job);
        return true;
    }
    if (outcome.ok || job.unfinished || !m_closed.empty() || m_stopped) {
        return true;
    }
    const std::string what = (job.isInit ? "init " : "segment ") + state.info.name +
                             (job.isInit ? "" : " #" + std::to_string(outcome.number));
    if (Gone(outcome) && !job.isInit && m_gone) {
        job.exchange.outcome.error =
            "gone with the presentation's documents (" + outcome.error + ")";
        job.skipped = true;
        ++m_skipped;
        return true;
    }
    if (Gone(outcome) && !job.isInit && job.attempts == 1 && !m_ending) {
        m_transcript.Line(job.exchange.label + "* " + what + ": " + outcome.error +
                          ", refreshing to see whether it left the window");
        m_rechecks.push_back(&job);
        m_waitingKeys.insert(job.timeUs);
        m_refreshWanted = true;
        return false;
    }
    if (Retryable(outcome) && job.attempts <= m_retryLimit) {
        ScheduleRetry(job, what, now);
        return false;
    }
    return true;
}

void LivePlan::EndAfterPlanned(bool gone) {
    m_ending = true;
    m_gone = gone;
    for (MediaJob* job : m_rechecks) {
        Skip(*job, "the presentation ended before it could be fetched again", true);
    }
    m_rechecks.clear();
}

void LivePlan::Close(const std::string& reason) {
    m_closed = reason;
}

bool LivePlan::TakeRefreshWanted() {
    const bool wanted = m_refreshWanted;
    m_refreshWanted = false;
    return wanted;
}

uint64_t LivePlan::LowestWaitingKey() const {
    return m_waitingKeys.empty() ? UINT64_MAX : *m_waitingKeys.begin();
}
