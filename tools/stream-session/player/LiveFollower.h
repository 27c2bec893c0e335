#ifndef STREAM_SESSION_LIVEFOLLOWER_H
#define STREAM_SESSION_LIVEFOLLOWER_H

// Follows a live presentation as a player's network thread does, as one
// scheduler task beside the transfer task: it refreshes the MPD at its
// minimumUpdatePeriod (following its Location), recomputes a $Number$
// window against the server's clock when the next segment is due, and
// reloads each chosen HLS media playlist after its target duration (half
// of it when it did not change). Every window goes into the live plan.
// Times of the task come from the library's tick clock; it never blocks:
// its requests go through its own HTTP client, moved on a little each pass.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LivePlan.h"
#include "Presentation.h"
#include "Scheduler.h"
#include "ServerClock.h"
#include "StreamSourceClock.h"
#include "Transcript.h"

struct LiveSettings {
    double durationSec = 0;    // 0: until the presentation ends
    double liveStartSec = -1;  // how far behind the edge to start; -1: the document's
    uint64_t maxBandwidth = 0;
    std::string representationId;
    // Seconds of the presentation per second of the tick clock: above 1 for
    // a check that moves its clock faster than real time.
    double clockRate = 1;
};

// A stream chosen before the live phase: where to find it again.
struct FollowedChoice {
    LiveStreamInfo info;
    size_t period = 0;                    // index in the first presentation
    size_t set = 0;                       // index in its period
    std::string playlistUrl;              // HLS
    const Representation* rep = nullptr;  // as first loaded (HLS: its first playlist)
};

struct LiveFigures {
    size_t refreshes = 0;  // manifest refreshes and playlist reloads answered
    double behindAtStartSec = -1;
    double startDelaySec = -1;  // the delay behind the edge it chose to start at
    double behindAtEndSec = -1;
    bool durationReached = false;
    bool ended = false;  // the presentation ended
};

class LiveFollower : public SchedulerTaskParamBase {
  public:
    LiveFollower(HttpClient& client, LivePlan& plan, ServerClock& clock, StreamSourceClock& ticks,
                 Transcript& transcript, std::function<std::string()> label,
                 const LiveSettings& settings);
    ~LiveFollower() override;

    // Sets up the streams and plans the first window, on the calling thread
    // before the pipeline runs. `manifestText` came from `finalUrl`.
    void StartDash(const std::string& manifestUrl, const std::string& manifestText,
                   const std::string& finalUrl, const std::vector<FollowedChoice>& chosen);
    void StartHls(const std::vector<FollowedChoice>& chosen);

    // For the scheduler: one pass.
    static int Run(void* param);

    const LiveFigures& Figures() const { return m_figures; }
    // The outcomes of its refreshes and reloads, in order.
    const std::vector<FetchOutcome>& Fetches() const { return m_fetches; }
    // How far the newest segment started (a job key, in microseconds) is
    // behind the live edge of the last window; -1 when unknown.
    double BehindNowSec(uint64_t newestKeyUs) const;

  private:
    struct Followed {
        size_t plan = 0;
        std::string periodId;
        size_t set = 0;
        std::string repId;
        Addressing addressing = Addressing::TemplateNumber;
        double periodStartSec = 0;
        double periodDurationSec = -1;  // -1 while it has no end
        // HLS
        std::string playlistUrl;
        std::string lastText;
        Ticks nextReload = 0;
        Ticks changedAt = 0;
        bool stallReported = false;
        double targetSec = 0;
        bool ended = false;
        int goneRun = 0;  // reloads answered 404 or 410 in a row
        std::optional<uint64_t> firstSeq;
        std::optional<uint64_t> firstDiscontinuity;  // EXT-X-DISCONTINUITY-SEQUENCE used last
        uint64_t discontinuityLift = 0;              // added to a playlist's that was not raised
        // The last window's starts (shift applied), by discontinuity
        // sequence and media sequence: a segment is the same across reloads
        // only when both match.
        std::map<std::pair<uint64_t, uint64_t>, uint64_t> startMsBySeq;
        uint64_t endMs = 0;  // of the last window
        // DASH: the newest segment of the last window
        std::optional<Segment> newest;
        uint64_t timescale = 1;
        double availabilityOffsetSec = 0;  // its availabilityTimeOffset; may be infinite
    };

    void Step();
    void StartFetch(size_t stream, Ticks now);  // SIZE_MAX: the manifest; - 2: the clock
    void FetchDone(Ticks now);
    void RefreshFailed(size_t stream, const std::string& label);
    void EndIfEveryPlaylistEnded();
    void ResyncFromRefresh(const Presentation& presentation, const std::string& label);
    void ClockFetchDone();
    void ShowResync(bool moved, const std::string& label);
    void ApplyDash(const Presentation& presentation, bool first, const std::string& label);
    size_t MergeDashStream(Followed& followed, const Presentation& presentation, double now,
                           bool first, double startAtSec, size_t& inWindow);
    void ChooseNewPeriod(const Period& period);
    void ScheduleWindow(const Presentation& presentation, Ticks now);
    void ApplyPlaylist(size_t stream, const std::string& text, const std::string& url,
                       const std::string& label, Ticks now);
    size_t MergeHls(Followed& followed, const Representation& rep, bool first, size_t& inWindow);
    Ticks CompleteAt(const Presentation& presentation, const Representation& rep,
                     const Period& period, const Segment& segment);
    void ShowStart(const Followed& followed, uint64_t number, double atSec);
    void ShowKeys(const Followed& followed, const Representation& rep, uint64_t from);
    uint64_t DiscontinuityBase(Followed& followed, const Representation& rep);
    uint64_t HlsStart(const Representation& rep, const std::vector<WindowSegment>& window);
    void End(const std::string& line, bool gone = false);  // gone: its documents were deleted
    // Whether every playlist followed has ended (one not reloaded counts).
    bool AllEnded() const;
    std::vector<const Followed*> HlsTimeSources(const Followed& followed) const;
    void CheckDuration(Ticks now);
    Ticks TicksUntil(double serverSec);
    Ticks ToTicks(double sec) const;  // presentation seconds as ticks, at the clock rate
    double ToSec(Ticks ticks) const;

    HttpClient& m_client;
    LivePlan& m_plan;
    ServerClock& m_clock;
    StreamSourceClock& m_ticks;
    Transcript& m_transcript;
    std::function<std::string()> m_label;
    LiveSettings m_settings;
    std::vector<Followed> m_streams;
    bool m_dash = false;
    std::string m_manifestUrl;  // the MPD's Location once it gave one
    std::string m_manifestText, m_manifestFinalUrl;
    LiveTiming m_timing;
    Presentation m_presentation;  // the last MPD read; its indexes give each window
    std::vector<std::string> m_knownPeriods;
    std::optional<Ticks> m_nextRefresh, m_nextWindow;
    bool m_windowRead = true;  // false while the clock, not a document, gives the window
    Exchange m_exchange;
    int m_manifestGoneRun = 0;         // refreshes answered 404 or 410 in a row
    size_t m_fetching = SIZE_MAX - 1;  // SIZE_MAX: manifest; SIZE_MAX - 1: nothing
    Ticks m_startTick = 0;
    Ticks m_fetchStart = 0;
    double m_fetchSentMs = 0;  // the device's UTC when the fetch went out
    bool m_clockDue = false;   // a UTCTiming source is to be read again
    Ticks m_lastClockRead = 0;
    std::string m_startWhy;  // what set the start delay
    bool m_finished = false;
    bool m_noSegmentReported = false;
    double m_edgeSec = -1;  // presentation time of the newest segment end of the last window
    LiveFigures m_figures;
    std::vector<FetchOutcome> m_fetches;
};

#endif
