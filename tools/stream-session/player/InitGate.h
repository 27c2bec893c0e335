#ifndef STREAM_SESSION_INITGATE_H
#define STREAM_SESSION_INITGATE_H

// Whether a stream's segments may start: they wait for every init job of
// their stream (an HLS playlist whose EXT-X-MAP changes has several), and
// any one failing fails them. Shared by the plans that hand out media jobs.

#include <cstddef>
#include <vector>

#include "MediaJob.h"

class InitGate {
  public:
    enum class State { None, Pending, Ok, Failed };

    // One more init job of `stream` is to come back before its segments go.
    void Expect(size_t stream) {
        Grow(stream);
        m_states[stream] = State::Pending;
        ++m_pending[stream];
    }

    State Of(size_t stream) const {
        return stream < m_states.size() ? m_states[stream] : State::None;
    }

    // A started job came back; only its stream's inits change the state.
    void Back(const MediaJob& job) {
        if (!job.isInit || Of(job.stream) == State::Failed || Of(job.stream) == State::None) {
            return;
        }
        const size_t left = --m_pending[job.stream];
        m_states[job.stream] = !job.exchange.outcome.ok ? State::Failed
                               : left == 0              ? State::Ok
                                                        : State::Pending;
    }

  private:
    void Grow(size_t stream) {
        if (stream >= m_states.size()) {
            m_states.resize(stream + 1, State::None);
            m_pending.resize(stream + 1, 0);
        }
    }

    std::vector<State> m_states;    // per stream
    std::vector<size_t> m_pending;  // per stream: its init jobs not yet back
};

#endif
