#ifndef STREAM_SESSION_PERIODWINDOW_H
#define STREAM_SESSION_PERIODWINDOW_H

// One index (a sidx, WebM Cues) may serve several Periods, each taking the
// part from its presentationTimeOffset for its own duration: references
// that end before that part or start after it belong to another Period.

#include <cstdint>

// The part of the media timeline a Period plays, in the index's ticks.
struct PeriodWindow {
    uint64_t first = 0;         // presentationTimeOffset
    uint64_t end = UINT64_MAX;  // one past the last tick; UINT64_MAX: unbounded

    // `durationSec` < 0: a Period of unknown length, unbounded.
    static PeriodWindow Of(uint64_t pto, double durationSec, uint64_t timescale) {
        PeriodWindow w;
        w.first = pto;
        // Rounded to the nearest tick; from 1.8e19 (near UINT64_MAX) on, a
        // Period is as good as unbounded, and below it the cast is exact.
        const double ticks = durationSec * static_cast<double>(timescale) + 0.5;
        if (durationSec >= 0 && ticks < 1.8e19 && UINT64_MAX - pto > static_cast<uint64_t>(ticks)) {
            w.end = pto + static_cast<uint64_t>(ticks);
        }
        return w;
    }

    // Whether [start, start + duration) overlaps the window; a reference of
    // no duration counts when it starts inside.
    bool Holds(uint64_t start, uint64_t duration) const {
        const uint64_t stop = UINT64_MAX - start < duration ? UINT64_MAX : start + duration;
        return start < end && (stop > first || (duration == 0 && start >= first));
    }
};

#endif
