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

#include "Figures.h"
#include "HttpClient.h"
#include "HttpTranscript.h"
#include "LiveFollower.h"
#include "LivePlan.h"
#include "SafeText.h"
#include "SegmentPipeline.h"
#include "ServerClock.h"
#include "StreamSourceClock.h"
#include "Url.h"

#ifndef STREAMUTILS_VERSION
#define STREAMUTILS_VERSION "unknown"
#endif

namespace {

constexpr double kUsPerSec = 1e6;
// Jobs of one session are planned up front, so their number bounds its
// memory: 56 hours of 2 s segments for three streams fit, a document whose
// numbers promise billions does not.
constexpr uint64_t kMaxPlannedSegments = 300000;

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
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "interrupted by SIGINT".
std::string SignalText(int signal) {
    return std::string("interrupted by ") + (signal == SIGINT ? "SIGINT"
                                             : signal == SIGTERM
                                                 ? "SIGTERM"
                                                 : "signal " + std::to_string(signal));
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
};

// One chosen representation, copied out of the presentation so its
// playlist or index can fill it in.
struct Stream {
    size_t period = 0;
    size_t set = 0;  // index in its period
    double periodStartSec = 0;
    std::string setId, contentType;
    Representation rep;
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
        m_observers = observers;
    }

    int Run();

  private:
    int Fail(int exitCode, const std::string& error);
    int PastTimeLimit(const std::string& stage);
    int FromManifestResult(const ManifestResult& result, const std::string& what);
    bool FetchText(const std::string& kind, const std::string& name, const std::string& url,
                   const std::optional<ByteRange>& range, const std::string& repId,
                   std::string& body, std::string& finalUrl);
    int LoadManifest(Presentation& presentation);
    int Choose(const Presentation& presentation);
    int LoadSegments(Representation& rep, const std::string& name, bool listing);
    int ListRepresentation(Representation& rep);
    int List(Presentation& presentation);
    std::vector<MediaJob> MediaJobs();
    int PlayMedia();
    void ShowResult(MediaJob& job);
    void RecordFetches(const std::vector<MediaJob*>& jobs);
    SetSummary SummarizeStream(const StreamLabel& label, size_t index,
                               const std::vector<MediaJob*>& jobs, size_t& initFailures);
    int Summarize(const std::vector<StreamLabel>& labels, const std::vector<MediaJob*>& jobs);
    std::vector<StreamLabel> Labels() const;
    bool IsLive(const Presentation& presentation) const;
    ClockFetch ReadClock(const std::string& url, bool head);
    std::vector<FollowedChoice> Choices() const;
    int PlayLive(const Presentation& presentation);
    void ShowLiveResult(MediaJob& job);
    void SummarizeLive(const LivePlan& plan, const LiveFollower& follower,
                       const ServerClock* clock);
    StreamSourceUTCClock& DeviceClock() {
        return m_options.deviceClock != nullptr ? *m_options.deviceClock : m_deviceClock;
    }
    std::string NextLabel() { return "[" + std::to_string(++m_labels) + "] "; }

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
    std::vector<Stream> m_streams;
    size_t m_labels = 0;
    StreamSourceUTCClock m_deviceClock;
    // The manifest as first fetched, for a live session.
    std::string m_manifestText, m_manifestFinalUrl, m_manifestDate;
    double m_manifestDeviceMs = 0;
    std::string m_lastDate;                  // of the last FetchText
    std::vector<HttpObserver*> m_observers;  // beyond the transcript's
    size_t m_extraRequests = 0;              // sent by a live session's refresh client
    std::string m_firstProblem;              // of the summary, for the session's error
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

int SessionRun::FromManifestResult(const ManifestResult& result, const std::string& what) {
    switch (result.status) {
        case ManifestStatus::Ok:
            return kExitOk;
        case ManifestStatus::NotAManifest:
            return Fail(kExitUnsupported, what + " is " + result.message);
        case ManifestStatus::Unsupported:
            // The reader's message names the thing not supported.
            return Fail(kExitUnsupported, "not supported in " + what + ": " + result.message);
        case ManifestStatus::TimeLimit:
            return Fail(kExitTimeLimit, what + ": " + result.message);
        case ManifestStatus::Malformed:
            break;
    }
    return Fail(kExitBadManifest, what + " is malformed: " + result.message);
}

// One request of the first phase; its outcome goes to the report. `name`
// says whose playlist or index it is ("" for the manifest).
bool SessionRun::FetchText(const std::string& kind, const std::string& name, const std::string& url,
                           const std::optional<ByteRange>& range, const std::string& repId,
                           std::string& body, std::string& finalUrl) {
    Exchange exchange;
    exchange.url = url;
    exchange.range = range;
    exchange.keepBody = true;
    exchange.label = "[" + std::to_string(++m_labels) + "] ";
    exchange.outcome.kind = kind;
    exchange.outcome.representationId = repId;
    exchange.title = name.empty() ? kind : kind + " " + name;
    m_client.Fetch(exchange);
    m_report.fetches.push_back(exchange.outcome);
    if (!exchange.outcome.ok) {
        Fail(kExitNetwork, kind + " " + Transcript::MaskUrl(url) + ": " + exchange.outcome.error);
        return false;
    }
    body.swap(exchange.body);
    finalUrl = exchange.outcome.redirects.empty() ? url : exchange.outcome.redirects.back();
    m_lastDate = exchange.date;
    return true;
}

int SessionRun::LoadManifest(Presentation& presentation) {
    std::string body, finalUrl;
    if (!FetchText("manifest", "", m_options.url, std::nullopt, "", body, finalUrl)) {
        return m_report.exitCode;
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
    const bool dash = presentation.kind == Presentation::Kind::Dash;
    const size_t periods = presentation.periods.size();
    m_report.presentation = PresentationSummary{dash ? "DASH" : "HLS", presentation.live,
                                                presentation.durationSec, periods};
    m_transcript.Line(
        "* presentation: " + std::string(dash ? "DASH" : "HLS") +
        (presentation.live ? " live" : " on demand") +
        (dash ? ", " + std::to_string(periods) + (periods == 1 ? " period" : " periods")
              : std::string()) +
        (presentation.durationSec >= 0 ? ", duration " + Fixed(presentation.durationSec) + " s"
                                       : std::string()));
    return kExitOk;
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
    for (size_t p = 0; p < presentation.periods.size(); ++p) {
        const Period& period = presentation.periods[p];
        Selection selection;
        const ManifestResult result = Select(period, m_options.maxBandwidth,
                                             HasRepresentation(period, id) ? id : "", selection);
        if (!result.ok()) {
            return FromManifestResult(result, "period " + std::to_string(p));
        }
        for (const auto& pick : selection.picks) {
            Stream stream;
            stream.period = p;
            stream.periodStartSec = period.startSec;
            stream.set = static_cast<size_t>(pick.first - period.sets.data());
            stream.setId = pick.first->id;
            stream.contentType = pick.first->contentType;
            stream.rep = *pick.second;
            m_transcript.Line("* chose " + stream.Name() + " (" +
                              BandwidthText(stream.rep.bandwidth) + ") in period " +
                              std::to_string(p));
            m_streams.push_back(std::move(stream));
        }
    }
    return kExitOk;
}

// Fills the segments of an HLS variant or rendition from its media playlist
// and of a SegmentBase representation from its index.
int SessionRun::LoadSegments(Representation& rep, const std::string& name, bool listing) {
    std::string body, finalUrl;
    if (rep.segments.empty() && !rep.playlistUrl.empty()) {
        if (!FetchText("playlist", name, rep.playlistUrl, std::nullopt, rep.id, body, finalUrl)) {
            return m_report.exitCode;
        }
        const ManifestResult result = ParseHlsMediaPlaylist(
            std::move(body), finalUrl, rep, [this] { return m_client.PastDeadline(); });
        if (!result.ok()) {
            for (const std::string& note : rep.notes) {
                m_transcript.Line("* " + name + ": " + note);
            }
            return listing && result.status == ManifestStatus::Unsupported
                       ? kExitOk
                       : FromManifestResult(result, "the media playlist of " + name);
        }
    } else if (rep.segments.empty() && rep.index) {
        if (!FetchText("index", name, rep.index->url, rep.index->range, rep.id, body, finalUrl)) {
            return m_report.exitCode;
        }
        if (body.empty()) {
            return Fail(kExitBadManifest, "the index of " + name + " is empty");
        }
        const ByteRange range = rep.index->range.value_or(ByteRange{0, body.size() - 1});
        const int code = FromManifestResult(ReadSidx(body, range, rep), "the index of " + name);
        if (code != kExitOk) {
            return code;
        }
    }
    for (const std::string& note : rep.notes) {
        m_transcript.Line("* " + name + ": " + note);
    }
    return kExitOk;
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
    const int code = LoadSegments(rep, rep.id, true);
    const std::string resolution =
        rep.width > 0 ? std::to_string(rep.width) + "x" + std::to_string(rep.height) : "-";
    const std::string segments = code == kExitOk ? std::to_string(rep.segments.size()) : "?";
    const std::string bandwidth = rep.bandwidth > 0 ? std::to_string(rep.bandwidth) : "-";
    Listed("    Representation id=" + rep.id + " bandwidth=" + bandwidth +
           " codecs=" + Quoted(rep.codecs) + " resolution=" + resolution + " segments=" + segments +
           " addressing=\"" + AddressingName(rep.addressing) + "\"" + (rep.init ? " init" : ""));
    for (const std::string& note : rep.notes) {
        Listed("      note: " + note);
    }
    if (code != kExitOk) {
        Listed("      note: not loaded: " + m_report.error);
    }
    return code;
}

// Every representation and variant, with its segments counted (playlists
// and indexes are fetched for that), in key=value columns. Exits with the
// first failure's code, after listing everything.
int SessionRun::List(Presentation& presentation) {
    int code = kExitOk;
    for (size_t p = 0; p < presentation.periods.size(); ++p) {
        Period& period = presentation.periods[p];
        Listed("Period #" + std::to_string(p) + " id=" + Quoted(period.id) +
               " start=" + Fixed(period.startSec) + "s duration=" +
               (period.durationSec >= 0 ? Fixed(period.durationSec) + "s" : std::string("-")));
        for (size_t s = 0; s < period.sets.size(); ++s) {
            AdaptationSet& set = period.sets[s];
            Listed("  Set #" + std::to_string(p) + ":" + std::to_string(s) + " " +
                   Quoted(set.contentType) + " id=" + Quoted(set.id) + " lang=" + Quoted(set.lang));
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

// Every stream's init and segments, in the order to start them: inits
// first, then segments by presentation time (streams in turn on a tie).
std::vector<MediaJob> SessionRun::MediaJobs() {
    std::vector<MediaJob> jobs;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const Stream& stream = m_streams[i];
        if (stream.rep.init) {
            jobs.push_back(MakeJob(stream, i, *stream.rep.init, "init"));
            jobs.back().isInit = true;
        }
        const double scale = static_cast<double>(std::max<uint64_t>(stream.rep.timescale, 1));
        const SegmentIndex& segments = stream.rep.segments;
        for (uint64_t n = 0; n < segments.size(); ++n) {
            Segment segment = segments[n];
            segment.media.url.clear();  // made again when the job starts
            MediaJob job = MakeJob(stream, i, segment.media, "segment");
            job.source = segments;
            job.position = segments.Listed().first + n;
            job.deferredUrl = true;
            job.exchange.outcome.number = segment.number;
            job.exchange.outcome.startSec = static_cast<double>(segment.time) / scale;
            job.exchange.outcome.durationSec = static_cast<double>(segment.duration) / scale;
            job.timeUs +=
                static_cast<uint64_t>(std::llround(job.exchange.outcome.startSec * kUsPerSec));
            jobs.push_back(std::move(job));
        }
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const MediaJob& a, const MediaJob& b) {
        if (a.isInit != b.isInit) {
            return a.isInit;
        }
        return a.timeUs < b.timeUs;
    });
    for (MediaJob& job : jobs) {
        job.exchange.label = "[" + std::to_string(++m_labels) + "] ";
        job.exchange.title = Title(m_streams[job.stream], job);
    }
    return jobs;
}

void SessionRun::ShowResult(MediaJob& job) {
    const FetchOutcome& outcome = job.exchange.outcome;
    const Stream& stream = m_streams[job.stream];
    std::string line = job.exchange.label + "* " + stream.Name() + " ";
    if (job.isInit) {
        line += "init";
    } else {
        line += "#" + std::to_string(outcome.number) + " at " + Fixed(outcome.startSec) + "s";
        if (stream.period > 0) {
            line += " of period " + std::to_string(stream.period);
        }
    }
    line += outcome.ok ? ": " + std::to_string(outcome.bytes) + " bytes" : ": " + outcome.error;
    m_transcript.Line(line);
}

int SessionRun::PlayMedia() {
    uint64_t planned = 0;
    for (const Stream& stream : m_streams) {
        planned += stream.rep.segments.size();
    }
    if (planned > kMaxPlannedSegments) {
        return Fail(kExitUnsupported,
                    "the chosen representations list " + std::to_string(planned) +
                        " segments, more than the " + std::to_string(kMaxPlannedSegments) +
                        " one session plans (choose fewer with --representation)");
    }
    std::vector<MediaJob> jobs = MediaJobs();
    if (std::none_of(jobs.begin(), jobs.end(), [](const MediaJob& job) { return !job.isInit; })) {
        return Fail(kExitBadManifest, "the manifest lists no segment to play");
    }
    SegmentPipeline pipeline(m_client, m_transcript, m_options.parallel, m_ticks);
    std::string error;
    if (!pipeline.Run(
            jobs, [this](MediaJob& job) { ShowResult(job); }, error)) {
        return Fail(kExitNetwork, error);
    }
    std::vector<MediaJob*> all;
    for (MediaJob& job : jobs) {
        all.push_back(&job);
    }
    return Summarize(Labels(), all);
}

// Failed and unfinished segments are listed one per line, as a user
// re-requests them.
// Returns the first problem's text, "" when there is none.
std::string ListProblems(const std::vector<MediaJob*>& problems, const std::string& name,
                         Transcript& transcript) {
    std::string first;
    for (const MediaJob* job : problems) {
        const FetchOutcome& outcome = job->exchange.outcome;
        const std::string what = job->isInit ? std::string("init")
                                             : "#" + std::to_string(outcome.number) + " at " +
                                                   Fixed(outcome.startSec) + "s";
        const std::string text = name + " " + what + ": " + outcome.error;
        transcript.Summary(std::string(job->unfinished ? "  unfinished: " : "  failed: ") + text);
        first = first.empty() ? text : first;
    }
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

// Media outcomes go to the report in the order their requests were sent.
void SessionRun::RecordFetches(const std::vector<MediaJob*>& jobs) {
    std::vector<const MediaJob*> bySend(jobs.begin(), jobs.end());
    std::stable_sort(bySend.begin(), bySend.end(), [](const MediaJob* a, const MediaJob* b) {
        return a->startOrder < b->startOrder;  // jobs never started last
    });
    for (const MediaJob* job : bySend) {
        m_report.fetches.push_back(job->exchange.outcome);
    }
}

// Counts one stream's jobs, prints its summary line and its problems.
SetSummary SessionRun::SummarizeStream(const StreamLabel& label, size_t index,
                                       const std::vector<MediaJob*>& jobs, size_t& initFailures) {
    SetSummary sum;
    sum.setId = label.setId;
    sum.contentType = label.contentType;
    sum.representationId = label.repId;
    std::vector<MediaJob*> problems;
    std::optional<HttpClient::Clock::time_point> first, last;
    for (MediaJob* each : jobs) {
        MediaJob& job = *each;
        if (job.stream != index) {
            continue;
        }
        if (job.skipped) {
            ++sum.skipped;
            continue;
        }
        const size_t segment = job.isInit ? 0 : 1;
        sum.segments += segment;
        if (job.exchange.outcome.ok) {
            sum.succeeded += segment;
            sum.bytes += job.exchange.outcome.bytes;
        } else {
            (job.unfinished ? sum.unfinished : sum.failed) += segment;
            initFailures += 1 - segment;
            problems.push_back(&job);
        }
        if (job.startOrder != SIZE_MAX) {
            first = std::min(first.value_or(job.exchange.started), job.exchange.started);
            last = std::max(last.value_or(job.exchange.finished), job.exchange.finished);
        }
    }
    sum.seconds = first ? std::chrono::duration<double>(*last - *first).count() : 0;
    m_transcript.Summary(
        "summary " + label.name + ": " +
        CountsText(sum.succeeded, sum.segments, sum.failed, sum.unfinished, sum.bytes) +
        (sum.skipped > 0 ? ", " + std::to_string(sum.skipped) + " skipped" : std::string()) + ", " +
        ElapsedText(sum.seconds) + ", " + ThroughputText(sum.bytes, sum.seconds));
    const std::string problem = ListProblems(problems, label.name, m_transcript);
    m_firstProblem = m_firstProblem.empty() ? problem : m_firstProblem;
    return sum;
}

std::vector<StreamLabel> SessionRun::Labels() const {
    std::vector<StreamLabel> labels;
    for (const Stream& stream : m_streams) {
        labels.push_back(
            StreamLabel{stream.setId, stream.contentType, stream.rep.id, stream.Name()});
    }
    return labels;
}

int SessionRun::Summarize(const std::vector<StreamLabel>& labels,
                          const std::vector<MediaJob*>& jobs) {
    RecordFetches(jobs);
    size_t failed = 0, unfinished = 0, segments = 0, initFailures = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        const SetSummary sum = SummarizeStream(labels[i], i, jobs, initFailures);
        failed += sum.failed;
        unfinished += sum.unfinished;
        segments += sum.segments;
        m_report.bytes += sum.bytes;
        m_report.sets.push_back(sum);
    }
    m_report.elapsedSec = SecondsSince(m_start);
    m_transcript.Summary(
        "summary: " +
        CountsText(segments - failed - unfinished, segments, failed, unfinished, m_report.bytes) +
        ", requests " + std::to_string(m_client.RequestsSent() + m_extraRequests) + ", elapsed " +
        ElapsedText(m_report.elapsedSec) + ", " +
        ThroughputText(m_report.bytes, m_report.elapsedSec));
    if (m_client.TimeLimitReached() || (unfinished > 0 && m_client.PastDeadline())) {
        m_report.exitCode = kExitTimeLimit;
        m_report.error = "the session's time limit of " + Compact(m_options.maxTimeSec) +
                         " s was reached with " + std::to_string(unfinished) +
                         " segment(s) unfinished";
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
            SignalText(signal) + " (" + std::to_string(unfinished) + " transfer(s) unfinished)";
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
    m_report.fetches.push_back(exchange.outcome);
    got.ok = exchange.outcome.ok;
    got.error = exchange.outcome.error;
    got.body = exchange.body;
    got.date = exchange.date;
    return got;
}

std::vector<FollowedChoice> SessionRun::Choices() const {
    std::vector<FollowedChoice> choices;
    for (const Stream& stream : m_streams) {
        FollowedChoice choice;
        choice.info.name = stream.Name();
        choice.info.setId = stream.setId;
        choice.info.contentType = stream.contentType;
        choice.info.repId = stream.rep.id;
        choice.info.init = stream.rep.init;
        choice.info.periodStartSec = stream.periodStartSec;
        choice.info.timescale = stream.rep.timescale;
        choice.info.keyedByTime = stream.rep.addressing == Addressing::TemplateTimeline;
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
    line += outcome.ok ? ": " + std::to_string(outcome.bytes) + " bytes" : ": " + outcome.error;
    m_transcript.Line(line);
}

int SessionRun::PlayLive(const Presentation& presentation) {
    const bool dash = presentation.kind == Presentation::Kind::Dash;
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
        m_transcript.Line("* live: a media playlist has no EXT-X-ENDLIST, so it is followed");
    }
    LivePlan plan(m_transcript, m_options.retries, [this] { return NextLabel(); });
    HttpClient refreshClient(m_options, m_cookies, m_headers);
    refreshClient.AddObserver(m_httpTranscript);
    for (HttpObserver* observer : m_observers) {
        refreshClient.AddObserver(*observer);
    }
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
    std::vector<MediaJob*> handed;
    SegmentPipeline pipeline(m_client, m_transcript, m_options.parallel, m_ticks);
    std::string error;
    const volatile std::sig_atomic_t* interrupt = m_options.interrupt;
    const bool ran = pipeline.Run(
        plan,
        [this, &handed](MediaJob& job) {
            ShowLiveResult(job);
            handed.push_back(&job);
        },
        error,
        [interrupt]() -> std::string {
            return interrupt != nullptr && *interrupt != 0 ? SignalText(*interrupt) : std::string();
        },
        [&follower](Scheduler& scheduler) {
            return scheduler.AddTask(LiveFollower::Run, &follower, false, false) != 0;
        });
    m_extraRequests = refreshClient.RequestsSent();
    m_report.fetches.insert(m_report.fetches.end(), follower.Fetches().begin(),
                            follower.Fetches().end());
    if (!ran) {
        return Fail(kExitNetwork, error);
    }
    std::vector<StreamLabel> labels;
    for (size_t i = 0; i < plan.Streams(); ++i) {
        const LiveStreamInfo& info = plan.Stream(i);
        labels.push_back(StreamLabel{info.setId, info.contentType, info.repId, info.name});
    }
    SummarizeLive(plan, follower, dash ? &clock : nullptr);
    if (plan.Planned() == 0 && (m_options.interrupt == nullptr || *m_options.interrupt == 0)) {
        Summarize(labels, handed);
        return Fail(kExitNetwork,
                    follower.Figures().durationReached
                        ? "no segment became available in the " + Compact(m_options.durationSec) +
                              " s of --duration: the live window stayed empty"
                        : "the live presentation ended before any segment became available");
    }
    return Summarize(labels, handed);
}

void SessionRun::SummarizeLive(const LivePlan& plan, const LiveFollower& follower,
                               const ServerClock* clock) {
    LiveReport& live = m_report.live;
    const LiveFigures& figures = follower.Figures();
    live.live = true;
    live.refreshes = figures.refreshes;
    live.skipped = plan.Skipped();
    live.retries = plan.Retries();
    live.behindAtStartSec = figures.behindAtStartSec;
    live.behindAtEndSec = follower.BehindNowSec(plan.NewestStartedKey());
    live.clockOffsetSec = clock != nullptr ? clock->OffsetMs() / 1000 : 0;
    live.clockSource = clock != nullptr ? clock->Source() : std::string();
    const auto behind = [](double sec) { return sec < 0 ? std::string("?") : Fixed(sec) + " s"; };
    m_transcript.Line("summary live: refreshes " + std::to_string(live.refreshes) + ", skipped " +
                      std::to_string(live.skipped) + ", retries " + std::to_string(live.retries) +
                      ", behind the live edge " + behind(live.behindAtStartSec) + " at start and " +
                      behind(live.behindAtEndSec) + " at the end, clock offset " +
                      (clock == nullptr
                           ? std::string("not needed (HLS)")
                           : Fixed(live.clockOffsetSec) + " s (" +
                                 (live.clockSource.empty() ? "not measured" : live.clockSource) +
                                 ")"));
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
    if (m_options.list) {
        return List(presentation);
    }
    code = Choose(presentation);
    for (size_t i = 0; code == kExitOk && i < m_streams.size(); ++i) {
        code = LoadSegments(m_streams[i].rep, m_streams[i].Name(), false);
        code = code == kExitOk ? PastTimeLimit("reading the playlists and indexes") : code;
    }
    if (code != kExitOk) {
        return code;
    }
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
