#ifndef STREAM_SESSION_PRESENTATION_H
#define STREAM_SESSION_PRESENTATION_H

// What the session plays, whichever manifest format it came from. DASH and
// HLS are both reduced to periods of adaptation sets of representations, each
// with an optional init segment and an index of absolute segment references
// (SegmentIndex.h), so the fetching side never looks at a manifest again. All
// URLs are absolute.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SegmentIndex.h"
#include "UriResolve.h"
#include "UtcTiming.h"

// A DASH ContentProtection descriptor, listed as found: the media are
// fetched as usual and licences are not this tool's business.
struct Protection {
    std::string scheme;      // @schemeIdUri
    std::string value;       // @value, e.g. "cenc"
    std::string defaultKid;  // @cenc:default_KID, "" when absent
    bool pssh = false;       // a cenc:pssh child is present
};

// An HLS EXT-X-KEY (or EXT-X-SESSION-KEY): the key that applies from segment
// position `firstSegment` (0-based, in playlist order) until the next key.
struct HlsKey {
    std::string method;             // "NONE", "AES-128", "SAMPLE-AES", ...
    std::string uri;                // absolute; "" for METHOD=NONE
    std::string keyFormat;          // KEYFORMAT, "identity" when absent
    std::optional<std::string> iv;  // IV as 16 raw bytes; empty: the media sequence number
    size_t firstSegment = 0;
    bool fetchable = false;  // an http(s) URI of the identity format: the session fetches it
    std::string note;        // why it is not fetched, when it is not
};

// An HLS EXT-X-MAP: the init segment of the segments from position
// `firstSegment` (0-based) until the next map. A playlist may change it
// (RFC 8216 4.3.2.5), as when a discontinuity brings new encoding.
struct HlsMap {
    size_t firstSegment = 0;
    MediaRef media;
};

// Whether the default choice takes a set or representation: OnRequest ones
// (trick play, I-frame playlists, alternative video) play only when named by
// --representation; Never ones (an EssentialProperty this tool does not
// know) do not play at all. The note says why.
enum class Choice { Default, OnRequest, Never };

// How a representation's segments were addressed in the manifest.
enum class Addressing {
    TemplateNumber,
    TemplateTimeline,
    SegmentList,
    SegmentBase,
    HlsMediaPlaylist
};

// A short name for listings: "SegmentTemplate $Number$", "SegmentTimeline",
// "SegmentList", "SegmentBase", "HLS media playlist".
const char* AddressingName(Addressing addressing);

// Timescale of every HLS representation: segment times and durations are in
// milliseconds.
constexpr uint64_t kHlsTimescale = 1000;

// The most Representations (HLS: variants and renditions) one presentation
// may list. Each is held at about a kilobyte whatever its text, so this
// bounds what a document of short elements can make the reader hold; real
// presentations list tens, or a few thousand over many Periods.
constexpr uint64_t kMaxRepresentations = 200000;

// TimeLimit: the reader stopped because the caller's deadline passed.
enum class ManifestStatus { Ok, NotAManifest, Unsupported, Malformed, TimeLimit };

struct Representation {
    std::string id;
    uint64_t bandwidth = 0;  // bits per second
    std::string codecs;
    std::string mimeType;
    int width = 0;
    int height = 0;
    Addressing addressing = Addressing::SegmentList;
    uint64_t timescale = 1;
    std::optional<MediaRef> init;    // init segment (DASH Initialization / HLS EXT-X-MAP)
    std::optional<MediaRef> index;   // SegmentBase indexRange: fetch it, then ReadSidx
    SegmentIndex segments;           // empty for SegmentBase until ReadSidx fills it
    std::string playlistUrl;         // HLS: its media playlist (segments empty until loaded)
    std::string audioGroup;          // HLS EXT-X-STREAM-INF AUDIO=, or the rendition's GROUP-ID
    std::vector<std::string> notes;  // e.g. "EXT-X-KEY METHOD=AES-128: not decrypted"
    uint64_t presentationTimeOffset = 0;  // in `timescale` units, already removed from times
    // DASH: the length of its Period (-1 when unknown). An index read later
    // (sidx, Cues) keeps only the references that fall inside
    // [presentationTimeOffset, presentationTimeOffset + this).
    double periodDurationSec = -1;
    // DASH availabilityTimeOffset: a segment is available this many seconds
    // before its end; +infinity for "INF".
    double availabilityTimeOffsetSec = 0;
    bool live = false;                     // HLS media playlist without EXT-X-ENDLIST
    double targetDurationSec = 0;          // HLS EXT-X-TARGETDURATION
    uint64_t discontinuitySequence = 0;    // HLS EXT-X-DISCONTINUITY-SEQUENCE
    std::optional<double> startOffsetSec;  // HLS EXT-X-START TIME-OFFSET
    bool isDefault = false;                // HLS EXT-X-MEDIA DEFAULT=YES
    std::string lang;                      // HLS EXT-X-MEDIA LANGUAGE
    std::string subtitleGroup;             // HLS EXT-X-STREAM-INF SUBTITLES=
    std::vector<Protection> protections;   // its own ContentProtection (its set's are apart)
    std::vector<HlsKey> keys;              // HLS: by first segment position, in order
    std::vector<HlsMap> maps;              // HLS: every EXT-X-MAP in order; `init` is the first
    bool iFramesOnly = false;  // HLS EXT-X-I-FRAMES-ONLY: ranges inside segments, not whole ones
    Choice choice = Choice::Default;
    std::string choiceNote;  // why it is not a Default choice
    // DASH: Malformed or Unsupported when the Representation could not be
    // read; it is then a stub (id, bandwidth) whose choiceNote says why.
    ManifestStatus unreadable = ManifestStatus::Ok;
};

struct AdaptationSet {
    std::string id;
    std::string contentType;  // "video", "audio", "text", ... (may be empty)
    std::string lang;
    std::vector<Representation> representations;
    std::vector<Protection> protections = {};
    Choice choice = Choice::Default;
    std::string choiceNote = {};  // why it is not a Default choice
    // DASH: among sets of one type a player takes one; these rank them.
    int selectionPriority = 1;                 // @selectionPriority, higher first
    bool mainRole = false;                     // a Role of value "main"
    std::vector<std::string> switchable = {};  // ids of adaptation-set-switching sets
};

struct Period {
    std::string id;
    double startSec = 0;
    double durationSec = -1;  // -1 when unknown
    std::vector<AdaptationSet> sets;
};

// What a live DASH presentation says about its timing, for a player that
// follows it; times in seconds, -1 where the MPD leaves them out.
struct LiveTiming {
    double availabilityStartSec = 0;  // UTC, seconds since 1970
    double minimumUpdatePeriodSec = -1;
    double suggestedPresentationDelaySec = -1;
    double minBufferTimeSec = -1;
    double timeShiftBufferDepthSec = -1;
    std::string location;               // MPD Location, absolute; "" when none
    std::vector<UtcTiming> utcTimings;  // in document order
};

struct Presentation {
    enum class Kind { Dash, Hls } kind = Kind::Dash;
    bool live = false;        // DASH type="dynamic", HLS media playlist without EXT-X-ENDLIST
    double durationSec = -1;  // -1 when unknown
    std::vector<Period> periods;
    std::vector<HlsKey> sessionKeys;  // HLS EXT-X-SESSION-KEY, listed
    LiveTiming timing;                // DASH only
};

// Asked now and then by a reader working through a long document; true
// stops it with TimeLimit. Empty: no deadline.
using PastDeadline = std::function<bool()>;

// `message` names what was refused or broken; empty when `status` is Ok.
struct ManifestResult {
    ManifestStatus status = ManifestStatus::Ok;
    std::string message;
    bool ok() const { return status == ManifestStatus::Ok; }
};

// Detects DASH (an MPD root element) or HLS ("#EXTM3U" first line) and parses
// `text`, fetched from `finalUrl` (the URL after redirects, the base of every
// relative reference). `nowUtcSec` (seconds since 1970) places a live DASH
// snapshot: only the segments available at that time are listed.
//
// For an HLS multivariant playlist the result is one Period holding a set
// "video" of variants (playlistUrl set, segments empty) and one set per
// EXT-X-MEDIA TYPE=AUDIO group, with contentType "audio" and the group id as
// the set id. A media playlist given directly becomes one set with one
// representation, already filled.
//
// `out` is replaced; on failure its contents are unspecified. An HLS media
// playlist keeps `text` (pass it moved); its segments point into it.
// `pastDeadline` is asked while a long playlist is read.
ManifestResult ParseManifest(std::string text, const std::string& finalUrl, double nowUtcSec,
                             Presentation& out, const PastDeadline& pastDeadline = {});

// The first Representation that could not be read (Representation::unreadable),
// as the result reading it gave; Ok when every one was read.
ManifestResult FirstUnreadable(const Presentation& presentation);

// Replaces `rep.segments`, `rep.init` and `rep.notes` from an HLS media
// playlist fetched from `playlistUrl`, and sets `rep.live`. Times are in
// kHlsTimescale units from the playlist's first segment. Encrypted media
// (EXT-X-KEY with a METHOD other than NONE) is noted and returns
// Unsupported, with the segments still listed. The segments are kept as
// offsets into `text`, which the index takes over (pass it moved), and
// their URIs are resolved when asked for.
ManifestResult ParseHlsMediaPlaylist(std::string text, const std::string& playlistUrl,
                                     Representation& rep, const PastDeadline& pastDeadline = {});

// Seconds an on-demand media playlist's segments add up to, once it is
// loaded; -1 while it is not, or when it is live.
double HlsPlaylistDurationSec(const Representation& rep);

// Reads the `sidx` box found in `indexBytes`, the bytes of `indexRange` of
// the representation's media file, and fills `rep.segments` with byte ranges
// of that file (`rep.index->url`, or `rep.init->url` when there is no index
// URL). Offsets count from the byte after the box, which is
// indexRange.last + 1 when the range holds just the box. Sets `rep.timescale`
// from the box and rescales `rep.presentationTimeOffset` to it. Only
// references to media (reference_type 0) are supported.
ManifestResult ReadSidx(const std::string& indexBytes, const ByteRange& indexRange,
                        Representation& rep);

// Pointers into the Period given to Select; valid while it lives unchanged.
struct Selection {
    std::vector<std::pair<const AdaptationSet*, const Representation*>> picks;
    // DASH sets of a type another set was chosen for, and why.
    struct NotChosen {
        const AdaptationSet* set;
        std::string reason;
    };
    std::vector<NotChosen> notChosen;
    // DASH: the sets an adapting player may switch into from a pick's set
    // (the pick's own first): those marked switchable with it, or, when
    // `inferred`, every set of its type, each holding a single
    // representation of one codec family and none marked.
    struct Group {
        const AdaptationSet* chosen;
        std::vector<const AdaptationSet*> sets;
        bool inferred = false;
    };
    std::vector<Group> groups;
};

// What the choice is asked to take beyond the defaults.
struct SelectOptions {
    uint64_t maxBandwidth = 0;     // 0: no limit
    std::string representationId;  // "": by bandwidth
    std::string textLang;          // "": no text; else the text set or rendition of that language
    std::string audioLang;  // "": the best ranked audio set (DASH), the default rendition (HLS)
};

// True when the language tag `lang` is `wanted` or a subtag of it
// ("en" matches "en-GB"), letters compared without case.
bool LanguageMatches(const std::string& lang, const std::string& wanted);

// DASH: per type (video, audio, text) one adaptation set, the one whose
// pick ranks first by @selectionPriority, then a Role of "main", then the
// pick's bandwidth, then manifest order (the one holding `representationId`
// when given); sets of any other type each get a pick. HLS: one variant plus the
// default (else first) rendition of its audio group. The highest bandwidth
// by default, the highest not above `maxBandwidth` when it is > 0 (the
// lowest when none fits), or the one whose id is `representationId` when it
// is not empty (its set only; other types still get their default pick).
// Sets and representations whose choice is not Default are passed over
// unless named by id (a Never one not even then); text sets and renditions
// only join for `textLang`. With `audioLang`, audio sets (DASH) and
// renditions (HLS) of that language are preferred when there are any.
// Unsupported when that id names nothing.
ManifestResult Select(const Period& period, const SelectOptions& options, Selection& out);

// Select with only a bandwidth limit and an id.
ManifestResult Select(const Period& period, uint64_t maxBandwidth,
                      const std::string& representationId, Selection& out);

#endif
