// The session runs in two phases, as a player starts up: first, on the
// calling thread and one request at a time, everything needed to know the
// segments (manifest, HLS media playlists, SegmentBase indexes); then the
// media through the scheduler-driven pipeline. Every failure maps to one
// exit code, so a script can tell a network fault from a bad manifest from
// something this tool does not play.
#include "Session.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "AdaptiveSource.h"
#include "Figures.h"
#include "HlsKeys.h"
#include "HttpClient.h"
#include "HttpTranscript.h"
#include "LiveAdaptiveSource.h"
#include "LiveFollower.h"
#include "LivePlan.h"
#include "MediaPlan.h"
#include "PacedSource.h"
#include "Playback.h"
#include "PlaybackSummary.h"
#include "ProgressLine.h"
#include "SafeText.h"
#include "SegmentCipher.h"
#include "SegmentPipeline.h"
#include "ServerClock.h"
#include "StreamSourceClock.h"
#include "Url.h"
#include "WebmCues.h"

#ifndef STREAMUTILS_VERSION
#define STREAMUTILS_VERSION "unknown"
#endif

namespace {

constexpr double kUsPerSec = 1e6;

constexpr const char* kNothingToAdapt =
    "* --abr: the chosen sets offer one representation each: there is nothing to adapt among";
// --list cannot know where a session would start in a live playlist.
constexpr const char* kLiveKeyNote =
    "fetched when the first segment it opens is due (never when that is before the live start)";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A live snapshot's edge is "now" to the microsecond, not to the second.
double NowUtcSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Fixed(double value, int decimals = 3) {
    return FixedText(value, decimals);
}

// "interrupted by SIGINT".
std::string SignalText(int signal) {
    return std::string("interrupted by ") + (signal == SIGINT ? "SIGINT"
                                             : signal == SIGTERM
                                                 ? "SIGTERM"
                                                 : "signal " + std::to_string(signal));
}

// Ends a pipeline once a signal asked the session to end, so that the
// summary comes at once, whatever is left to fetch.
SegmentPipeline::StopCheck StopOnSignal(const volatile std::sig_atomic_t* interrupt) {
    return [interrupt]() -> std::string {
        return interrupt != nullptr && *interrupt != 0 ? SignalText(*interrupt) : std::string();
    };
}

std::string Compact(double value) {
    char text[64];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// An HLS rendition, or a media playlist given directly, declares no
// bandwidth: 0 stands for that.
std::string BandwidthText(uint64_t bitsPerSecond) {
    return bitsPerSecond == 0 ? "bandwidth unknown" : std::to_string(bitsPerSecond) + " bit/s";
}

// What the summary calls a stream.
struct StreamLabel {
    std::string setId, contentType, repId, name;
    std::string failure = {};  // why it was not played, when its playlist or index failed
};

// One chosen representation, copied out of the presentation so its
// playlist or index can fill it in.
struct Stream {
    size_t period = 0;
    size_t set = 0;      // index in its period
    size_t lane = 0;     // of the player model: streams of one adapted set share it
    bool picked = true;  // the selection's own pick (with --abr, one of several)
    double periodStartSec = 0;
    std::string setId, contentType;
    Representation rep;
    int failedCode = kExitOk;  // its playlist or index could not be had
    std::string failure;       // why, when failedCode is set
    // "video/1"; an HLS media playlist given directly has no set or type.
    std::string Name() const {
        if (!contentType.empty()) {
            return contentType + "/" + rep.id;
        }
        if (rep.addressing == Addressing::HlsMediaPlaylist) {
            return "media playlist " + rep.id;
        }
        return "set " + setId + "/" + rep.id;
    }
};

class SessionRun {
  public:
    SessionRun(const SessionOptions& options, HTTPCookieMgr& cookies,
               BrantelProtocolHeaders& headers, Transcript& transcript, SessionReport& report,
               const std::vector<HttpObserver*>& observers)
        : m_options(options),
          m_cookies(cookies),
          m_headers(headers),
          m_transcript(transcript),
          m_report(report),
          m_httpTranscript(transcript, options),
          m_client(options, cookies, headers) {
        m_client.AddObserver(m_httpTranscript);
        for (HttpObserver* observer : observers) {
            m_client.AddObserver(*observer);
        }
        m_client.AddObserver(m_progressLine);
        m_observers = observers;
    }

    int Run();

  private:
    int Fail(int exitCode, const std::string& error);
    int PastTimeLimit(const std::string& stage);
    int FromManifestResult(const ManifestResult& result, const std::string& what);
    bool FetchText(const std::string& kind, const std::string& name, const std::string& url,
                   const std::optional<ByteRange>& range, const std::string& repId,
                   std::string& body, std::string& finalUrl, std::string& error);
    int LoadManifest(Presentation& presentation);
    int Choose(const Presentation& presentation);
    int LoadSegments(Representation& rep, const std::string& name, bool listing,
                     std::string& reason);
    int LoadIndex(Representation& rep, const std::string& name, std::string& reason);
    int LoadStreams();
    void ShowPlaylistDuration(Presentation& presentation);
    double FirstPlaylistDurationSec(Period& period);
    void AddUnreadableSets(const Period& period, size_t p, const Selection& selection,
                           const SelectOptions& choice);
    int FetchKeys(const std::vector<HlsKey>& keys, const std::string& name,
                  const std::string& repId, std::string& reason);
    int RefuseEncryption(const Presentation& presentation);
    HlsKey Masked(HlsKey key) const;
    std::vector<std::string> KeyNotes(const Representation& rep) const;
    void ShowProtection(const Presentation& presentation);
    int ListRepresentation(Representation& rep);
    int List(Presentation& presentation);
    std::vector<std::pair<const AdaptationSet*, const Representation*>> Candidates(
        const std::vector<const AdaptationSet*>& sets, const Representation& pick) const;
    void ShowGroup(const Selection::Group& group, size_t p);
    SelectOptions ChoiceIn(const Period& period) const;
    MediaJob SegmentJob(size_t index, uint64_t position) const;
    void PlanJob(size_t index, bool isInit, uint64_t position, MediaJob& job) const;
    void Name(MediaJob& job);
    Playback MakePlayback();
    std::vector<PlanLane> PlanLanes() const;
    bool RunPipeline(JobSource& source);
    int PlayMedia();
    int PlayAdaptive();
    int SummarizeWithPlayback();
    void ShowResult(MediaJob& job);
    void Count(const MediaJob& job, uint64_t order);
    std::string ReceivedText() const;
    void RecordFetches();
    SetSummary SummarizeStream(const StreamLabel& label, size_t index, size_t& initFailures);
    // `playback`, when given, prints the player's lines after the counts,
    // before any error, and leaves out the representations no job used.
    int Summarize(const std::vector<StreamLabel>& labels,
                  const std::function<void()>& playback = {});
    std::vector<StreamLabel> Labels() const;
    bool IsLive(const Presentation& presentation) const;
    ClockFetch ReadClock(const std::string& url, bool head);
    std::vector<FollowedChoice> Choices() const;
    int PlayLive(const Presentation& presentation);
    Playback ReplayLive(const LivePlan& plan, std::vector<MediaJob*>& jobs,
                        const Presentation& presentation);
    Playback LivePlayback(const LivePlan& plan, const Presentation& presentation) const;
    void ShowLiveResult(MediaJob& job);
    void SummarizeLive(const LivePlan& plan, const LiveFollower& follower,
                       const ServerClock* clock);
    StreamSourceUTCClock& DeviceClock() {
        return m_options.deviceClock != nullptr ? *m_options.deviceClock : m_deviceClock;
    }
    std::string NextLabel() { return "[" + std::to_string(++m_labels) + "] "; }

    // A failed or unfinished job of a stream, as the summary lists it.
    struct Problem {
        uint64_t order = 0;
        bool isInit = false;
        bool unfinished = false;
        uint64_t number = 0;
        double startSec = 0;
        std::string error;
        uint64_t more = 0;        // further segments it stands for (MediaJob::more)
        uint64_t lastNumber = 0;  // the number of the last of them
    };
    // What one stream's media came to, counted job by job (as each is handed
    // on, where the plan frees it then), so no job need be kept to the end.
    struct Tally {
        size_t jobs = 0;  // every one counted, abandoned ones included
        SetSummary sum;
        size_t initFailures = 0;
        std::vector<Problem> problems;
        std::optional<Clock::time_point> first, last;
    };
    // With recordFetches: a media outcome, with its start and counting order.
    struct Recorded {
        size_t startOrder;
        uint64_t order;
        FetchOutcome outcome;
    };
    const SessionOptions& m_options;
    HTTPCookieMgr& m_cookies;
    BrantelProtocolHeaders& m_headers;
    Transcript& m_transcript;
    SessionReport& m_report;
    HttpTranscript m_httpTranscript;
    HttpClient m_client;
    bool m_ticksOk = false;
    StreamSourceClock m_ticks{m_ticksOk};  // the library's tick clock times every wait
    Clock::time_point m_start = Clock::now();
    ProgressLine m_progressLine{m_transcript, m_start};
    std::vector<Stream> m_streams;
    size_t m_lanes = 0;
    bool m_adapting = false;               // --abr
    bool m_toldInferred = false;           // the line on sets adapted as one group is out
    const Playback* m_playback = nullptr;  // while the media plays
    double m_minBufferSec = 0;             // the presentation's, for the player model's start
    size_t m_labels = 0;
    StreamSourceUTCClock m_deviceClock;
    // The manifest as first fetched, for a live session.
    std::string m_manifestText, m_manifestFinalUrl, m_manifestDate;
    double m_manifestDeviceMs = 0;
    std::string m_lastDate;                     // of the last FetchText
    std::vector<HttpObserver*> m_observers;     // beyond the transcript's
    size_t m_extraRequests = 0;                 // sent by a live session's refresh client
    std::string m_firstProblem;                 // of the summary, for the session's error
    std::map<std::string, std::string> m_keys;  // HLS key URI -> its 16 bytes, fetched once
    uint64_t m_planOrder = 0;                   // the next job's place in the plan
    bool m_countOnHandOn = false;               // Count each job as it is handed on
    std::vector<Tally> m_tallies;               // per stream
    LaneMedia m_laneMedia;                      // what arrived, for the adaptation lines
    std::vector<Recorded> m_mediaFetches;
    uint64_t m_received = 0, m_receivedLost = 0;  // media bytes, and those of failed transfers
};

int SessionRun::Fail(int exitCode, const std::string& error) {
    if (m_client.TimeLimitReached()) {
        exitCode = kExitTimeLimit;
    }
    m_report.exitCode = exitCode;
    m_report.error = error;
    m_report.elapsedSec = SecondsSince(m_start);
    m_transcript.Summary("* error: " + error);
    return exitCode;
}

// The exit code a reader's result comes to, and the sentence for it.
int CodeOf(const ManifestResult& result, const std::string& what, std::string& message) {
    switch (result.status) {
        case ManifestStatus::Ok:
            message.clear();
            return kExitOk;
        case ManifestStatus::NotAManifest:
            message = what + " is " + result.message;
            return kExitUnsupported;
        case ManifestStatus::Unsupported:
            // The reader's message names the thing not supported.
            message = "not supported in " + what + ": " + result.message;
            return kExitUnsupported;
        case ManifestStatus::TimeLimit:
            message = what + ": " + result.message;
            return kExitTimeLimit;
        case ManifestStatus::Malformed:
            break;
    }
    message = what + " is malformed: " + result.message;
    return kExitBadManifest;
}

int SessionRun::FromManifestResult(const ManifestResult& result, const std::string& what) {
    std::string message;
    const int code = CodeOf(result, what, message);
    return code == kExitOk ? code : Fail(code, message);
}

// One request of the first phase; its outcome goes to the report. `name`
// says whose playlist or index it is ("" for the manifest). False with
// `error` set when no good answer came; the caller decides whom that fails.
bool SessionRun::FetchText(const std::string& kind, const std::string& name, const std::string& url,
                           const std::optional<ByteRange>& range, const std::string& repId,
                           std::string& body, std::string& finalUrl, std::string& error) {
    Exchange exchange;
    exchange.url = url;
    exchange.range = range;
    exchange.keepBody = true;
    exchange.label = "[" + std::to_string(++m_labels) + "] ";
    exchange.outcome.kind = kind;
    exchange.outcome.representationId = repId;
    exchange.title = name.empty() ? kind : kind + " " + name;
    m_client.Fetch(exchange);
    if (m_options.recordFetches) {
        m_report.fetches.push_back(exchange.outcome);
    }
    if (!exchange.outcome.ok) {
        error = kind + " " + Transcript::MaskUrl(url) + ": " + exchange.outcome.error;
        return false;
    }
    body.swap(exchange.body);
    finalUrl = exchange.outcome.redirects.empty() ? url : exchange.outcome.redirects.back();
    m_lastDate = exchange.date;
    return true;
}

int SessionRun::LoadManifest(Presentation& presentation) {
    std::string body, finalUrl, error;
    if (!FetchText("manifest", "", m_options.url, std::nullopt, "", body, finalUrl, error)) {
        return Fail(kExitNetwork, error);
    }
    m_manifestDeviceMs = DeviceClock().GetUTCTimeInMsec();
    m_manifestText = body;
    m_manifestFinalUrl = finalUrl;
    m_manifestDate = m_lastDate;
    const double now = m_options.nowUtcSec > 0 ? m_options.nowUtcSec : NowUtcSeconds();
    const int code = FromManifestResult(ParseManifest(std::move(body), finalUrl, now, presentation,
                                                      [this] { return m_client.PastDeadline(); }),
                                        "the manifest");
    if (code != kExitOk) {
        return code;
    }
    m_minBufferSec = std::max(presentation.timing.minBufferTimeSec, 0.0);
    const bool dash = presentation.kind == Presentation::Kind::Dash;
    const size_t periods = presentation.periods.size();
    m_report.presentation = PresentationSummary{dash ? "DASH" : "HLS", presentation.live,
                                                presentation.durationSec, periods};
    // A multivariant playlist does not say whether it is live: its media
    // playlists do, once loaded.
    const bool variants = !dash && !presentation.periods.empty() &&
                          !presentation.periods[0].sets.empty() &&
                          !presentation.periods[0].sets[0].representations.empty() &&
                          !presentation.periods[0].sets[0].representations[0].playlistUrl.empty();
    m_transcript.Line(
        "* presentation: " + std::string(dash ? "DASH" : "HLS") +
        (variants            ? " multivariant playlist"
         : presentation.live ? " live"
                             : " on demand") +
        (dash ? ", " + std::to_string(periods) + (periods == 1 ? " period" : " periods")
              : std::string()) +
        (presentation.durationSec >= 0 ? ", duration " + Fixed(presentation.durationSec) + " s"
                                       : std::string()));
    return kExitOk;
}

// The first ContentProtection of a DASH presentation, or null.
const Protection* FirstProtection(const Presentation& presentation) {
    for (const Period& period : presentation.periods) {
        for (const AdaptationSet& set : period.sets) {
            if (!set.protections.empty()) {
                return &set.protections[0];
            }
            for (const Representation& rep : set.representations) {
                if (!rep.protections.empty()) {
                    return &rep.protections[0];
                }
            }
        }
    }
    return nullptr;
}

std::string ProtectionText(const Protection& p) {
    return "ContentProtection schemeIdUri=\"" + p.scheme + "\"" +
           (p.value.empty() ? std::string() : " value=\"" + p.value + "\"") +
           (p.defaultKid.empty() ? std::string() : " default_KID=" + p.defaultKid) +
           (p.pssh ? " pssh" : "");
}

const Representation* FirstUnreadableIn(const Period& period) {
    for (const AdaptationSet& set : period.sets) {
        for (const Representation& rep : set.representations) {
            if (rep.unreadable != ManifestStatus::Ok) {
                return &rep;
            }
        }
    }
    return nullptr;
}

// " in period 2" for DASH; HLS has no periods to name.
std::string InPeriod(const Presentation& presentation, size_t p) {
    return presentation.kind == Presentation::Kind::Dash ? " in period " + std::to_string(p)
                                                         : std::string();
}

// The sets `set` may adapt among (its own first): its group's, else itself.
std::vector<const AdaptationSet*> GroupOf(const Selection& selection, const AdaptationSet& set) {
    for (const Selection::Group& group : selection.groups) {
        if (group.chosen == &set) {
            return group.sets;
        }
    }
    return {&set};
}

// Sets the choice passed over for a reason of their own (trick play, an
// unknown essential property) or for another of their type, one line each,
// so a transcript says why they did not play; text sets not asked for are
// left out silently.
void ShowLeftOut(const Period& period, size_t p, const Selection& selection, bool adapting,
                 Transcript& transcript) {
    for (const Selection::NotChosen& left : selection.notChosen) {
        bool switched = false;
        for (const Selection::Group& group : selection.groups) {
            switched = switched || (adapting && std::find(group.sets.begin(), group.sets.end(),
                                                          left.set) != group.sets.end());
        }
        transcript.Line("* not chosen: " + left.set->contentType + " set " + left.set->id +
                        " in period " + std::to_string(p) + ": " + left.reason +
                        (switched ? "; --abr may switch into it" : ""));
    }
    for (const AdaptationSet& set : period.sets) {
        const bool picked = std::any_of(selection.picks.begin(), selection.picks.end(),
                                        [&set](const auto& pick) { return pick.first == &set; });
        if (!picked && set.choice != Choice::Default) {
            transcript.Line("* left out: set " + set.id + " in period " + std::to_string(p) + ": " +
                            set.choiceNote);
        }
    }
}

bool HasRepresentation(const Period& period, const std::string& id) {
    if (id.empty()) {
        return false;
    }
    for (const AdaptationSet& set : period.sets) {
        for (const Representation& rep : set.representations) {
            if (rep.id == id) {
                return true;
            }
        }
    }
    return false;
}

SelectOptions SessionRun::ChoiceIn(const Period& period) const {
    SelectOptions choice;
    choice.maxBandwidth = m_options.maxBandwidth;
    choice.representationId =
        HasRepresentation(period, m_options.representationId) ? m_options.representationId : "";
    choice.textLang = m_options.textLang;
    choice.audioLang = m_options.audioLang;
    return choice;
}

// One pick per set of every period; --representation applies to the
// periods that have that id, and must name one somewhere.
int SessionRun::Choose(const Presentation& presentation) {
    const std::string& id = m_options.representationId;
    const bool idFound =
        id.empty() ||
        std::any_of(presentation.periods.begin(), presentation.periods.end(),
                    [&id](const Period& period) { return HasRepresentation(period, id); });
    if (!idFound) {
        return Fail(kExitUsage,
                    "no representation or variant has the id '" + id + "' (--list shows them)");
    }
    m_adapting = m_options.abr;
    bool adaptable = false;  // some pick has more than one representation to adapt among
    for (size_t p = 0; p < presentation.periods.size(); ++p) {
        const Period& period = presentation.periods[p];
        Selection selection;
        const SelectOptions choice = ChoiceIn(period);
        const ManifestResult result = Select(period, choice, selection);
        const Representation* unread = FirstUnreadableIn(period);
        if (!result.ok() && unread) {
            // Nothing else to play: the refusal is the document's fault.
            return FromManifestResult(ManifestResult{unread->unreadable, unread->choiceNote},
                                      "the manifest");
        }
        if (!result.ok()) {
            return FromManifestResult(result, "period " + std::to_string(p));
        }
        AddUnreadableSets(period, p, selection, choice);
        ShowLeftOut(period, p, selection, m_adapting, m_transcript);
        const bool text =
            std::any_of(selection.picks.begin(), selection.picks.end(),
                        [](const auto& pick) { return pick.first->contentType == "text"; });
        if (!m_options.textLang.empty() && !text) {
            m_transcript.Line("* --text " + m_options.textLang + ": period " + std::to_string(p) +
                              " has no text set or rendition of that language");
        }
        for (const auto& pick : selection.picks) {
            const auto candidates = Candidates(GroupOf(selection, *pick.first), *pick.second);
            adaptable = adaptable || candidates.size() > 1;
            for (const Selection::Group& group : selection.groups) {
                if (group.chosen == pick.first && group.inferred && candidates.size() > 1) {
                    ShowGroup(group, p);
                }
            }
            for (const auto& [set, rep] : candidates) {
                Stream stream;
                stream.period = p;
                stream.lane = m_lanes;
                stream.periodStartSec = period.startSec;
                stream.set = static_cast<size_t>(set - period.sets.data());
                stream.setId = set->id;
                stream.contentType = set->contentType;
                stream.rep = *rep;
                stream.picked = rep == pick.second;
                const bool adapted = candidates.size() > 1;
                m_transcript.Line("* " + std::string(adapted ? "may play " : "chose ") +
                                  stream.Name() + " (" + BandwidthText(stream.rep.bandwidth) + ")" +
                                  InPeriod(presentation, p));
                for (const std::vector<Protection>* list : {&set->protections, &rep->protections}) {
                    for (const Protection& protection : *list) {
                        m_transcript.Line("* " + stream.Name() + ": " + ProtectionText(protection));
                    }
                }
                m_streams.push_back(std::move(stream));
            }
            ++m_lanes;
        }
    }
    if (m_adapting && !adaptable) {
        m_transcript.Line(kNothingToAdapt);
    }
    return kExitOk;
}

// Once a run: sets a player adapts among though the manifest marks none.
void SessionRun::ShowGroup(const Selection::Group& group, size_t p) {
    if (m_toldInferred) {
        return;
    }
    m_toldInferred = true;
    std::string ids;
    for (const AdaptationSet* set : group.sets) {
        ids += (ids.empty() ? "" : ", ") + set->id;
    }
    m_transcript.Line("* --abr: " + group.chosen->contentType + " sets " + ids + " in period " +
                      std::to_string(p) +
                      " each hold one representation of one codec family and none is marked "
                      "switchable: adapting among them as one group");
}

// A SegmentBase index: a sidx box, or a WebM Cues element, which also needs
// the file's header (the Initialization range) for the Segment's position
// and timecode scale.
int SessionRun::LoadIndex(Representation& rep, const std::string& name, std::string& reason) {
    std::string body, header, finalUrl;
    if (!FetchText("index", name, rep.index->url, rep.index->range, rep.id, body, finalUrl,
                   reason)) {
        return kExitNetwork;
    }
    if (body.empty()) {
        reason = "the index of " + name + " is empty";
        return kExitBadManifest;
    }
    const ByteRange range = rep.index->range.value_or(ByteRange{0, body.size() - 1});
    if (!LooksLikeWebmCues(body)) {
        return CodeOf(ReadSidx(body, range, rep), "the index of " + name, reason);
    }
    const MediaRef head =
        rep.init.value_or(MediaRef{rep.index->url, ByteRange{0, range.first - 1}});
    if (range.first == 0 && !rep.init) {
        reason = "the index of " + name + " is malformed: WebM Cues at byte 0 leave no room " +
                 "for the file's header, and there is no Initialization";
        return kExitBadManifest;
    }
    if (!FetchText("index", name, head.url, head.range, rep.id, header, finalUrl, reason)) {
        return kExitNetwork;
    }
    const uint64_t headerOffset = head.range ? head.range->first : 0;
    return CodeOf(ReadWebmCues(header, headerOffset, body, range, rep), "the index of " + name,
                  reason);
}

// Whether the CODECS of an HLS variant name audio alone: a variant a player
// falls back to only when it must, never one to adapt down to.
bool AudioOnly(const std::string& codecs) {
    static const char* const kAudio[] = {"mp4a", "ac-3", "ec-3", "opus", "flac", "fLaC"};
    if (codecs.empty()) {
        return false;
    }
    size_t at = 0;
    while (at < codecs.size()) {
        const size_t end = std::min(codecs.find(',', at), codecs.size());
        const std::string codec = codecs.substr(at, end - at);
        const size_t start = codec.find_first_not_of(' ');
        const bool audio = std::any_of(std::begin(kAudio), std::end(kAudio), [&](const char* name) {
            return start != std::string::npos && codec.compare(start, strlen(name), name) == 0;
        });
        if (!audio) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// The representations a pick may play: with --abr every one of the sets
// it may switch among (its own first) when there is more than one (but
// audio-only variants beside ones with video), ascending by bandwidth (the
// pick among them); else the pick alone.
std::vector<std::pair<const AdaptationSet*, const Representation*>> SessionRun::Candidates(
    const std::vector<const AdaptationSet*>& sets, const Representation& pick) const {
    std::vector<std::pair<const AdaptationSet*, const Representation*>> candidates;
    bool anyVideo = false;
    for (const AdaptationSet* set : sets) {
        anyVideo = anyVideo ||
                   std::any_of(set->representations.begin(), set->representations.end(),
                               [](const Representation& rep) { return !AudioOnly(rep.codecs); });
    }
    for (const AdaptationSet* set : m_adapting ? sets : std::vector<const AdaptationSet*>{}) {
        for (const Representation& rep : set->representations) {
            if (!(anyVideo && AudioOnly(rep.codecs)) || &rep == &pick) {
                candidates.emplace_back(set, &rep);
            }
        }
    }
    if (candidates.size() < 2) {
        return {{sets.front(), &pick}};
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second->bandwidth < b.second->bandwidth;
    });
    return candidates;
}

// Fills the segments of an HLS variant or rendition from its media playlist
// and of a SegmentBase representation from its index. Not kExitOk, with
// `reason` set, when that failed: it fails this representation only.
int SessionRun::LoadSegments(Representation& rep, const std::string& name, bool listing,
                             std::string& reason) {
    std::string body, finalUrl;
    int code = kExitOk;
    if (rep.segments.empty() && !rep.playlistUrl.empty()) {
        if (!FetchText("playlist", name, rep.playlistUrl, std::nullopt, rep.id, body, finalUrl,
                       reason)) {
            return kExitNetwork;
        }
        const ManifestResult result = ParseHlsMediaPlaylist(
            std::move(body), finalUrl, rep, [this] { return m_client.PastDeadline(); });
        code = listing && result.status == ManifestStatus::Unsupported
                   ? kExitOk
                   : CodeOf(result, "the media playlist of " + name, reason);
    } else if (rep.segments.empty() && rep.index) {
        code = LoadIndex(rep, name, reason);
    }
    for (const std::string& note : rep.notes) {
        m_transcript.Line("* " + name + ": " + note);
    }
    // What a live playlist's keys come to depends on where the session
    // starts in it: the live start lists them.
    if (!rep.live || listing) {
        for (const std::string& note : KeyNotes(rep)) {
            m_transcript.Line("* " + name + ": " + note);
        }
    }
    return code;
}

const char* ChoiceText(Choice choice) {
    return choice == Choice::OnRequest ? "played only with --representation"
                                       : "left out of the choice";
}

std::string Quoted(const std::string& text) {
    return text.empty() ? "-" : text;
}

// A line of the listing on stdout; its ids, codecs and notes are the
// document's text.
void Listed(const std::string& line) {
    printf("%s\n", SafeText(line).c_str());
}

// One line per representation; one that cannot be loaded is listed with
// what went wrong, and the listing goes on.
int SessionRun::ListRepresentation(Representation& rep) {
    std::string reason;
    const int code = LoadSegments(rep, rep.id, true, reason);
    const std::string resolution =
        rep.width > 0 ? std::to_string(rep.width) + "x" + std::to_string(rep.height) : "-";
    const std::string segments = code == kExitOk ? std::to_string(rep.segments.size()) : "?";
    const std::string bandwidth = rep.bandwidth > 0 ? std::to_string(rep.bandwidth) : "-";
    Listed("    Representation id=" + rep.id + " bandwidth=" + bandwidth +
           " codecs=" + Quoted(rep.codecs) + " resolution=" + resolution + " segments=" + segments +
           " addressing=\"" + AddressingName(rep.addressing) + "\"" + (rep.init ? " init" : ""));
    for (const Protection& protection : rep.protections) {
        Listed("      " + ProtectionText(protection));
    }
    if (rep.choice != Choice::Default) {
        Listed(std::string("      note: ") + ChoiceText(rep.choice) + ": " + rep.choiceNote);
    }
    for (const std::string& note : rep.notes) {
        Listed("      note: " + note);
    }
    for (const std::string& note : KeyNotes(rep)) {
        Listed("      note: " + note);
    }
    if (code != kExitOk) {
        Listed("      note: not loaded: " + reason);
    }
    return code;
}

// A multivariant playlist's duration, as its first variant's media playlist
// gives it; -1 when that cannot be had (the listing says why) or is live.
double SessionRun::FirstPlaylistDurationSec(Period& period) {
    if (period.sets.empty() || period.sets[0].representations.empty()) {
        return -1;
    }
    Representation& first = period.sets[0].representations[0];
    std::string reason;
    return LoadSegments(first, first.id, true, reason) == kExitOk ? HlsPlaylistDurationSec(first)
                                                                  : -1;
}

// Every representation and variant, with its segments counted (playlists
// and indexes are fetched for that), in key=value columns. Exits with the
// first failure's code, after listing everything.
int SessionRun::List(Presentation& presentation) {
    int code = kExitOk;
    for (const HlsKey& key : presentation.sessionKeys) {
        Listed("note: " + KeyNote(Masked(key), true));
    }
    for (size_t p = 0; p < presentation.periods.size(); ++p) {
        Period& period = presentation.periods[p];
        if (presentation.kind == Presentation::Kind::Hls && period.durationSec < 0) {
            period.durationSec = FirstPlaylistDurationSec(period);
        }
        Listed("Period #" + std::to_string(p) + " id=" + Quoted(period.id) +
               " start=" + Fixed(period.startSec) + "s duration=" +
               (period.durationSec >= 0 ? Fixed(period.durationSec) + "s" : std::string("-")));
        Selection selection;  // for the sets another of their type is chosen over
        (void)Select(period, ChoiceIn(period), selection);
        for (size_t s = 0; s < period.sets.size(); ++s) {
            AdaptationSet& set = period.sets[s];
            Listed("  Set #" + std::to_string(p) + ":" + std::to_string(s) + " " +
                   Quoted(set.contentType) + " id=" + Quoted(set.id) + " lang=" + Quoted(set.lang));
            for (const Protection& protection : set.protections) {
                Listed("    " + ProtectionText(protection));
            }
            if (set.choice != Choice::Default) {
                Listed(std::string("    note: ") + ChoiceText(set.choice) + ": " + set.choiceNote);
            }
            for (const Selection::NotChosen& left : selection.notChosen) {
                if (left.set == &set) {
                    Listed("    note: not chosen: " + left.reason);
                }
            }
            for (Representation& rep : set.representations) {
                const int repCode = ListRepresentation(rep);
                code = code == kExitOk ? repCode : code;
            }
        }
    }
    fflush(stdout);
    m_report.exitCode = code;
    m_report.elapsedSec = SecondsSince(m_start);
    return code;
}

MediaJob MakeJob(const Stream& stream, size_t index, const MediaRef& ref, const char* kind) {
    MediaJob job;
    job.stream = index;
    job.exchange.url = ref.url;
    job.exchange.range = ref.range;
    job.exchange.outcome.kind = kind;
    job.exchange.outcome.setId = stream.setId;
    job.exchange.outcome.representationId = stream.rep.id;
    job.exchange.outcome.period = stream.period;
    job.exchange.outcome.bandwidth = stream.rep.bandwidth;
    job.lane = stream.lane;
    job.timeUs = static_cast<uint64_t>(std::llround(stream.periodStartSec * kUsPerSec));
    return job;
}

// "init video/1", "segment video/1 #3", "segment video/1 #3 of period 1".
std::string Title(const Stream& stream, const MediaJob& job) {
    if (job.isInit) {
        return "init " + stream.Name();
    }
    return "segment " + stream.Name() + " #" + std::to_string(job.exchange.outcome.number) +
           (stream.period > 0 ? " of period " + std::to_string(stream.period) : std::string());
}

bool SameRef(const MediaRef& a, const MediaRef& b) {
    return a.url == b.url && a.range.has_value() == b.range.has_value() &&
           (!a.range || (a.range->first == b.range->first && a.range->last == b.range->last));
}

// The init segment, or each distinct one of a playlist whose EXT-X-MAP
// changes, fetched once however often it comes back.
std::vector<MediaRef> DistinctInits(const Representation& rep) {
    std::vector<MediaRef> inits;
    if (rep.init) {
        inits.push_back(*rep.init);
    }
    for (const HlsMap& map : rep.maps) {
        if (std::none_of(inits.begin(), inits.end(),
                         [&map](const MediaRef& seen) { return SameRef(seen, map.media); })) {
            inits.push_back(map.media);
        }
    }
    return inits;
}

// Stream `index`'s segment at `position` of the listed ones, its URL left to
// be made when the job starts.
MediaJob SessionRun::SegmentJob(size_t index, uint64_t position) const {
    const Stream& stream = m_streams[index];
    const double scale = static_cast<double>(std::max<uint64_t>(stream.rep.timescale, 1));
    const SegmentIndex& segments = stream.rep.segments;
    Segment segment = segments[position];
    segment.media.url.clear();  // made again when the job starts
    MediaJob job = MakeJob(stream, index, segment.media, "segment");
    job.source = segments;
    job.position = segments.Listed().first + position;
    job.deferredUrl = true;
    const HlsKey* key = IdentityKeyFor(stream.rep, job.position);
    // An I-frame range lies inside an encrypted segment and has no
    // padding of its own to check.
    const auto fetched = key ? m_keys.find(key->uri) : m_keys.end();
    if (fetched != m_keys.end() && key->method == "AES-128" && !stream.rep.iFramesOnly) {
        job.aesKey = fetched->second;
        job.aesIv = key->iv ? *key->iv : SequenceIv(segment.number);
        job.exchange.keepBody = true;
    }
    job.exchange.outcome.number = segment.number;
    job.exchange.outcome.startSec = static_cast<double>(segment.time) / scale;
    job.exchange.outcome.durationSec = static_cast<double>(segment.duration) / scale;
    job.timeUs += static_cast<uint64_t>(std::llround(job.exchange.outcome.startSec * kUsPerSec));
    return job;
}

// The media plan's maker: a stream's init or segment, made when it is due.
void SessionRun::PlanJob(size_t index, bool isInit, uint64_t position, MediaJob& job) const {
    const Stream& stream = m_streams[index];
    if (isInit) {
        job = MakeJob(stream, index, DistinctInits(stream.rep)[position], "init");
        job.isInit = true;
    } else {
        job = SegmentJob(index, position);
    }
}

void SessionRun::Name(MediaJob& job) {
    job.planOrder = m_planOrder++;
    job.exchange.label = "[" + std::to_string(++m_labels) + "] ";
    job.exchange.title = Title(m_streams[job.stream], job);
}

// An AES-128 segment that came in whole must also decrypt; its clear bytes
// are not kept.
void CheckDecryption(MediaJob& job) {
    if (job.aesKey.empty() || !job.exchange.outcome.ok) {
        return;
    }
    const std::string why = CheckAes128Padding(job.exchange.body, job.aesKey, job.aesIv);
    if (!why.empty()) {
        job.exchange.outcome.ok = false;
        job.exchange.outcome.error = "does not decrypt: " + why;
    }
    std::string().swap(job.exchange.body);
}

void SessionRun::ShowResult(MediaJob& job) {
    CheckDecryption(job);
    const FetchOutcome& outcome = job.exchange.outcome;
    const Stream& stream = m_streams[job.stream];
    // One line per segment: composed in place, piece after piece.
    std::string line = job.exchange.label;
    line.append("* ").append(stream.Name()).append(" ");
    if (job.isInit) {
        line.append("init");
    } else {
        line.append("#").append(std::to_string(outcome.number));
        line.append(" at ").append(Fixed(outcome.startSec)).append("s");
        if (stream.period > 0) {
            line.append(" of period ").append(std::to_string(stream.period));
        }
    }
    if (outcome.abandoned) {
        line.append(": abandoned after ").append(std::to_string(outcome.received)).append(" bytes");
    } else if (outcome.ok) {
        line.append(": ").append(std::to_string(outcome.bytes)).append(" bytes");
        line.append(job.aesKey.empty() ? "" : ", decrypts (AES-128)");
    } else {
        line.append(": ").append(outcome.error);
    }
    if (!job.isInit && job.startOrder != SIZE_MAX && (outcome.ok || outcome.abandoned)) {
        line.append(", ").append(SegmentFigures(job, *m_playback));
    }
    m_transcript.Line(line);
    if (m_countOnHandOn) {
        Count(job, job.planOrder);
        m_laneMedia.Add(job);
    }
}

// The player model's lanes: one per stream, or per adapted set.
Playback SessionRun::MakePlayback() {
    std::vector<LaneSpan> spans(m_lanes);
    std::vector<bool> seen(m_lanes, false);
    std::vector<std::string> names(m_lanes);
    for (const Stream& stream : m_streams) {
        if (seen[stream.lane] || stream.rep.segments.empty()) {
            continue;
        }
        seen[stream.lane] = true;
        const double scale = static_cast<double>(std::max<uint64_t>(stream.rep.timescale, 1));
        const Segment& first = stream.rep.segments.front();
        const Segment& last = stream.rep.segments.back();
        spans[stream.lane].beginSec =
            stream.periodStartSec + static_cast<double>(first.time) / scale;
        spans[stream.lane].endSec =
            stream.periodStartSec + static_cast<double>(last.time + last.duration) / scale;
        names[stream.lane] =
            !stream.contentType.empty() ? stream.contentType : "set " + stream.setId;
        if (stream.period > 0) {
            names[stream.lane] += " of period " + std::to_string(stream.period);
        }
    }
    return Playback(std::move(spans), std::move(names), m_minBufferSec, m_start, m_transcript);
}

bool SessionRun::RunPipeline(JobSource& source) {
    SegmentPipeline pipeline(m_client, m_options.parallel, m_ticks);
    std::string error;
    if (!pipeline.Run(
            source, [this](MediaJob& job) { ShowResult(job); }, error,
            StopOnSignal(m_options.interrupt))) {
        m_progressLine.End();
        Fail(kExitNetwork, error);
        return false;
    }
    m_progressLine.End();
    return true;
}

int SessionRun::PlayMedia() {
    if (m_adapting) {
        return PlayAdaptive();
    }
    std::vector<MediaPlan::StreamPlan> streams;
    uint64_t segments = 0;
    for (const Stream& stream : m_streams) {
        // A stream that failed was reported; one with no segment to play (an
        // index whose part lies in another Period) needs no init.
        const bool plays = stream.failedCode == kExitOk && !stream.rep.segments.empty();
        streams.push_back(MediaPlan::StreamPlan{plays ? DistinctInits(stream.rep).size() : 0,
                                                plays ? stream.rep.segments.size() : 0});
        segments += streams.back().segments;
    }
    if (segments == 0) {
        return Fail(kExitBadManifest, "the manifest lists no segment to play");
    }
    MediaPlan plan(
        std::move(streams),
        [this](size_t index, bool isInit, uint64_t position, MediaJob& job) {
            PlanJob(index, isInit, position, job);
        },
        [this](MediaJob& job) { Name(job); });
    Playback playback = MakePlayback();
    m_playback = &playback;
    m_client.AddObserver(playback);
    const ProgressFollow follow(m_progressLine, &playback);
    PacedSource paced(plan, playback, m_options.pace ? m_options.bufferTargetSec : 0);
    m_countOnHandOn = true;
    if (!RunPipeline(paced)) {
        return m_report.exitCode;
    }
    playback.Finish(SecondsSince(m_start));
    RecordPlayback(playback, {}, {}, m_report);  // without adaptation it reads no job
    return SummarizeWithPlayback();
}

// Per lane, every representation it may play: its init, and its segments
// made from the index as the plan asks for them.
std::vector<PlanLane> SessionRun::PlanLanes() const {
    std::vector<PlanLane> lanes(m_lanes);
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const Stream& stream = m_streams[i];
        if (stream.failedCode != kExitOk) {
            continue;  // reported; the lane adapts among the others
        }
        Rendition rendition;
        rendition.bandwidth = stream.rep.bandwidth;
        // One with no segment to play (an index whose part lies in another
        // Period) needs no init.
        if (!stream.rep.segments.empty()) {
            const std::vector<MediaRef> inits = DistinctInits(stream.rep);
            if (!inits.empty()) {
                rendition.init = MakeJob(stream, i, inits.back(), "init");
                rendition.init->isInit = true;
            }
            rendition.segments = stream.rep.segments.size();
            rendition.segment = [this, i](uint64_t position) { return SegmentJob(i, position); };
        }
        lanes[stream.lane].renditions.push_back(std::move(rendition));
    }
    return lanes;
}

int SessionRun::SummarizeWithPlayback() {
    return Summarize(
        Labels(), [this] { PrintPlayback(m_report.playback, m_report.elapsedSec, m_transcript); });
}

int SessionRun::PlayAdaptive() {
    Playback playback = MakePlayback();
    m_playback = &playback;
    m_client.AddObserver(playback);
    const ProgressFollow follow(m_progressLine, &playback);
    std::vector<PlanLane> lanes = PlanLanes();
    for (size_t l = 0; l < lanes.size(); ++l) {
        if (lanes[l].renditions.empty()) {
            // Every representation of the set failed to load: say the first.
            for (const Stream& stream : m_streams) {
                if (stream.lane == l) {
                    return Fail(stream.failedCode, stream.failure);
                }
            }
        }
        if (lanes[l].renditions.empty() || lanes[l].renditions[0].segments == 0) {
            return Fail(kExitBadManifest, "a chosen set lists no segments");
        }
    }
    AdaptiveSource source(std::move(lanes), playback, m_options.bufferTargetSec,
                          m_options.maxBandwidth, [this](MediaJob& job) { Name(job); });
    m_countOnHandOn = true;
    if (!RunPipeline(source)) {
        return m_report.exitCode;
    }
    playback.Finish(SecondsSince(m_start));
    std::vector<const Adaptation*> adaptations;
    for (size_t lane = 0; lane < m_lanes; ++lane) {
        adaptations.push_back(source.Adapted(lane) ? &source.LaneAdaptation(lane) : nullptr);
    }
    RecordPlayback(playback, adaptations, m_laneMedia, m_report);
    return SummarizeWithPlayback();
}

// The first failed and unfinished segments are listed one per line, as a
// user re-requests them; a session cut off early can leave hundreds of
// thousands unfinished, so the rest of each kind come to one line.
constexpr size_t kMaxListedProblems = 10;

// "  ... and 49 more unfinished (first at #11, last at #59)".
template <typename ProblemList>
void ListRemaining(const ProblemList& problems, bool unfinished, Transcript& transcript) {
    size_t count = 0;
    uint64_t first = 0, last = 0;
    for (size_t i = kMaxListedProblems; i < problems.size(); ++i) {
        if (problems[i].unfinished != unfinished || problems[i].isInit) {
            continue;
        }
        first = count == 0 ? problems[i].number : first;
        last = problems[i].more > 0 ? problems[i].lastNumber : problems[i].number;
        count += 1 + problems[i].more;
    }
    if (count > 0) {
        transcript.Summary("  ... and " + std::to_string(count) + " more " +
                           (unfinished ? "unfinished" : "failed") + " (first at #" +
                           std::to_string(first) + ", last at #" + std::to_string(last) + ")");
    }
}

// Returns the first problem's text, "" when there is none.
template <typename ProblemList>
std::string ListProblems(const ProblemList& problems, const std::string& name,
                         Transcript& transcript) {
    std::string first;
    for (size_t i = 0; i < problems.size(); ++i) {
        const auto& problem = problems[i];
        const std::string what = problem.isInit ? std::string("init")
                                                : "#" + std::to_string(problem.number) + " at " +
                                                      Fixed(problem.startSec) + "s";
        const std::string rest = problem.more > 0
                                     ? " (and " + std::to_string(problem.more) + " more, to #" +
                                           std::to_string(problem.lastNumber) + ")"
                                     : std::string();
        const std::string text = name + " " + what + rest + ": " + problem.error;
        first = first.empty() ? text : first;
        if (i < kMaxListedProblems || problem.isInit) {
            transcript.Summary(std::string(problem.unfinished ? "  unfinished: " : "  failed: ") +
                               text);
        }
    }
    ListRemaining(problems, false, transcript);
    ListRemaining(problems, true, transcript);
    return first;
}

// "segments 3/4 ok, 1 failed, 0 unfinished, bytes 1234": the start of both
// summary lines, which scripts read.
std::string CountsText(size_t succeeded, size_t segments, size_t failed, size_t unfinished,
                       uint64_t bytes) {
    return "segments " + std::to_string(succeeded) + "/" + std::to_string(segments) + " ok, " +
           std::to_string(failed) + " failed, " + std::to_string(unfinished) +
           " unfinished, bytes " + std::to_string(bytes);
}

// Adds one job to its stream's tally; `order` places it among the jobs
// never started in the report.
void SessionRun::Count(const MediaJob& job, uint64_t order) {
    if (job.stream >= m_tallies.size()) {
        m_tallies.resize(job.stream + 1);
    }
    Tally& tally = m_tallies[job.stream];
    const FetchOutcome& outcome = job.exchange.outcome;
    ++tally.jobs;
    m_received += outcome.received;
    m_receivedLost += outcome.ok ? 0 : outcome.received;
    if (m_options.recordFetches) {
        m_mediaFetches.push_back(Recorded{job.startOrder, order, outcome});
    }
    if (outcome.abandoned) {
        return;
    }
    SetSummary& sum = tally.sum;
    if (job.skipped) {
        ++sum.skipped;
        return;
    }
    const size_t segment = job.isInit ? 0 : 1;
    const size_t segments = job.isInit ? 0 : 1 + static_cast<size_t>(job.more);
    sum.segments += segments;
    if (outcome.ok) {
        sum.succeeded += segment;
        sum.bytes += outcome.bytes;
    } else {
        (job.unfinished ? sum.unfinished : sum.failed) += segments;
        tally.initFailures += 1 - segment;
        tally.problems.push_back(Problem{order, job.isInit, job.unfinished, outcome.number,
                                         outcome.startSec, outcome.error, job.more,
                                         job.lastNumber});
    }
    if (job.startOrder != SIZE_MAX) {
        tally.first = std::min(tally.first.value_or(job.exchange.started), job.exchange.started);
        tally.last = std::max(tally.last.value_or(job.exchange.finished), job.exchange.finished);
    }
}

// ", received 427000 bytes in all, 409100 of them in cut, failed or
// abandoned transfers" when any such transfer carried bytes.
std::string SessionRun::ReceivedText() const {
    if (m_receivedLost == 0) {
        return "";
    }
    return ", received " + std::to_string(m_received) + " bytes in all, " +
           std::to_string(m_receivedLost) + " of them in cut, failed or abandoned transfers";
}

// Media outcomes go to the report in the order their requests were sent,
// the jobs never started last, in the order they were counted.
void SessionRun::RecordFetches() {
    std::stable_sort(
        m_mediaFetches.begin(), m_mediaFetches.end(), [](const Recorded& a, const Recorded& b) {
            return a.startOrder != b.startOrder ? a.startOrder < b.startOrder : a.order < b.order;
        });
    for (Recorded& recorded : m_mediaFetches) {
        m_report.fetches.push_back(std::move(recorded.outcome));
    }
    m_mediaFetches.clear();
}

// Prints one stream's summary line and its problems, in the plan's order.
SetSummary SessionRun::SummarizeStream(const StreamLabel& label, size_t index,
                                       size_t& initFailures) {
    if (index >= m_tallies.size()) {
        m_tallies.resize(index + 1);
    }
    Tally& tally = m_tallies[index];
    SetSummary sum = tally.sum;
    sum.setId = label.setId;
    sum.contentType = label.contentType;
    sum.representationId = label.repId;
    if (!label.failure.empty()) {
        m_transcript.Summary("summary " + label.name + ": not played: " + label.failure);
        SetSummary unplayed;
        unplayed.setId = label.setId;
        unplayed.contentType = label.contentType;
        unplayed.representationId = label.repId;
        unplayed.notPlayed = label.failure;
        return unplayed;
    }
    initFailures += tally.initFailures;
    sum.seconds =
        tally.first ? std::chrono::duration<double>(*tally.last - *tally.first).count() : 0;
    m_transcript.Summary(
        "summary " + label.name + ": " +
        CountsText(sum.succeeded, sum.segments, sum.failed, sum.unfinished, sum.bytes) +
        (sum.skipped > 0 ? ", " + std::to_string(sum.skipped) + " skipped" : std::string()) + ", " +
        ElapsedText(sum.seconds) + ", " + ThroughputText(sum.bytes, sum.seconds));
    std::stable_sort(tally.problems.begin(), tally.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.order < b.order; });
    const std::string problem = ListProblems(tally.problems, label.name, m_transcript);
    m_firstProblem = m_firstProblem.empty() ? problem : m_firstProblem;
    return sum;
}

std::vector<StreamLabel> SessionRun::Labels() const {
    std::vector<StreamLabel> labels;
    for (const Stream& stream : m_streams) {
        labels.push_back(StreamLabel{stream.setId, stream.contentType, stream.rep.id, stream.Name(),
                                     stream.failure});
    }
    return labels;
}

int SessionRun::Summarize(const std::vector<StreamLabel>& labels,
                          const std::function<void()>& playback) {
    RecordFetches();
    size_t failed = 0, unfinished = 0, segments = 0, initFailures = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (playback && (i >= m_tallies.size() || m_tallies[i].jobs == 0)) {
            continue;  // a representation the adaptation never chose
        }
        const SetSummary sum = SummarizeStream(labels[i], i, initFailures);
        failed += sum.failed;
        unfinished += sum.unfinished;
        segments += sum.segments;
        m_report.bytes += sum.bytes;
        m_report.sets.push_back(sum);
    }
    m_report.elapsedSec = SecondsSince(m_start);
    const Stream* unloaded = nullptr;
    size_t unloadedCount = 0;
    // Under --abr only the representation a set starts from counts as
    // chosen; another it might have switched to is reported, not fatal.
    for (const Stream& stream : m_streams) {
        if (stream.failedCode != kExitOk && stream.picked) {
            unloaded = unloaded ? unloaded : &stream;
            ++unloadedCount;
        }
    }
    m_transcript.Summary(
        "summary: " +
        CountsText(segments - failed - unfinished, segments, failed, unfinished, m_report.bytes) +
        ", requests " + std::to_string(m_client.RequestsSent() + m_extraRequests) + ", elapsed " +
        ElapsedText(m_report.elapsedSec) + ", " +
        ThroughputText(m_report.bytes, m_report.elapsedSec) + ReceivedText());
    if (playback) {
        playback();
    }
    if (m_client.TimeLimitReached() || (unfinished > 0 && m_client.PastDeadline())) {
        m_report.exitCode = kExitTimeLimit;
        m_report.error = "the session's time limit of " + Compact(m_options.maxTimeSec) +
                         " s was reached with " + std::to_string(unfinished) +
                         " segment(s) unfinished";
    } else if (unloaded) {
        m_report.exitCode = unloaded->failedCode;
        m_report.error = std::to_string(unloadedCount) + " of " + std::to_string(m_streams.size()) +
                         " chosen representation(s) not played (first: " + unloaded->Name() + ": " +
                         unloaded->failure + ")";
    } else if (failed > 0 || unfinished > 0 || initFailures > 0) {
        m_report.exitCode = kExitNetwork;
        m_report.error =
            std::to_string(failed + unfinished) + " of " + std::to_string(segments) +
            " segment(s) failed or unfinished" +
            (initFailures > 0 ? ", " + std::to_string(initFailures) + " init segment(s) failed"
                              : std::string()) +
            " (first: " + m_firstProblem + ")";
    }
    const int signal = m_options.interrupt != nullptr ? *m_options.interrupt : 0;
    if (signal != 0) {
        m_report.exitCode = kExitSignalBase + signal;
        m_report.error =
            SignalText(signal) + " (" + std::to_string(unfinished) + " segment(s) unfinished)";
    }
    if (!m_report.error.empty()) {
        m_transcript.Summary("* error: " + m_report.error);
    }
    return m_report.exitCode;
}

bool SessionRun::IsLive(const Presentation& presentation) const {
    return presentation.live || std::any_of(m_streams.begin(), m_streams.end(),
                                            [](const Stream& stream) { return stream.rep.live; });
}

ClockFetch SessionRun::ReadClock(const std::string& url, bool head) {
    Exchange exchange;
    exchange.url = url;
    exchange.head = head;
    exchange.keepBody = true;
    exchange.label = NextLabel();
    exchange.title = "clock";
    exchange.outcome.kind = "clock";
    ClockFetch got;
    got.sentMs = DeviceClock().GetUTCTimeInMsec();
    m_client.Fetch(exchange);
    got.receivedMs = DeviceClock().GetUTCTimeInMsec();
    if (m_options.recordFetches) {
        m_report.fetches.push_back(exchange.outcome);
    }
    got.ok = exchange.outcome.ok;
    got.error = exchange.outcome.error;
    got.body = exchange.body;
    got.date = exchange.date;
    return got;
}

std::vector<FollowedChoice> SessionRun::Choices() const {
    std::vector<FollowedChoice> choices;
    for (const Stream& stream : m_streams) {
        if (stream.failedCode != kExitOk) {
            continue;  // reported; the others play
        }
        FollowedChoice choice;
        choice.info.name = stream.Name();
        choice.info.setId = stream.setId;
        choice.info.contentType = stream.contentType;
        choice.info.repId = stream.rep.id;
        choice.info.init = stream.rep.init;
        choice.info.periodStartSec = stream.periodStartSec;
        choice.info.period = stream.period;
        choice.info.bandwidth = stream.rep.bandwidth;
        choice.info.timescale = stream.rep.timescale;
        choice.info.keyedByTime = stream.rep.addressing == Addressing::TemplateTimeline;
        choice.info.group = m_adapting ? stream.lane : SIZE_MAX;
        choice.period = stream.period;
        choice.set = stream.set;
        choice.playlistUrl = stream.rep.playlistUrl;
        choice.rep = &stream.rep;
        choices.push_back(choice);
    }
    return choices;
}

// Skips and retries have their own lines; the rest reads as on demand.
void SessionRun::ShowLiveResult(MediaJob& job) {
    const FetchOutcome& outcome = job.exchange.outcome;
    const std::string& title = job.exchange.title;
    const std::string what = title.substr(title.find(' ') + 1);  // "video/1 #37"
    std::string line = job.exchange.label + "* " + (job.skipped ? "skipped " : "") + what +
                       (job.isInit ? " init" : "");
    if (!job.isInit && !job.skipped) {
        line += " at " + Fixed(outcome.startSec) + "s";
    }
    if (outcome.abandoned) {
        line += ": abandoned after " + std::to_string(outcome.received) + " bytes";
    } else {
        line += outcome.ok ? ": " + std::to_string(outcome.bytes) + " bytes" : ": " + outcome.error;
    }
    line += outcome.ok && !job.aesKey.empty() ? ", decrypts (AES-128)" : "";
    // A live session modelled as it plays shows the player's figures too.
    if (m_playback != nullptr && !job.isInit && job.startOrder != SIZE_MAX &&
        (outcome.ok || outcome.abandoned)) {
        line += ", " + SegmentFigures(job, *m_playback);
    }
    m_transcript.Line(line);
}

int SessionRun::PlayLive(const Presentation& presentation) {
    const bool dash = presentation.kind == Presentation::Kind::Dash;
    for (const Stream& stream : m_streams) {
        if (stream.failedCode == kExitOk && IsEncrypted(stream.rep)) {
            m_transcript.Line("* " + stream.Name() +
                              ": live: each key is fetched when a segment first needs it");
        }
    }
    ServerClock clock(DeviceClock());
    if (dash) {
        std::vector<std::string> notes;
        clock.Sync(
            presentation.timing.utcTimings, m_manifestFinalUrl, m_manifestDate, m_manifestDeviceMs,
            [this](const std::string& url, bool head) { return ReadClock(url, head); }, notes);
        for (const std::string& note : notes) {
            m_transcript.Line("* clock: " + note);
        }
        m_transcript.Line(clock.Line());
    }
    if (!presentation.live) {
        // A multivariant playlist says nothing of it: its media playlists told.
        m_report.presentation.live = true;
        m_transcript.Line("* live: a media playlist has no EXT-X-ENDLIST, so it is followed");
    }
    LivePlan plan(m_transcript, m_options.retries, [this] { return NextLabel(); });
    for (const auto& key : m_keys) {
        plan.KnowKey(key.first, key.second);
    }
    HttpClient refreshClient(m_options, m_cookies, m_headers);
    refreshClient.AddObserver(m_httpTranscript);
    for (HttpObserver* observer : m_observers) {
        refreshClient.AddObserver(*observer);
    }
    refreshClient.AddObserver(m_progressLine);
    m_progressLine.Follow(nullptr, true);
    if (m_options.maxTimeSec > 0) {
        refreshClient.SetDeadline(
            m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          std::min(m_options.maxTimeSec, kMaxSessionSeconds))));
    }
    LiveSettings settings;
    settings.durationSec = m_options.durationSec;
    settings.liveStartSec = m_options.liveStartSec;
    settings.maxBandwidth = m_options.maxBandwidth;
    settings.representationId = m_options.representationId;
    settings.clockRate = m_options.liveClockRate > 0 ? m_options.liveClockRate : 1;
    LiveFollower follower(
        refreshClient, plan, clock, m_ticks, m_transcript, [this] { return NextLabel(); },
        settings);
    if (dash) {
        follower.StartDash(m_options.url, m_manifestText, m_manifestFinalUrl, Choices());
    } else {
        follower.StartHls(Choices());
    }
    // --pace and --abr model the player as it plays; otherwise the arrivals
    // are replayed through the model once the session is over.
    const bool modelled = m_options.pace || m_adapting;
    Playback playback = LivePlayback(plan, presentation);
    const double delay = follower.Figures().startDelaySec >= 0
                             ? follower.Figures().startDelaySec
                             : follower.Figures().behindAtStartSec;
    LiveAdaptiveSource adaptive(plan, playback, modelled ? m_options.bufferTargetSec : 0,
                                m_adapting, m_options.maxBandwidth,
                                delay >= 0 ? LiveBufferRules(delay) : BufferRules());
    if (modelled) {
        m_playback = &playback;
        m_client.AddObserver(playback);
    }
    std::vector<MediaJob*> handed;  // the live plan keeps them; the replay reads them
    SegmentPipeline pipeline(m_client, m_options.parallel, m_ticks);
    std::string error;
    const bool ran = pipeline.Run(
        modelled ? static_cast<JobSource&>(adaptive) : static_cast<JobSource&>(plan),
        [this, &handed, modelled](MediaJob& job) {
            CheckDecryption(job);
            ShowLiveResult(job);
            Count(job, handed.size());
            if (modelled) {
                m_laneMedia.Add(job);
            }
            handed.push_back(&job);
        },
        error, StopOnSignal(m_options.interrupt),
        [&follower](Scheduler& scheduler) {
            return scheduler.AddTask(LiveFollower::Run, &follower, false, false) != 0;
        });
    m_progressLine.End();
    m_extraRequests = refreshClient.RequestsSent();
    m_report.fetches.insert(m_report.fetches.end(), follower.Fetches().begin(),
                            follower.Fetches().end());
    if (m_options.recordFetches) {
        m_report.fetches.insert(m_report.fetches.end(), plan.KeyFetches().begin(),
                                plan.KeyFetches().end());
    }
    if (!ran) {
        return Fail(kExitNetwork, error);
    }
    std::vector<StreamLabel> labels;
    for (size_t i = 0; i < plan.Streams(); ++i) {
        const LiveStreamInfo& info = plan.Stream(i);
        labels.push_back(StreamLabel{info.setId, info.contentType, info.repId, info.name});
    }
    SummarizeLive(plan, follower, dash ? &clock : nullptr);
    if (modelled) {
        playback.Finish(SecondsSince(m_start));
        RecordPlayback(playback, adaptive.LaneAdaptations(), m_laneMedia, m_report);
        m_playback = nullptr;
    } else {
        const Playback replayed = ReplayLive(plan, handed, presentation);
        RecordPlayback(replayed, {}, {}, m_report);
    }
    const auto printPlayback = [this] {
        PrintPlayback(m_report.playback, m_report.elapsedSec, m_transcript);
    };
    if (plan.Planned() == 0 && (m_options.interrupt == nullptr || *m_options.interrupt == 0)) {
        Summarize(labels, printPlayback);
        return Fail(kExitNetwork,
                    follower.Figures().durationReached
                        ? "no segment became available in the " + Compact(m_options.durationSec) +
                              " s of --duration: the live window stayed empty"
                        : "the live presentation ended before any segment became available");
    }
    return Summarize(labels, printPlayback);
}

// The player model of a live session modelled as it plays: one lane per
// content type across periods, each beginning where its first media lands.
Playback SessionRun::LivePlayback(const LivePlan& plan, const Presentation& presentation) const {
    LaneSpan live;
    live.live = true;
    std::vector<LaneSpan> spans(plan.LaneNames().size(), live);
    return Playback(std::move(spans), plan.LaneNames(),
                    std::max(presentation.timing.minBufferTimeSec, 0.0), m_start, m_transcript);
}

// A live session is modelled once it is over: nothing was paced by the
// model, so replaying the arrivals in their order gives what a player would
// have lived. One lane per content type (or set), across periods, from the
// first segment fetched to the last.
Playback SessionRun::ReplayLive(const LivePlan& plan, std::vector<MediaJob*>& jobs,
                                const Presentation& presentation) {
    const std::vector<std::string>& names = plan.LaneNames();
    std::vector<LaneSpan> spans(names.size());
    std::vector<bool> seen(names.size(), false);
    for (MediaJob* job : jobs) {
        job->lane = job->stream < plan.Streams() ? plan.LaneOf(job->stream) : 0;
        const double start = static_cast<double>(job->timeUs) / kUsPerSec;
        const double end = start + job->exchange.outcome.durationSec;
        // A segment skipped (it left the window, or went with the documents)
        // is not waited for: past the last one that came, nothing more plays.
        if (job->isInit || job->skipped || job->exchange.outcome.durationSec <= 0 ||
            job->lane >= spans.size()) {
            continue;
        }
        LaneSpan& span = spans[job->lane];
        span.beginSec = seen[job->lane] ? std::min(span.beginSec, start) : start;
        span.endSec = seen[job->lane] ? std::max(span.endSec, end) : end;
        seen[job->lane] = true;
    }
    // A lane no segment came to would hold the playhead at its empty span.
    std::vector<size_t> kept(spans.size());
    std::vector<LaneSpan> keptSpans;
    std::vector<std::string> keptNames;
    for (size_t lane = 0; lane < spans.size(); ++lane) {
        kept[lane] = keptSpans.size();
        if (seen[lane]) {
            keptSpans.push_back(spans[lane]);
            keptNames.push_back(names[lane]);
        }
    }
    for (MediaJob* job : jobs) {
        job->lane = job->lane < kept.size() ? kept[job->lane] : 0;
    }
    Playback playback(std::move(keptSpans), std::move(keptNames),
                      std::max(presentation.timing.minBufferTimeSec, 0.0), m_start, m_transcript);
    std::vector<MediaJob*> byArrival;
    for (MediaJob* job : jobs) {
        if (job->startOrder != SIZE_MAX) {
            byArrival.push_back(job);
        }
    }
    std::stable_sort(byArrival.begin(), byArrival.end(), [](const MediaJob* a, const MediaJob* b) {
        return a->exchange.finished < b->exchange.finished;
    });
    for (MediaJob* job : byArrival) {
        playback.Replay(*job);
    }
    playback.Finish(SecondsSince(m_start));
    return playback;
}

void SessionRun::SummarizeLive(const LivePlan& plan, const LiveFollower& follower,
                               const ServerClock* clock) {
    LiveReport& live = m_report.live;
    const LiveFigures& figures = follower.Figures();
    live.live = true;
    live.refreshes = figures.refreshes;
    live.skipped = plan.Skipped();
    live.retries = plan.Retries();
    live.keys = plan.KeysFetched();
    live.keysFailed = plan.KeysFailed();
    live.behindAtStartSec = figures.behindAtStartSec;
    live.behindAtEndSec = follower.BehindNowSec(plan.NewestStartedKey());
    live.clockOffsetSec = clock != nullptr ? clock->OffsetMs() / 1000 : 0;
    live.clockSpreadSec = clock != nullptr ? clock->SpreadMs() / 1000 : 0;
    live.clockSource = clock != nullptr ? clock->Source() : std::string();
    const auto behind = [](double sec) { return sec < 0 ? std::string("?") : Fixed(sec) + " s"; };
    m_transcript.Summary(
        "summary live: refreshes " + std::to_string(live.refreshes) + ", skipped " +
        std::to_string(live.skipped) + ", retries " + std::to_string(live.retries) +
        (live.keys + live.keysFailed == 0 ? std::string()
                                          : ", keys " + std::to_string(live.keys) + " fetched, " +
                                                std::to_string(live.keysFailed) + " failed") +
        ", behind the live edge " + behind(live.behindAtStartSec) + " at start and " +
        behind(live.behindAtEndSec) + " at the end, clock offset " +
        (clock == nullptr
             ? std::string("not needed (HLS)")
             : Fixed(live.clockOffsetSec) + " s (" +
                   (live.clockSource.empty() ? "not measured" : live.clockSource) + ")"));
}

// Names the URL's parts: host and port from the tool's own check, the clip
// name from the library's URL holder where the URL is within the holder's
// length (signed CDN URLs often are not, and are played all the same).
void DescribeUrl(const std::string& text, const HttpUrl& parts, bool unmasked,
                 Transcript& transcript) {
    char clip[1024] = "";
    if (text.size() <= URL::MaxUrlSizeWithCtrlPath) {
        URL url(text.c_str());
        if (url.IsNull() || url.GetErrorCode() != 0 || url.GetClipName(clip, sizeof clip) != 0) {
            clip[0] = '\0';
        }
    }
    std::string clipText = "(none)";
    if (text.size() > URL::MaxUrlSizeWithCtrlPath) {
        clipText = "(not named: longer than the URL holder's " +
                   std::to_string(URL::MaxUrlSizeWithCtrlPath) + " characters)";
    } else if (clip[0] != '\0') {
        clipText = unmasked ? std::string(clip) : Transcript::MaskUrl(clip);
    }
    transcript.Line("* " + std::string(parts.https ? "https" : "http") + " manifest: host " +
                    parts.host + ", port " + std::to_string(parts.port) + ", clip " + clipText);
}

// A key URI may carry a signed token, masked as any URL is.
HlsKey SessionRun::Masked(HlsKey key) const {
    if (!m_options.showCookieValues) {
        key.uri = Transcript::MaskUrl(key.uri);
    }
    return key;
}

// A line per key; a clear playlist that says so needs none, a return to
// the clear does.
std::vector<std::string> SessionRun::KeyNotes(const Representation& rep) const {
    std::vector<std::string> notes;
    bool encrypted = false;
    for (const HlsKey& key : rep.keys) {
        encrypted = encrypted || key.method != "NONE";
        if (encrypted) {
            HlsKey shown = Masked(key);
            if (rep.live && key.fetchable) {
                shown.note = kLiveKeyNote;
            }
            notes.push_back(KeyNote(shown));
        }
    }
    return notes;
}

// --no-encrypted: the refusal of old, for a script that wants it.
int SessionRun::RefuseEncryption(const Presentation& presentation) {
    const Protection* first = FirstProtection(presentation);
    if (m_options.noEncrypted && first) {
        return Fail(kExitUnsupported, "not supported in the manifest (--no-encrypted): " +
                                          std::string("encrypted content (") +
                                          ProtectionText(*first) + ")");
    }
    if (m_options.noEncrypted && !presentation.sessionKeys.empty() &&
        presentation.sessionKeys[0].method != "NONE") {
        return Fail(kExitUnsupported,
                    "not supported in the manifest (--no-encrypted): encrypted media "
                    "(EXT-X-SESSION-KEY METHOD=" +
                        presentation.sessionKeys[0].method + ")");
    }
    return kExitOk;
}

// Said once: the media of an encrypted presentation are plain HTTP objects,
// and the licence exchange that unlocks them is another program's.
void SessionRun::ShowProtection(const Presentation& presentation) {
    if (FirstProtection(presentation)) {
        m_transcript.Line(
            "* encrypted content: ContentProtection is listed and the media fetched as usual; "
            "licence requests are out of scope and not made");
    }
    for (const HlsKey& key : presentation.sessionKeys) {
        m_transcript.Line("* " + KeyNote(Masked(key), true));
    }
}

// Each distinct fetchable key URI once, with a segment's cookies, headers
// and redirects; an AES-128 key must be 16 bytes. Not kExitOk, with `reason`,
// when a key cannot be had: the representation it locks fails.
int SessionRun::FetchKeys(const std::vector<HlsKey>& keys, const std::string& name,
                          const std::string& repId, std::string& reason) {
    for (const HlsKey& key : keys) {
        if (!key.fetchable || m_keys.count(key.uri) != 0) {
            continue;
        }
        std::string body, finalUrl;
        if (!FetchText("key", name, key.uri, std::nullopt, repId, body, finalUrl, reason)) {
            return kExitNetwork;
        }
        if (key.method == "AES-128" && body.size() != kAesBlockBytes) {
            reason = "the EXT-X-KEY of " + name + " at " + Transcript::MaskUrl(key.uri) +
                     " answered " + std::to_string(body.size()) + " bytes, not a 16-byte key";
            return kExitNetwork;
        }
        m_keys[key.uri] = body;
    }
    return kExitOk;
}

// A set that would have played but whose every Representation could not
// be read is a chosen stream that failed: reported, and the others play.
void SessionRun::AddUnreadableSets(const Period& period, size_t p, const Selection& selection,
                                   const SelectOptions& choice) {
    for (const AdaptationSet& set : period.sets) {
        const bool picked = std::any_of(selection.picks.begin(), selection.picks.end(),
                                        [&set](const auto& pick) { return pick.first == &set; });
        const bool allUnread = !set.representations.empty() &&
                               std::all_of(set.representations.begin(), set.representations.end(),
                                           [](const Representation& rep) {
                                               return rep.unreadable != ManifestStatus::Ok;
                                           });
        const bool wanted = set.choice == Choice::Default &&
                            (set.contentType != "text" || !choice.textLang.empty());
        if (picked || !allUnread || !wanted) {
            continue;
        }
        Stream stream;
        stream.period = p;
        stream.periodStartSec = period.startSec;
        stream.set = static_cast<size_t>(&set - period.sets.data());
        stream.setId = set.id;
        stream.contentType = set.contentType;
        stream.rep = set.representations[0];
        const ManifestResult why{stream.rep.unreadable, stream.rep.choiceNote};
        stream.failedCode = CodeOf(why, "the manifest", stream.failure);
        m_transcript.Line("* " + stream.Name() + ": not played: " + stream.failure);
        m_streams.push_back(std::move(stream));
    }
}

// A multivariant playlist gives no duration: its media playlists do, once
// one on demand is loaded.
void SessionRun::ShowPlaylistDuration(Presentation& presentation) {
    if (presentation.kind != Presentation::Kind::Hls || presentation.durationSec >= 0) {
        return;
    }
    for (const Stream& stream : m_streams) {
        const double durationSec = HlsPlaylistDurationSec(stream.rep);
        if (stream.failedCode == kExitOk && durationSec >= 0) {
            presentation.durationSec = durationSec;
            m_report.presentation.durationSec = durationSec;
            m_transcript.Line("* presentation: duration " + Fixed(durationSec) +
                              " s, as the media playlist of " + stream.Name() + " gives it");
            return;
        }
    }
}

// Each chosen representation's playlist or index; one that cannot be had
// is left out and reported, and the others play. Only when none is left is
// the session over before its media.
int SessionRun::LoadStreams() {
    size_t loaded = 0;
    for (Stream& stream : m_streams) {
        if (stream.failedCode != kExitOk) {
            continue;  // unreadable in the manifest, and said so when chosen
        }
        stream.failedCode = LoadSegments(stream.rep, stream.Name(), false, stream.failure);
        if (stream.failedCode == kExitOk && IsEncrypted(stream.rep) && m_options.noEncrypted) {
            stream.failedCode = kExitUnsupported;
            stream.failure = "not supported in the media playlist of " + stream.Name() +
                             " (--no-encrypted): encrypted media (EXT-X-KEY METHOD=" +
                             stream.rep.keys.back().method + ")";
        }
        // A live playlist's keys are fetched as its segments come due, and
        // one that fails fails its segments, not the stream.
        if (stream.failedCode == kExitOk && !stream.rep.live) {
            stream.failedCode =
                FetchKeys(stream.rep.keys, stream.Name(), stream.rep.id, stream.failure);
        }
        if (stream.failedCode != kExitOk) {
            m_transcript.Line("* " + stream.Name() + ": not played: " + stream.failure);
        }
        loaded += stream.failedCode == kExitOk ? 1 : 0;
        if (m_client.PastDeadline()) {
            return PastTimeLimit("reading the playlists and indexes");
        }
    }
    if (loaded == 0 && !m_streams.empty()) {
        return Fail(m_streams[0].failedCode, m_streams[0].failure);
    }
    return PastTimeLimit("reading the playlists and indexes");
}

int SessionRun::Run() {
    HttpUrl parts;
    const std::string why = CheckHttpUrl(m_options.url, parts);
    if (!why.empty()) {
        return Fail(kExitUsage, "the URL '" + Transcript::MaskUrl(m_options.url) + "': " + why);
    }
    DescribeUrl(m_options.url, parts, m_options.showCookieValues, m_transcript);
    if (!m_client.Ready()) {
        return Fail(kExitNetwork, "libcurl's multi interface could not be had");
    }
    if (m_options.maxTimeSec > 0) {
        m_client.SetDeadline(
            m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          std::min(m_options.maxTimeSec, kMaxSessionSeconds))));
    }
    Presentation presentation;
    int code = LoadManifest(presentation);
    if (code == kExitOk) {
        code = PastTimeLimit("reading the manifest");
    }
    if (code != kExitOk) {
        return code;
    }
    code = RefuseEncryption(presentation);
    if (code != kExitOk) {
        return code;
    }
    ShowProtection(presentation);
    if (m_options.list) {
        return List(presentation);
    }
    code = Choose(presentation);
    if (code == kExitOk) {
        code = LoadStreams();
    }
    if (code != kExitOk) {
        return code;
    }
    ShowPlaylistDuration(presentation);
    return IsLive(presentation) ? PlayLive(presentation) : PlayMedia();
}

// A document read past the deadline (its transfer made it, its reading did
// not) ends the session there, before anything else is asked for.
int SessionRun::PastTimeLimit(const std::string& stage) {
    if (!m_client.PastDeadline()) {
        return kExitOk;
    }
    return Fail(kExitTimeLimit, "the session's time limit of " + Compact(m_options.maxTimeSec) +
                                    " s was reached while " + stage);
}

}  // namespace

std::string VersionText() {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    return std::string("stream-session ") + kToolVersion + "\nStreamUtils " + STREAMUTILS_VERSION +
           "\nlibcurl " + (curl != nullptr ? curl->version : "?") +
           (curl != nullptr && curl->ssl_version != nullptr
                ? std::string(" (") + curl->ssl_version + ")"
                : std::string());
}

int RunSession(const SessionOptions& options, HTTPCookieMgr& cookies,
               BrantelProtocolHeaders& headers, Transcript& transcript, SessionReport& report,
               const std::vector<HttpObserver*>& observers) {
    report = SessionReport();
    SessionRun run(options, cookies, headers, transcript, report, observers);
    report.exitCode = run.Run();
    transcript.Flush();
    return report.exitCode;
}
