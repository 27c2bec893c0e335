#ifndef STREAM_SESSION_PROGRESSLINE_H
#define STREAM_SESSION_PROGRESSLINE_H

// The progress line on a terminal: how much media is in, of how much, how
// fast it comes, how much is buffered and when the fetching should end. It
// observes the HTTP layer (bytes, finished segments) and reads the buffer
// from the player's snapshot; the transcript draws it and clears it before
// any other line. Redraws are rate-limited, so a fast transfer costs the
// terminal little, and a thread of its own redraws while no event comes.
// Thread-safe: the HTTP clients report on whichever thread drives them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "HttpClient.h"
#include "HttpObserver.h"
#include "Playback.h"
#include "Transcript.h"

// What one drawing of the line shows; a negative figure is unknown.
struct ProgressFigures {
    double mediaSec = 0;    // media fetched: per period, of the lane that has least
    double totalSec = -1;   // of the presentation; unknown or live: negative
    bool live = false;      // no end to wait for: no ETA
    double rateBps = 0;     // of the last few seconds
    double speed = -1;      // media seconds fetched per wall second
    double bufferSec = -1;  // ahead of the model's playhead
};

// "media 12.0 s of 60.0 s, 2.34 Mbit/s, 3.10× real time, buffer 8.2 s,
// ETA 0:15"; live reads "media 12.0 s of live", without an ETA.
std::string ProgressText(const ProgressFigures& figures);

// "0:15", "12:05", "1:02:03".
std::string EtaText(double seconds);

class ProgressLine : public HttpObserver {
  public:
    using Clock = std::chrono::steady_clock;

    // Draws through `transcript`, and only when it shows a progress line;
    // wall times count from `origin`, the session's start, as the model's.
    ProgressLine(Transcript& transcript, Clock::time_point origin);
    // Stops the redrawing thread.
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The player whose buffer and length the line shows, while the media
    // plays; null when there is none (a live session). Only its Snapshot is
    // read, from any thread.
    void Follow(const Playback* player, bool live);

    void OnStart(const Exchange& exchange) override;
    void OnBody(const Exchange&, size_t bytes) override;
    void OnFinished(const Exchange& exchange) override;
    void OnIdle() override;

    // Clears the line; the next media request shows it again.
    void End();

    // What the line shows now, drawn or not. Media and speed are counted
    // whether or not the line is shown; the rate only where it is.
    ProgressFigures Figures();

  private:
    void DrawLocked(Clock::time_point now);
    void Redraw();
    ProgressFigures FiguresLocked(Clock::time_point now);
    double RateLocked(Clock::time_point now);

    Transcript& m_transcript;
    const bool m_shown;
    Clock::time_point m_origin;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // ends the redrawing thread's wait
    bool m_stop = false;
    const Playback* m_player = nullptr;
    bool m_live = false;
    bool m_active = false;             // media is being fetched: the line is drawn
    Clock::time_point m_mediaStart{};  // the first media request's
    Clock::time_point m_lastDraw{};
    uint64_t m_bytes = 0;
    std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;  // (time, m_bytes)
    // Seconds of media fetched, by period and set id.
    std::map<size_t, std::map<std::string, double>> m_mediaSec;
    // Redraws while no event comes: pacing waits, a stalled link.
    std::thread m_redraw;
};

// Has `line` follow an on-demand session's `player` for the scope's life,
// so that the line never reads a player that is gone.
class ProgressFollow {
  public:
    ProgressFollow(ProgressLine& line, const Playback* player) : m_line(line) {
        m_line.Follow(player, false);
    }
    ~ProgressFollow() { m_line.Follow(nullptr, false); }
    ProgressFollow(const ProgressFollow&) = delete;
    ProgressFollow& operator=(const ProgressFollow&) = delete;

  private:
    ProgressLine& m_line;
};

#endif
