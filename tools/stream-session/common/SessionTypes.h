#ifndef STREAM_SESSION_SESSIONTYPES_H
#define STREAM_SESSION_SESSIONTYPES_H

// What a session is asked to do and what it reports, shared by every stage:
// the HTTP layer reads the options, the player fills the report, the output
// and the self-check read it. Nothing here depends on how a session runs.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Presentation.h"
#include "StreamSourceClock.h"

// The exit codes of the tool; RunSession gives every one but kExitCheckFailed
// and kExitUsage (which it gives only for a URL it cannot use).
enum SessionExit {
    kExitOk = 0,
    kExitCheckFailed = 1,
    kExitUsage = 2,             // bad option or URL
    kExitNetwork = 3,           // transfer failure, HTTP error status, bad 206, failed segment
    kExitBadManifest = 4,       // manifest, playlist or index that cannot be read
    kExitUnsupported = 5,       // --no-encrypted, neither DASH nor HLS, an element it cannot play
    kExitTimeLimit = 6,         // --max-time reached before the session ended
    kExitOutputIncomplete = 7,  // played, but --output could not save everything
    kExitSignalBase = 128,      // plus the number of the signal that interrupted it
};

// The longest time any of the options below can give (about 11.5 days);
// RunSession takes a longer one as this.
constexpr double kMaxSessionSeconds = 1e6;

struct SessionOptions {
    std::string url;                   // http:// or https:// manifest or playlist
    uint64_t maxBandwidth = 0;         // 0: no limit
    std::string representationId;      // "": the highest bandwidth within the limit
    std::string textLang;              // --text: add the text set or rendition of this language
    std::string audioLang;             // --lang: prefer audio of this language
    bool noEncrypted = false;          // refuse ContentProtection and EXT-X-KEY, as before
    bool list = false;                 // print every representation, fetch no media
    int parallel = 2;                  // transfers at once, 1 or more
    double connectTimeoutSec = 10;     // per connection
    double stallSec = 20;              // abort a transfer that moves no byte for this long
    double maxTimeSec = 0;             // the whole session; 0: no limit
    bool acceptFull = false;           // take a 200 to a ranged request and cut the range out
    std::vector<std::string> resolve;  // "HOST:PORT:ADDR", as curl's --resolve
    std::string userAgent;             // "": DefaultUserAgent()
    std::string caFile;                // "": libcurl's certificate authorities
    bool showCookieValues = false;     // Cookie values, signed tokens and credentials unmasked
    bool verbose = false;              // also every library log line
    bool progress = true;              // a progress line, when the output is a terminal
    // Keep every request's outcome in SessionReport::fetches (the checking
    // mode and --json read them); off, a long session's report stays small.
    bool recordFetches = true;
    bool abr = false;             // adapt among each set's representations (implies pacing)
    bool pace = false;            // fetch no further than bufferTargetSec ahead
    double bufferTargetSec = 30;  // with abr or pace
    double nowUtcSec = 0;         // places a live snapshot; 0: the wall clock
    double durationSec = 0;       // live: wall-clock play before ending; 0: no limit
    double liveStartSec = -1;     // live: delay behind the edge to start; -1: the document's
    int retries = 2;              // live: retries of a segment after a network error or 5xx
    // Set to a signal's number (SIGINT, SIGTERM) by a handler: the session
    // ends cleanly and RunSession gives 128 + that number.
    const volatile std::sig_atomic_t* interrupt = nullptr;
    // A live session's device UTC clock (null: the platform's) and its pace
    // in presentation seconds per real second: the checking mode moves a
    // clock of its own, faster than real time.
    StreamSourceUTCClock* deviceClock = nullptr;
    double liveClockRate = 1;
    // Called before each request is composed, every redirect hop included, on
    // the thread that composes it (the checking mode moves its clock here).
    std::function<void()> beforeRequest;

    // Bounds on every transfer, whatever the server sends.
    uint64_t speedLimit = 1000;                      // a transfer slower than this many bytes/s ...
    double speedTimeSec = 20;                        // ... over this long fails; 0: never
    uint64_t maxSegmentBytes = uint64_t{1} << 30;    // a media body beyond this fails
    uint64_t maxManifestBytes = uint64_t{64} << 20;  // so does a manifest, playlist, key or index
    bool locationTrusted = false;  // extra headers and credentials follow a cross-origin redirect
    bool noDowngrade = false;      // refuse a redirect from https:// to http://
};

// One HTTP exchange as the session saw it, redirects included.
struct FetchOutcome {
    std::string kind;  // "manifest", "playlist", "index", "key", "init", "segment"
    std::string url;   // as requested, before redirects
    std::optional<ByteRange> range;
    long status = 0;      // of the last hop; 0 when no response came
    size_t bytes = 0;     // body bytes kept (the range cut out with --accept-full)
    size_t received = 0;  // body bytes that came, a failed or cut transfer's included
    bool ok = false;
    std::string error;                   // "" when ok
    std::vector<std::string> redirects;  // every Location followed, absolute, in order
    std::string setId;                   // of the representation; "" for the manifest
    std::string representationId;        // "" for the manifest
    size_t period = 0;                   // index of the representation's period
    uint64_t number = 0;                 // segment number (DASH) or media sequence (HLS)
    double startSec = 0;                 // segment start relative to its period's start
    double durationSec = 0;              // of the segment's media; 0 when not a segment
    // As the player model saw a segment arrive (or given up).
    uint64_t bandwidth = 0;  // of its representation, bit/s
    double arrivalSec = -1;  // wall time from the session's start; -1: never arrived
    double bufferSec = -1;   // media ahead of the playhead then; -1: unknown
    double estimateBps = 0;  // the throughput estimate then; 0: none yet
    bool abandoned = false;  // given up by the adaptation, fetched again lower
};

// Per chosen representation, what its media came to.
struct SetSummary {
    std::string setId, contentType, representationId;
    size_t segments = 0;  // listed
    size_t succeeded = 0;
    size_t failed = 0;
    size_t unfinished = 0;  // never finished: session time limit or an earlier failure
    size_t skipped = 0;     // live: left the window before it could be fetched
    uint64_t bytes = 0;     // of succeeded segments and the init segment only
    double seconds = 0;     // from its first request to its last answer
    std::string notPlayed;  // why its playlist, index or key left it out; "" when it played
};

// The presentation as the session read it.
struct PresentationSummary {
    std::string kind;  // "DASH" or "HLS"; "" when no manifest was read
    bool live = false;
    double durationSec = -1;  // -1 when unknown
    size_t periods = 0;
};

// A switch, a stall or an abandoned download.
struct PlayerEvent {
    std::string kind;                             // "switch", "stall", "abandon"
    double wallSec = 0;                           // from the session's start
    double lengthSec = 0;                         // stall
    std::string set;                              // switch, abandon
    uint64_t fromBandwidth = 0, toBandwidth = 0;  // switch; abandon: from
    std::string reason;                           // switch
    uint64_t number = 0;                          // switch, abandon: the segment it was for
};

// Per adaptation set that adapted.
struct AdaptationFigures {
    std::string set;
    size_t switchesUp = 0, switchesDown = 0, abandons = 0;
    double timeWeightedBps = 0;
    std::vector<std::pair<uint64_t, double>> shares;  // bandwidth, share of media time (0..1)
};

// What the player model made of the session.
struct PlaybackFigures {
    double startupDelaySec = -1;  // -1: the playhead never started
    size_t stalls = 0;
    double stalledSec = 0, longestStallSec = 0;
    double mediaPlayedSec = 0;  // by the session's end
    // Media in, still ahead of the playhead when the session ended: it ends
    // once the last segment is in, not once it has played.
    double bufferedAtEndSec = 0;
    double rebufferingRatio = 0;  // stalled / (played + stalled)
    std::vector<AdaptationFigures> adaptation;
};

// What a live session adds to its report.
struct LiveReport {
    bool live = false;
    size_t refreshes = 0;  // manifest refreshes and playlist reloads answered
    size_t skipped = 0;    // segments that left the window before they could be fetched
    size_t retries = 0;
    size_t keys = 0, keysFailed = 0;  // HLS keys fetched, and those that could not be had
    double behindAtStartSec = -1, behindAtEndSec = -1;  // -1: unknown
    double clockOffsetSec = 0;                          // server minus device
    // Half the round trip of the reading the offset came from (a Date header
    // is also off by up to its second); 0 when not known.
    double clockSpreadSec = 0;
    std::string clockSource;  // "" when not measured
};

struct SessionReport {
    int exitCode = kExitOk;
    LiveReport live;
    std::string error;  // "" when the session succeeded
    PresentationSummary presentation;
    std::vector<FetchOutcome> fetches;  // in the order the requests were sent
    std::vector<SetSummary> sets;
    uint64_t bytes = 0;  // sum of the sets' bytes
    double elapsedSec = 0;
    std::vector<PlayerEvent> events;  // in time order
    PlaybackFigures playback;
};

// The tool's own version, as --version and the User-Agent give it.
constexpr const char* kToolVersion = "2.0";

// "stream-session/<tool version> StreamUtils/<library version>".
std::string DefaultUserAgent();

#endif
