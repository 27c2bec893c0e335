#ifndef STREAM_SESSION_LIVEPLAN_H
#define STREAM_SESSION_LIVEPLAN_H

// The plan of a live presentation: segments come in windows, one per
// refresh (or per recomputation of a window against the clock), and each
// window is merged into what is planned. A segment is known by its stream
// and its key (number, or start time for a timeline), so none is planned
// twice; one that left the window before it could be fetched is skipped,
// which is not a failure. A 404 or 410 asks for a refresh and is decided by
// the next window; a network error or a 5xx answer is retried after a short
// growing back-off. An HLS key is fetched, through the same transfers, when
// the first segment that needs it is due; its segments wait for it, and fail
// when it cannot be had. Keys are kept while a window lists them.
//
// Streams may be grouped as the representations an adaptive player switches
// among: a group's segments are planned by time from whichever of its
// streams first lists them, and each, once due, is fetched from the stream a
// chooser picks (when that one lists it: else from the one that planned it);
// every stream's window is remembered, to fetch from. A grouped stream's
// init is fetched once, just before its first segment; a segment given up
// for its slowness is fetched again from the stream the chooser names next.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "JobSource.h"
#include "Presentation.h"
#include "Transcript.h"

struct LiveStreamInfo {
    std::string name;  // "video/1"
    std::string setId, contentType;
    std::string repId;
    std::optional<MediaRef> init;
    double periodStartSec = 0;  // of the presentation: part of each job's key
    size_t period = 0;          // index, in the order the session met the periods
    uint64_t bandwidth = 0;     // of the representation, bit/s
    uint64_t timescale = 1;
    bool keyedByTime = false;  // SegmentTimeline: segments are known by their start
    // The adaptation group it belongs to (SIZE_MAX: none); a group's streams
    // are added in ascending bandwidth.
    size_t group = SIZE_MAX;
};

// The key that opens a live segment, as the playlist that listed it said.
struct LiveSegmentKey {
    std::string uri;      // an http(s) key of the identity format
    bool aes128 = false;  // AES-128: the segment must decrypt; SAMPLE-AES: only fetched
    std::string iv;       // 16 bytes: the tag's IV, or the media sequence number
};

// A segment of a window, in the stream's timescale; `shift` already applied.
struct WindowSegment {
    Segment segment;
    uint64_t key = 0;                      // number or start time
    std::optional<LiveSegmentKey> cipher;  // none: in the clear (or a key not fetched)
    // An availabilityTimeOffset lets a segment be asked for before its end,
    // from an origin that sends it as it grows; one that answers 404 until
    // the end gets the request again then: this tick (0: at once).
    Ticks completeAt = 0;
};

// The keys of a window's first and last segment.
struct WindowSpan {
    uint64_t first = 0;
    uint64_t last = 0;
};

// What an adaptive player decides for a group, asked on the plan's thread.
class LiveChooser {
  public:
    virtual ~LiveChooser() = default;
    // The stream (an index into the group's, ascending bandwidth) to fetch
    // segment `number` from.
    virtual size_t Choose(size_t group, uint64_t number) = 0;
    // Stream `index` of the group was given up for segment `number`: the
    // one to fetch it from again.
    virtual size_t Abandoned(size_t group, size_t index, uint64_t number) = 0;
};

class LivePlan : public JobSource {
  public:
    // `label` gives each request's transcript prefix as it is started.
    LivePlan(Transcript& transcript, int retries, std::function<std::string()> label);

    // A stream to follow; its init job is planned at once. Returns its index.
    size_t AddStream(const LiveStreamInfo& info);

    // Merges a window of `stream` (`span`: none when it is empty): of the
    // segments `fresh` (the window's newest, in order), those from `fromKey`
    // on (the first window) or after the last one planned (later windows)
    // are planned, due at once; planned ones before the window are skipped.
    // `read`: the window is a document's just fetched, which decides the
    // segments a 404 left waiting; a window the clock moved on does not.
    // Returns how many were new.
    size_t Merge(size_t stream, std::optional<WindowSpan> span,
                 const std::vector<WindowSegment>& fresh, std::optional<uint64_t> fromKey,
                 bool read = true);
    // Who decides the groups' streams; none: each group's first. Outlives
    // the plan's use.
    void SetChooser(LiveChooser* chooser) { m_chooser = chooser; }
    // The groups' streams, by group, in the order added.
    const std::vector<std::vector<size_t>>& Groups() const { return m_groups; }
    // Whether `stream` is a group's stream other than its first.
    bool Alternate(size_t stream) const {
        const size_t group = m_streams[stream].info.group;
        return group != SIZE_MAX && m_groups[group].front() != stream;
    }
    // Whether `stream`'s playlist is to be reloaded: it is in no group, or
    // it is the one its group chose last.
    bool Followed(size_t stream) const {
        const size_t group = m_streams[stream].info.group;
        return group == SIZE_MAX || m_groupCurrent[group] == stream;
    }
    // How a line about `stream`'s timeline names it: a group that adapts by
    // its lane ("video"), any other stream by its name ("video/1").
    const std::string& TimelineName(size_t stream) const {
        const size_t group = m_streams[stream].info.group;
        return group != SIZE_MAX && m_groups[group].size() > 1 ? m_laneNames[m_streams[stream].lane]
                                                               : m_streams[stream].info.name;
    }
    // The stream's index in its group.
    size_t RenditionOf(size_t stream) const { return m_streams[stream].rendition; }
    // The player model's lane of `stream`: one per content type (or set, for
    // an untyped one), across periods, in the order the streams were added.
    size_t LaneOf(size_t stream) const { return m_streams[stream].lane; }
    const std::vector<std::string>& LaneNames() const { return m_laneNames; }

    // The key of the last segment planned for `stream`; none before any.
    std::optional<uint64_t> LastKey(size_t stream) const { return m_streams[stream].lastKey; }

    // The presentation ended: Done once every planned job is back. No
    // window comes after the last: a 404 or 410 waiting for one is skipped,
    // and one answered from now on fails, unless `gone` (the documents were
    // deleted, and a segment that answers 404 went with them): skipped too.
    void EndAfterPlanned(bool gone = false);
    // --duration reached: nothing more starts; Done once the running are back.
    void StopPlanning() { m_stopped = true; }

    // Whether a 404 asked for a refresh since the last call.
    bool TakeRefreshWanted();
    // Segments planned so far, of any stream (inits excluded).
    size_t Planned() const { return m_planned; }
    size_t Skipped() const { return m_skipped; }
    size_t Retries() const { return m_retries; }
    const LiveStreamInfo& Stream(size_t stream) const { return m_streams[stream].info; }
    size_t Streams() const { return m_streams.size(); }
    // The newest segment handed out, as a job key (UINT64_MAX when none).
    uint64_t NewestStartedKey() const { return m_newestStarted; }

    // A key fetched before the live phase (`bytes`, its answer): not
    // fetched again while a window lists it.
    void KnowKey(const std::string& uri, const std::string& bytes);
    // Keys held now: those the last windows list, and those fetching.
    size_t CachedKeys() const { return m_keys.size(); }
    // The outcome of each key fetch, in the order they were answered.
    const std::vector<FetchOutcome>& KeyFetches() const { return m_keyFetches; }
    size_t KeysFetched() const { return m_keysFetched; }
    size_t KeysFailed() const { return m_keysFailed; }

    JobOffer Next(Ticks now) override;
    bool Finished(MediaJob& job, Ticks now) override;
    void Close(const std::string& reason) override;
    uint64_t LowestWaitingKey() const override;

  private:
    // A segment a grouped stream's window offered, to fetch from if chosen.
    struct Offered {
        uint64_t timeUs = 0;  // as a job's key
        WindowSegment entry;
    };
    struct StreamState {
        LiveStreamInfo info;
        // Later: a grouped stream's init, fetched before its first segment.
        enum class Init { None, Later, Pending, Ok, Failed } init = Init::None;
        size_t lane = 0;
        size_t rendition = 0;             // in its group
        std::deque<Offered> offered;      // grouped: its window's segments, oldest first
        size_t merges = 0;                // windows merged
        std::optional<uint64_t> lastKey;  // the last key planned
        std::set<std::string> keyUris;    // the HLS keys its last window lists
    };
    struct KeyState {
        enum class State { Fetching, Ok, Failed } state = State::Fetching;
        std::string bytes;    // Ok: the key; never printed
        std::string failure;  // Failed: why, its URI masked
    };
    struct Pending {
        Ticks due = 0;
        MediaJob* job = nullptr;
        bool decided = false;  // grouped: its stream was chosen
        // Grouped: the stream chosen, whose next window is awaited when it
        // did not list the segment yet (SIZE_MAX: none), and its windows then.
        size_t awaited = SIZE_MAX;
        size_t awaitedMerges = 0;
    };

    MediaJob& NewJob(size_t stream, const MediaRef& ref, const char* kind);
    // The start of `entry` of `stream`'s window, as a job's key.
    uint64_t StartUs(size_t stream, const WindowSegment& entry) const;
    // A job for a segment of `stream`'s window, not yet planned.
    MediaJob& SegmentJob(size_t stream, const WindowSegment& entry);
    void Remember(size_t stream, std::optional<WindowSpan> span,
                  const std::vector<WindowSegment>& fresh);
    const WindowSegment* OfferedAt(size_t stream, uint64_t timeUs) const;
    bool Undecided(const Pending& pending) const;
    // Puts the chosen stream's segment in place of the planned one, or
    // awaits its next window.
    void Decide(Pending& pending);
    // Whether `pending` still awaits its chosen stream's window.
    bool Awaiting(Pending& pending);
    void Retarget(Pending& pending, size_t stream, const WindowSegment& entry);
    void StartInit(size_t stream, uint64_t timeUs, JobOffer& offer);
    // A grouped segment given up: planned again from the chooser's stream.
    void PlanAgain(const MediaJob& job);
    void Skip(MediaJob& job, const std::string& reason, bool skipped);
    void Recheck(size_t stream, std::optional<WindowSpan> span);
    void Fail(MediaJob& job, const std::string& reason);
    // For a segment due now: whether its key lets it start; may set
    // `offer` to the key's fetch, or hand the segment on as failed.
    enum class KeyGate { Open, Wait, Fetch, Failed };
    KeyGate GateOnKey(MediaJob& job, JobOffer& offer);
    void FinishKey(MediaJob& job, Ticks now);
    void ScheduleRetry(MediaJob& job, const std::string& what, Ticks now);
    void DropUnlistedKeys();

    Transcript& m_transcript;
    LiveChooser* m_chooser = nullptr;
    std::vector<std::vector<size_t>> m_groups;
    std::vector<std::optional<uint64_t>> m_groupNewestUs;  // the newest start planned, by group
    std::vector<size_t> m_groupCurrent;                    // the stream chosen last, by group
    std::vector<std::string> m_laneNames;
    int m_retryLimit;
    std::function<std::string()> m_label;
    std::deque<MediaJob> m_jobs;  // every job ever planned, in place
    std::vector<StreamState> m_streams;
    std::vector<Pending> m_pending;          // due, in the order planned
    std::deque<MediaJob*> m_toHandOn;        // skipped, handed on without a transfer, in order
    std::vector<MediaJob*> m_rechecks;       // 404 or 410, waiting for the next window
    std::multiset<uint64_t> m_waitingKeys;   // of pending, recheck and skip jobs
    std::map<std::string, KeyState> m_keys;  // by URI
    std::vector<FetchOutcome> m_keyFetches;
    size_t m_keysFetched = 0, m_keysFailed = 0;
    bool m_refreshWanted = false;
    bool m_ending = false;
    bool m_gone = false;  // the presentation ended with its documents deleted
    bool m_stopped = false;
    std::string m_closed;
    size_t m_planned = 0, m_skipped = 0, m_retries = 0;
    uint64_t m_newestStarted = UINT64_MAX;
};

// The segment key of `segment` for a stream keyed by time or by number.
inline uint64_t WindowKey(const Segment& segment, bool byTime) {
    return byTime ? segment.time : segment.number;
}

#endif
