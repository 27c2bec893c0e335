// Media fetched is counted per lane (a period's adaptation set) from the
// segments that came whole; a period counts as its lane with least, since
// that is what could play, and the periods add up. The buffer is the
// player's, drained by the time since its model last moved, since between
// arrivals nobody moves it.
#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "Figures.h"

namespace {

// At most ten drawings a second.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The rate is of the bytes that came in this much time.
constexpr auto kRateWindow = std::chrono::seconds(3);
constexpr int kSecPerMin = 60;
constexpr int kSecPerHour = 3600;

std::string Fixed1(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Two decimals below ten and one from there on. The limit is 9.995 and not 10 because two decimals
// would round that value up to "10.00": 9.99 stays "9.99", while 9.996 becomes "10.0".
std::string Speed(double speed) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", speed >= 9.995 ? 1 : 2, speed);
    return text;
}

double Seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

}  // namespace

std::string EtaText(double seconds) {
    // Rounded to whole seconds; a week is as far as the line counts.
    constexpr double kLongest = 7.0 * 24 * kSecPerHour;
    // The value is clamped before the cast, since converting a double that does not fit a long is
    // undefined. A near-zero speed can make it huge, and it then shows as 168:00:00. Adding 0.5
    // rounds to the nearest second.
    const long total = static_cast<long>(std::min(std::max(seconds, 0.0), kLongest) + 0.5);
    const long hours = total / kSecPerHour;
    // Evaluated from left to right: 3725 % 3600 is 125, and 125 / 60 is 2, so 3725 s reads
    // "1:02:05".
    const long minutes = total % kSecPerHour / kSecPerMin;
    const long secs = total % kSecPerMin;
    char text[32];
    if (hours > 0) {
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
    } else {
        snprintf(text, sizeof text, "%ld:%02ld", minutes, secs);
    }
    return text;
}

std::string ProgressText(const ProgressFigures& figures) {
    std::string text = "media " + Fixed1(figures.mediaSec) + " s of ";
    if (figures.live) {
        text += "live";
    } else if (figures.totalSec >= 0) {
        text += Fixed1(figures.totalSec) + " s";
    } else {
        text += "?";
    }
    text += ", " + RateText(figures.rateBps);
    if (figures.speed >= 0) {
        text += ", " + Speed(figures.speed) + "× real time";
    }
    if (figures.bufferSec >= 0) {
        text += ", buffer " + Fixed1(figures.bufferSec) + " s";
    }
    if (!figures.live) {
        // With 12 s of 60 s in at 3.10 times real time, 48 / 3.1 is 15.5 s and the text says
        // "0:15". An unknown length or a speed that is not positive gives "-".
        const bool known = figures.totalSec >= 0 && figures.speed > 0;
        // Segments can add up to slightly more than the stated length, and the time left must not
        // turn negative then.
        const double left = std::max(figures.totalSec - figures.mediaSec, 0.0);
        text += ", ETA " + (known ? EtaText(left / figures.speed) : std::string("-"));
    }
    return text;
}

ProgressLine::ProgressLine(Transcript& transcript, Clock::time_point origin)
    : m_transcript(transcript), m_shown(transcript.ShowsProgress()), m_origin(origin) {
    // The thread uses the other members at once, so it starts in the body, when all of them are
    // initialised. Where no line is shown there is no thread, hence the joinable test in the
    // destructor.
    if (m_shown) {
        m_redraw = std::thread([this] { Redraw(); });
    }
}

ProgressLine::~ProgressLine() {
    {
        // Setting m_stop under the mutex means Redraw either sees it before waiting or is already
        // waiting when the notify comes. The lock must be released before the join, because Redraw
        // needs it to wake up and leave.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_redraw.joinable()) {
        m_redraw.join();
    }
}

void ProgressLine::Redraw() {
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_stop) {
        // The wait gives up the mutex, so events get through between drawings. An early wake-up
        // does no harm, as DrawLocked limits the rate itself.
        m_wake.wait_for(hold, kRedrawEvery);
        if (!m_stop) {
            DrawLocked(Clock::now());
        }
    }
}

void ProgressLine::Follow(const Playback* player, bool live) {
    // Drawing reads the player under this mutex, so once Follow(nullptr, ...) returns no thread is
    // still using the old player and it may be destroyed.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_player = player;
    m_live = live;
}

void ProgressLine::OnStart(const Exchange& exchange) {
    const std::string& kind = exchange.outcome.kind;
    if (kind != "segment" && kind != "init") {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    // Only the request that makes the line active sets the start of the speed's clock; those that
    // follow while it is active leave it alone.
    if (!m_active) {
        m_active = true;
        m_mediaStart = Clock::now();
    }
}

void ProgressLine::OnBody(const Exchange&, size_t bytes) {
    if (!m_shown) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    // Bytes of any exchange count, manifests included, so the rate is that of the whole session's
    // traffic.
    m_bytes += bytes;
    DrawLocked(Clock::now());
}

void ProgressLine::OnFinished(const Exchange& exchange) {
    const FetchOutcome& outcome = exchange.outcome;
    if (outcome.kind != "segment" || !outcome.ok) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    // Counted even when no line is shown, because Figures reports media and speed either way.
    m_mediaSec[outcome.period][outcome.setId] += outcome.durationSec;
    DrawLocked(exchange.finished);
}

void ProgressLine::OnIdle() {
    if (!m_shown) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    DrawLocked(Clock::now());
}

void ProgressLine::End() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Cleared before the transcript removes the line; otherwise the redrawing thread could put
        // it back right after.
        m_active = false;
    }
    m_transcript.EndProgress();
}

void ProgressLine::DrawLocked(Clock::time_point now) {
    if (!m_shown || !m_active || now - m_lastDraw < kRedrawEvery) {
        return;
    }
    m_lastDraw = now;
    m_transcript.Progress(ProgressText(FiguresLocked(now)));
}

ProgressFigures ProgressLine::Figures() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return FiguresLocked(Clock::now());
}

ProgressFigures ProgressLine::FiguresLocked(Clock::time_point now) {
    ProgressFigures figures;
    figures.live = m_live;
    if (!m_mediaSec.empty()) {
        for (const auto& period : m_mediaSec) {
            // A period's entry is made together with its first lane, so begin() is valid. With 20
            // s of video and 16 s of audio the period counts 16 s; a next one with 4 s and 6 s
            // adds 4, giving 20 s.
            double least = period.second.begin()->second;
            for (const auto& lane : period.second) {
                least = std::min(least, lane.second);
            }
            figures.mediaSec += least;
        }
        const double wall = Seconds(now - m_mediaStart);
        // Right after the start the quotient would be meaningless, so speed stays negative and
        // ProgressText leaves it out.
        if (wall >= kMinMeasurableSec) {
            figures.speed = figures.mediaSec / wall;
        }
    }
    figures.rateBps = RateLocked(now);
    if (m_player != nullptr) {
        const PlayerSnapshot player = m_player->Snapshot();
        // The model's times count from the session's origin, not from the first media request, so
        // the drain must be worked out on that clock.
        figures.bufferSec = player.BufferAt(Seconds(now - m_origin));
        if (!m_live) {
            figures.totalSec = player.presentationSec;
        }
    }
    return figures;
}

double ProgressLine::RateLocked(Clock::time_point now) {
    m_samples.emplace_back(now, m_bytes);
    // Drops the oldest sample while the next one is itself old enough to span the window. With
    // samples at 0, 1, 2.5 and 4 s and now at 4 s, the one at 0 goes and the one at 1 stays:
    // 1,500,000 bytes since then make 1,500,000 * 8 / 3 = 4 Mbit/s.
    while (m_samples.size() > 2 && now - m_samples[1].first >= kRateWindow) {
        m_samples.pop_front();
    }
    const double span = Seconds(now - m_samples.front().first);
    // The first call finds only the sample it has just added, a span of zero that cannot be
    // divided by.
    if (span < kMinMeasurableSec) {
        return 0;
    }
    return static_cast<double>(m_bytes - m_samples.front().second) * 8 / span;
}
