/*
 * Hands out a caller-owned list of jobs front to back, each once, either to start or to skip with
 * a reason. The constructor registers the init jobs with the gate, Next asks the gate before
 * offering a segment, and Finished tells it what came back. The waiting flags and the time keys
 * must change together, or LowestWaitingKey would hold the consumer back for a job already
 * offered.
 */
#include "JobList.h"

#include <cstdint>

JobList::JobList(std::vector<MediaJob>& jobs) : m_jobs(jobs), m_waiting(jobs.size(), true) {
    for (const MediaJob& job : jobs) {
        if (job.isInit) {
            m_inits.Expect(job.stream);
        }
        m_waitingKeys.insert(job.timeUs);
    }
}

JobOffer JobList::SkipAt(size_t i, const std::string& reason) {
    MediaJob& job = m_jobs[i];
    m_waiting[i] = false;
    // Erasing through find removes one entry; erasing by value would also drop other waiting jobs
    // with the same time.
    m_waitingKeys.erase(m_waitingKeys.find(job.timeUs));
    job.unfinished = true;
    FillDeferredUrl(job);
    job.exchange.outcome.url = job.exchange.url;
    job.exchange.outcome.range = job.exchange.range;
    job.exchange.outcome.error = reason;
    JobOffer offer;
    offer.kind = JobOffer::Kind::Skip;
    offer.job = &job;
    return offer;
}

JobOffer JobList::Next(Ticks /*now*/) {
    while (m_first < m_jobs.size() && !m_waiting[m_first]) {
        ++m_first;
    }
    bool blocked = false;
    for (size_t i = m_first; i < m_jobs.size(); ++i) {
        if (!m_waiting[i]) {
            continue;
        }
        MediaJob& job = m_jobs[i];
        if (!m_closed.empty()) {
            return SkipAt(i, m_closed);
        }
        const InitGate::State init = m_inits.Of(job.stream);
        if (!job.isInit && init == InitGate::State::Failed) {
            return SkipAt(i, "not fetched: the init segment failed");
        }
        if (!job.isInit && init == InitGate::State::Pending) {
            // The scan goes on past a blocked segment, so its init or another stream's job further
            // down can still start.
            blocked = true;
            continue;
        }
        m_waiting[i] = false;
        m_waitingKeys.erase(m_waitingKeys.find(job.timeUs));
        JobOffer offer;
        offer.kind = JobOffer::Kind::Start;
        offer.job = &job;
        return offer;
    }
    JobOffer offer;
    // Jobs held back by an init are offered once it comes back, which is
    // when the pipeline asks again.
    offer.kind = blocked ? JobOffer::Kind::Wait : JobOffer::Kind::Done;
    offer.askAt = UINT64_MAX;
    return offer;
}

bool JobList::Finished(MediaJob& job, Ticks /*now*/) {
    m_inits.Back(job);
    return true;
}

void JobList::Close(const std::string& reason) {
    m_closed = reason;
}

uint64_t JobList::LowestWaitingKey() const {
    return m_waitingKeys.empty() ? UINT64_MAX : *m_waitingKeys.begin();
}
