// Signals hang off their queue in a singly linked list guarded by the queue's
// mutex; a waiter sleeps on the queue's condition variable, which runs on the
// monotonic clock so that setting the wall clock never stretches a time-out.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <new>

#include "Tavik_Signal.h"

namespace {

// Lets threads wait on a queue, with a time-out, until one of its signals is set. Setting a signal
// raises its flag and wakes a waiter; the waiter lowers the flag again and hands back the signal's
// user value and id. A queue has to outlive its signals, because setting or releasing a signal
// locks the mutex of the queue it was created on.
struct SignalQ;

struct Signal {
    SignalQ* queue = nullptr;
    void* userValue = nullptr;
    uint32_t userId = 0;
    // Stays up until a wait takes it, so a signal set before the wait begins is not lost, and two
    // sets before one wait count as one.
    bool set = false;
    Signal* next = nullptr;
};

struct SignalQ {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    Signal* signals = nullptr;
};

constexpr long kNanosPerMilli = 1000000L;
constexpr long kNanosPerSecond = 1000000000L;

// Turns a relative time-out into the absolute time that pthread_cond_timedwait expects, read from
// the same clock InitQueue selects.
timespec DeadlineAfter(uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * kNanosPerMilli;
    // Both parts are below one second, so a single carry is enough: 700 ms past the second plus a
    // 1500 ms time-out leaves 1200 ms here, stored as one more second and 200 ms.
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    return deadline;
}

// Takes the first set signal, or returns null. Caller holds the mutex.
Signal* TakeSetSignal(SignalQ* queue) {
    for (Signal* signal = queue->signals; signal != nullptr; signal = signal->next) {
        if (signal->set) {
            signal->set = false;
            return signal;
        }
    }
    return nullptr;
}

// Leaves neither object initialised when it fails, so the caller has just the memory to give back.
bool InitQueue(SignalQ* queue) {
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) {
        return false;
    }
    bool ok = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(&queue->cond, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!ok) {
        return false;
    }
    if (pthread_mutex_init(&queue->mutex, nullptr) != 0) {
        pthread_cond_destroy(&queue->cond);
        return false;
    }
    return true;
}

}  // namespace

int Tavik_SignalQ_Create(Tavik_SignalQHandle* signalQ) {
    if (signalQ == nullptr) {
        return 1;
    }
    *signalQ = nullptr;
    void* memory = malloc(sizeof(SignalQ));
    if (memory == nullptr) {
        return 1;
    }
    auto* queue = new (memory) SignalQ;
    if (!InitQueue(queue)) {
        queue->~SignalQ();
        free(memory);
        return 1;
    }
    *signalQ = queue;
    return 0;
}

int Tavik_SignalQ_Release(Tavik_SignalQHandle signalQ) {
    auto* queue = static_cast<SignalQ*>(signalQ);
    if (queue == nullptr) {
        return 0;
    }
    pthread_cond_destroy(&queue->cond);
    pthread_mutex_destroy(&queue->mutex);
    queue->~SignalQ();
    free(queue);
    return 0;
}

int Tavik_SignalQ_TimedWait(Tavik_SignalQHandle signalQ, uint32_t timeoutMs, void** userValue,
                            uint32_t* userId) {
    auto* queue = static_cast<SignalQ*>(signalQ);
    if (queue == nullptr) {
        return 2;
    }
    // Fixed once before the loop, so wake-ups that bring no signal do not extend the wait.
    const timespec deadline = DeadlineAfter(timeoutMs);
    pthread_mutex_lock(&queue->mutex);
    Signal* signal = TakeSetSignal(queue);
    while (signal == nullptr) {
        int rc = pthread_cond_timedwait(&queue->cond, &queue->mutex, &deadline);
        // Looked for before the time-out is acted on, so a signal set just as time runs out is
        // still delivered.
        signal = TakeSetSignal(queue);
        if (rc == ETIMEDOUT) {
            break;
        }
    }
    // Copied while the mutex is held, since another thread may release the signal once it is
    // unlocked. On a time-out the outputs keep their old values.
    if (signal != nullptr) {
        if (userValue != nullptr) {
            *userValue = signal->userValue;
        }
        if (userId != nullptr) {
            *userId = signal->userId;
        }
    }
    pthread_mutex_unlock(&queue->mutex);
    return signal != nullptr ? 0 : TAVIK_SIGNAL_TIMEOUT;
}

int Tavik_Signal_Create(Tavik_SignalQHandle signalQ, void* userValue, const uint32_t* userId,
                        Tavik_SignalHandle* signalOut) {
    if (signalOut == nullptr) {
        return 1;
    }
    *signalOut = nullptr;
    auto* queue = static_cast<SignalQ*>(signalQ);
    if (queue == nullptr) {
        return 1;
    }
    void* memory = malloc(sizeof(Signal));
    if (memory == nullptr) {
        return 1;
    }
    auto* signal = new (memory) Signal;
    signal->queue = queue;
    signal->userValue = userValue;
    signal->userId = userId != nullptr ? *userId : 0;
    pthread_mutex_lock(&queue->mutex);
    // Goes in at the head, so among several set signals TakeSetSignal picks the one created last.
    signal->next = queue->signals;
    queue->signals = signal;
    pthread_mutex_unlock(&queue->mutex);
    *signalOut = signal;
    return 0;
}

int Tavik_Signal_Set(Tavik_SignalHandle signalHandle) {
    auto* signal = static_cast<Signal*>(signalHandle);
    if (signal == nullptr) {
        return 1;
    }
    SignalQ* queue = signal->queue;
    pthread_mutex_lock(&queue->mutex);
    // Raised under the mutex, so a waiter cannot miss it between finding no flag up and going to
    // sleep.
    signal->set = true;
    pthread_cond_signal(&queue->cond);
    pthread_mutex_unlock(&queue->mutex);
    return 0;
}

int Tavik_Signal_Release(Tavik_SignalHandle signalHandle) {
    auto* signal = static_cast<Signal*>(signalHandle);
    if (signal == nullptr) {
        return 0;
    }
    SignalQ* queue = signal->queue;
    pthread_mutex_lock(&queue->mutex);
    // Walks the pointers that lead to the signals, so unlinking the head needs no special case.
    for (Signal** link = &queue->signals; *link != nullptr; link = &(*link)->next) {
        if (*link == signal) {
            *link = signal->next;
            break;
        }
    }
    pthread_mutex_unlock(&queue->mutex);
    signal->~Signal();
    free(signal);
    return 0;
}
