// Jobs are made one per stream ahead of the plan order (the stream heads),
// so the next job in time order is the smallest head; the numbering
// (labels) follows the plan order, not the making. Offered jobs belong to
// the pipeline until handed on, then come back here only to be freed.
#include "MediaPlan.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kInitFailed = "not fetched: the init segment failed";

}  // namespace

MediaPlan::MediaPlan(std::vector<StreamPlan> streams, Maker make, Namer name)
    : m_streams(std::move(streams)),
      m_make(std::move(make)),
      m_name(std::move(name)),
      m_heads(m_streams.size()),
      m_next(m_streams.size(), 0) {
    for (size_t i = 0; i < m_streams.size(); ++i) {
        for (size_t k = 0; k < m_streams[i].inits; ++k) {
            m_inits.Expect(i);
            m_initJobs.push_back(Make(i, true, k));
        }
        if (m_streams[i].segments > 0) {
            m_heads[i] = Make(i, false, 0);
            m_next[i] = 1;
        }
        m_count += m_streams[i].inits + m_streams[i].segments;
    }
}

MediaPlan::~MediaPlan() = default;

std::unique_ptr<MediaJob> MediaPlan::Make(size_t stream, bool isInit, uint64_t position) {
    auto job = std::make_unique<MediaJob>();
    m_make(stream, isInit, position, *job);
    job->stream = stream;
    job->isInit = isInit;
    return job;
}

// The next job in the plan order, numbered; null at the plan's end.
std::unique_ptr<MediaJob> MediaPlan::TakeNext() {
    std::unique_ptr<MediaJob> job;
    if (!m_initJobs.empty()) {
        job = std::move(m_initJobs.front());
        m_initJobs.pop_front();
    } else {
        size_t best = m_heads.size();
        for (size_t i = 0; i < m_heads.size(); ++i) {
            if (m_heads[i] &&
                (best == m_heads.size() || m_heads[i]->timeUs < m_heads[best]->timeUs)) {
                best = i;
            }
        }
        if (best == m_heads.size()) {
            return nullptr;
        }
        job = std::move(m_heads[best]);
        if (m_next[best] < m_streams[best].segments) {
            m_heads[best] = Make(best, false, m_next[best]++);
        }
    }
    m_name(*job);
    return job;
}

JobOffer MediaPlan::Offer(std::unique_ptr<MediaJob> job, JobOffer::Kind kind,
                          const std::string& error) {
    if (kind == JobOffer::Kind::Skip) {
        job->unfinished = true;
        FillDeferredUrl(*job);
        job->exchange.outcome.url = job->exchange.url;
        job->exchange.outcome.range = job->exchange.range;
        job->exchange.outcome.error = error;
    }
    JobOffer offer;
    offer.kind = kind;
    offer.job = job.release();
    return offer;
}

JobOffer MediaPlan::Next(Ticks /*now*/) {
    for (auto it = m_heldBack.begin(); it != m_heldBack.end(); ++it) {
        const InitGate::State init = m_inits.Of((*it)->stream);
        if (m_closed.empty() && init == InitGate::State::Pending) {
            continue;
        }
        std::unique_ptr<MediaJob> job = std::move(*it);
        m_heldKeys.erase(m_heldKeys.find(job->timeUs));
        m_heldBack.erase(it);
        if (!m_closed.empty()) {
            return Offer(std::move(job), JobOffer::Kind::Skip, m_closed);
        }
        return init == InitGate::State::Failed
                   ? Offer(std::move(job), JobOffer::Kind::Skip, kInitFailed)
                   : Offer(std::move(job), JobOffer::Kind::Start, "");
    }
    while (m_heldBack.size() < kMaxHeldBack) {
        std::unique_ptr<MediaJob> job = TakeNext();
        if (!job) {
            break;
        }
        const InitGate::State init = m_inits.Of(job->stream);
        if (!m_closed.empty()) {
            TakeRestOfStream(*job);
            return Offer(std::move(job), JobOffer::Kind::Skip, m_closed);
        }
        if (!job->isInit && init == InitGate::State::Failed) {
            return Offer(std::move(job), JobOffer::Kind::Skip, kInitFailed);
        }
        if (!job->isInit && init == InitGate::State::Pending) {
            m_heldKeys.insert(job->timeUs);
            m_heldBack.push_back(std::move(job));
            continue;
        }
        return Offer(std::move(job), JobOffer::Kind::Start, "");
    }
    // What is held back goes once its init is back, which is when the
    // pipeline asks again.
    bool planLeft = !m_initJobs.empty() || !m_heldBack.empty();
    for (const std::unique_ptr<MediaJob>& head : m_heads) {
        planLeft = planLeft || head != nullptr;
    }
    JobOffer offer;
    offer.kind = planLeft ? JobOffer::Kind::Wait : JobOffer::Kind::Done;
    offer.askAt = UINT64_MAX;
    return offer;
}

bool MediaPlan::Finished(MediaJob& job, Ticks /*now*/) {
    m_inits.Back(job);
    return true;
}

// Once closed, a stream's first never-started segment stands for all the
// ones after it, which are then never made.
void MediaPlan::TakeRestOfStream(MediaJob& job) {
    const size_t stream = job.stream;
    if (job.isInit || !m_heads[stream]) {
        return;
    }
    const uint64_t segments = m_streams[stream].segments;
    job.more = segments - m_next[stream] + 1;  // the head and every position after it
    std::unique_ptr<MediaJob> last =
        m_next[stream] < segments ? Make(stream, false, segments - 1) : std::move(m_heads[stream]);
    job.lastNumber = last->exchange.outcome.number;
    m_heads[stream].reset();
    m_next[stream] = segments;
}

void MediaPlan::Close(const std::string& reason) {
    m_closed = reason;
}

uint64_t MediaPlan::LowestWaitingKey() const {
    uint64_t lowest = m_heldKeys.empty() ? UINT64_MAX : *m_heldKeys.begin();
    for (const std::unique_ptr<MediaJob>& init : m_initJobs) {
        lowest = std::min(lowest, init->timeUs);
    }
    for (const std::unique_ptr<MediaJob>& head : m_heads) {
        if (head) {
            lowest = std::min(lowest, head->timeUs);
        }
    }
    return lowest;
}

void MediaPlan::HandedOn(MediaJob& job) {
    delete &job;
}
