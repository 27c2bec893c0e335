// Windows are computed, not polled: a $Number$ stream's next segment is due
// at its availability time (the MPD's availabilityStartTime, the Period
// start and the segment's end, against the server's clock), and the MPD is
// fetched again only at its own minimumUpdatePeriod. HLS has no clock of
// its own, so a media playlist is reloaded at the pace RFC 8216 asks for.
#include "LiveFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HlsKeys.h"

namespace {

constexpr double kMsPerSec = 1000;
constexpr Ticks kMinGapMs = 100;  // no window or reload sooner than this after the last
constexpr int kStallTargetDurations = 3;
constexpr double kStartSegments = 3;       // DASH: the default delay, in longest segments
constexpr double kEmptyWindowLookSec = 1;  // how often an empty window is looked at again
// A document answered 404 or 410 this many times running was taken down: a
// packager that stops may delete its manifest and segments as it exits, and
// nothing more will come. Fewer is a hiccup of the origin, waited out.
constexpr int kGoneAnswers = 3;
constexpr size_t kNothing = SIZE_MAX - 1;
// The most new segments one window adds: a window that grew by more (an MPD
// whose window starts years back) is joined at its newest end.
constexpr size_t kMaxWalk = 10000;
constexpr size_t kManifest = SIZE_MAX;
constexpr size_t kClock = SIZE_MAX - 2;
// An http-xsdate or http-iso source is a request of its own: read again at
// most this often (real milliseconds; a HEAD goes with every refresh).
constexpr Ticks kClockBodyEveryMs = 60000;

std::string Fixed(double value, int decimals = 3) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The key in effect for the segment at `position` of this playlist, as it
// lists it: the tags before it in order, METHOD=NONE ending the last. One
// that is not fetched (another KEYFORMAT, an skd: URI) opens nothing here.
std::optional<LiveSegmentKey> SegmentKey(const Representation& rep, uint64_t position,
                                         uint64_t mediaSequence) {
    const HlsKey* key = IdentityKeyFor(rep, position);
    if (key == nullptr || !key->fetchable) {
        return std::nullopt;
    }
    LiveSegmentKey cipher;
    cipher.uri = key->uri;
    // An I-frame range lies inside an encrypted segment and has no padding
    // of its own to check.
    cipher.aes128 = key->method == "AES-128" && !rep.iFramesOnly;
    cipher.iv = key->iv ? *key->iv : SequenceIv(mediaSequence);
    return cipher;
}

double SegmentSec(uint64_t units, uint64_t timescale) {
    return static_cast<double>(units) / static_cast<double>(std::max<uint64_t>(timescale, 1));
}

// "reload media playlist index.m3u8", "reload playlist of audio/en".
std::string ReloadTitle(const std::string& name) {
    return name.rfind("media playlist", 0) == 0 ? "reload " + name : "reload playlist of " + name;
}

const Representation* FindRep(const Period& period, size_t set, const std::string& repId) {
    if (set >= period.sets.size()) {
        return nullptr;
    }
    for (const Representation& rep : period.sets[set].representations) {
        if (rep.id == repId) {
            return &rep;
        }
    }
    return nullptr;
}

}  // namespace

LiveFollower::LiveFollower(HttpClient& client, LivePlan& plan, ServerClock& clock,
                           StreamSourceClock& ticks, Transcript& transcript,
                           std::function<std::string()> label, const LiveSettings& settings)
    : m_client(client),
      m_plan(plan),
      m_clock(clock),
      m_ticks(ticks),
      m_transcript(transcript),
      m_label(std::move(label)),
      m_settings(settings) {
    m_startTick = m_ticks.GetTickCount();
    m_lastClockRead = m_startTick;
}

LiveFollower::~LiveFollower() = default;

Ticks LiveFollower::ToTicks(double sec) const {
    const double ms = sec * kMsPerSec / m_settings.clockRate;
    return ms <= 0 ? 0 : static_cast<Ticks>(ms);
}

double LiveFollower::ToSec(Ticks ticks) const {
    return static_cast<double>(ticks) * m_settings.clockRate / kMsPerSec;
}

int LiveFollower::Run(void* param) {
    static_cast<LiveFollower*>(param)->Step();
    return 0;
}

Ticks LiveFollower::TicksUntil(double serverSec) {
    return ToTicks(serverSec - m_clock.ServerNowSec());
}

void LiveFollower::StartDash(const std::string& manifestUrl, const std::string& manifestText,
                             const std::string& finalUrl,
                             const std::vector<FollowedChoice>& chosen) {
    m_dash = true;
    m_manifestUrl = manifestUrl;
    m_manifestText = manifestText;
    m_manifestFinalUrl = finalUrl;
    Presentation presentation;
    ParseManifest(manifestText, finalUrl, m_clock.ServerNowSec(), presentation);
    for (const FollowedChoice& choice : chosen) {
        Followed followed;
        followed.plan = m_plan.AddStream(choice.info);
        followed.periodId = presentation.periods[choice.period].id;
        followed.set = choice.set;
        followed.repId = choice.info.repId;
        followed.addressing = choice.rep->addressing;
        followed.periodStartSec = choice.info.periodStartSec;
        followed.timescale = choice.info.timescale;
        m_streams.push_back(followed);
    }
    for (const Period& period : presentation.periods) {
        m_knownPeriods.push_back(period.id);
    }
    ApplyDash(presentation, true, "");
}

void LiveFollower::StartHls(const std::vector<FollowedChoice>& chosen) {
    const Ticks now = m_ticks.GetTickCount();
    for (const FollowedChoice& choice : chosen) {
        Followed followed;
        followed.plan = m_plan.AddStream(choice.info);
        followed.repId = choice.info.repId;
        followed.addressing = Addressing::HlsMediaPlaylist;
        followed.playlistUrl = choice.playlistUrl;
        m_streams.push_back(followed);
        Followed& added = m_streams.back();
        size_t inWindow = 0;
        MergeHls(added, *choice.rep, true, inWindow);
        added.targetSec = choice.rep->targetDurationSec;
        added.changedAt = now;
        added.nextReload = now + ToTicks(added.targetSec);
        added.ended = !choice.rep->live;
    }
    EndIfEveryPlaylistEnded();
}

bool LiveFollower::AllEnded() const {
    return std::all_of(m_streams.begin(), m_streams.end(),
                       [this](const Followed& f) { return f.ended || !m_plan.Followed(f.plan); });
}

// The delay behind the edge where a DASH session starts.
double DashStartDelay(const LiveSettings& settings, const LiveTiming& timing,
                      double longestSegmentSec, std::string& why) {
    if (settings.liveStartSec >= 0) {
        why = "--live-start";
        return settings.liveStartSec;
    }
    if (timing.suggestedPresentationDelaySec >= 0) {
        why = "suggestedPresentationDelay";
        return timing.suggestedPresentationDelaySec;
    }
    why = "3 segments or minBufferTime";
    return std::max(kStartSegments * longestSegmentSec, timing.minBufferTimeSec);
}

void LiveFollower::ApplyDash(const Presentation& presentation, bool first,
                             const std::string& label) {
    m_presentation = presentation;
    m_timing = presentation.timing;
    if (!presentation.timing.location.empty()) {
        m_manifestUrl = presentation.timing.location;
    }
    for (const Period& period : presentation.periods) {
        if (std::find(m_knownPeriods.begin(), m_knownPeriods.end(), period.id) ==
            m_knownPeriods.end()) {
            m_knownPeriods.push_back(period.id);
            ChooseNewPeriod(period);
        }
    }
    // Where the edge is: the newest segment end of every followed stream.
    const double now = m_clock.ServerNowSec();
    double edge = -1, longest = 0;
    for (Followed& followed : m_streams) {
        for (const Period& period : presentation.periods) {
            const Representation* rep = period.id == followed.periodId
                                            ? FindRep(period, followed.set, followed.repId)
                                            : nullptr;
            const IndexRange window = rep != nullptr ? rep->segments.Window(now) : IndexRange();
            if (window.size() > 0) {
                const Segment last = rep->segments.At(window.end - 1);
                edge = std::max(
                    edge, period.startSec + SegmentSec(last.time + last.duration, rep->timescale));
                longest = std::max(longest, SegmentSec(last.duration, rep->timescale));
            }
        }
    }
    std::string why;
    const double delay = DashStartDelay(m_settings, m_timing, longest, why);
    if (edge >= 0) {
        m_edgeSec = edge;
    }
    if (first) {
        m_startWhy = why + " " + Fixed(delay) + " s";
        m_figures.startDelaySec = delay;
    }
    size_t inWindow = 0, added = 0;
    for (Followed& followed : m_streams) {
        added += MergeDashStream(followed, presentation, now, first, edge - delay, inWindow);
    }
    if (!label.empty()) {
        m_transcript.Line(label + "* refresh manifest: " + std::to_string(inWindow) +
                          " segments in window, " + std::to_string(added) + " new");
        ++m_figures.refreshes;
    }
    if (!presentation.live || presentation.durationSec >= 0) {
        End(std::string("* the presentation ended: the MPD ") +
            (presentation.live ? "gained a mediaPresentationDuration" : "turned static"));
        return;
    }
    const Ticks ticks = m_ticks.GetTickCount();
    if (m_timing.minimumUpdatePeriodSec >= 0 && (first || !m_nextRefresh)) {
        const double period =
            m_timing.minimumUpdatePeriodSec > 0 ? m_timing.minimumUpdatePeriodSec : longest;
        m_nextRefresh = ticks + std::max<Ticks>(kMinGapMs, ToTicks(period));
    }
    ScheduleWindow(presentation, ticks);
}

// Plans one stream's segments of the window at `now`; the first window
// starts at `startAtSec` (presentation time), never before the window's
// start. Only the window's new end is walked, from the newest back.
size_t LiveFollower::MergeDashStream(Followed& followed, const Presentation& presentation,
                                     double now, bool first, double startAtSec, size_t& inWindow) {
    for (const Period& period : presentation.periods) {
        if (period.id != followed.periodId) {
            continue;
        }
        const Representation* rep = FindRep(period, followed.set, followed.repId);
        if (rep == nullptr) {
            m_transcript.Line("* " + m_plan.Stream(followed.plan).name +
                              ": no longer in the manifest; its segments end here");
            return 0;
        }
        const bool byTime = rep->addressing == Addressing::TemplateTimeline;
        const IndexRange range = rep->segments.Window(now);
        followed.timescale = rep->timescale;
        followed.availabilityOffsetSec = rep->availabilityTimeOffsetSec;
        followed.periodDurationSec = period.durationSec;
        inWindow += static_cast<size_t>(range.size());
        if (range.size() == 0) {
            return m_plan.Merge(followed.plan, std::nullopt, {}, std::nullopt, m_windowRead);
        }
        const std::optional<uint64_t> last = m_plan.LastKey(followed.plan);
        std::vector<WindowSegment> fresh;
        for (uint64_t pos = range.end; pos > range.first && fresh.size() < kMaxWalk; --pos) {
            const Segment segment = rep->segments.At(pos - 1);
            const uint64_t key = WindowKey(segment, byTime);
            const double at = period.startSec + SegmentSec(segment.time, rep->timescale);
            if ((last && key <= *last) || (first && !fresh.empty() && at < startAtSec - 1e-6)) {
                break;
            }
            fresh.push_back(WindowSegment{segment, key, std::nullopt,
                                          CompleteAt(presentation, *rep, period, segment)});
        }
        std::reverse(fresh.begin(), fresh.end());
        followed.newest = rep->segments.At(range.end - 1);
        const WindowSpan span{WindowKey(rep->segments.At(range.first), byTime),
                              WindowKey(*followed.newest, byTime)};
        std::optional<uint64_t> from;
        if (first && !fresh.empty()) {
            from = fresh.front().key;
            ShowStart(followed, fresh.front().segment.number,
                      period.startSec + SegmentSec(fresh.front().segment.time, rep->timescale));
        }
        return m_plan.Merge(followed.plan, span, fresh, from, m_windowRead);
    }
    return 0;
}

// When a segment an availabilityTimeOffset makes available early is
// whole: its end, without the offset; 0 when that is not later than now.
Ticks LiveFollower::CompleteAt(const Presentation& presentation, const Representation& rep,
                               const Period& period, const Segment& segment) {
    if (!(rep.availabilityTimeOffsetSec > 0)) {
        return 0;
    }
    const double endSec = presentation.timing.availabilityStartSec + period.startSec +
                          SegmentSec(segment.time + segment.duration, rep.timescale);
    const Ticks wait = TicksUntil(endSec);
    return wait == 0 ? 0 : m_ticks.GetTickCount() + wait;
}

// "* live start: video/1 #37 at 74.000 s, 6.000 s behind the live edge (...)".
void LiveFollower::ShowStart(const Followed& followed, uint64_t number, double atSec) {
    const double behind = std::max(0.0, m_edgeSec - atSec);
    m_figures.behindAtStartSec = std::max(m_figures.behindAtStartSec, behind);
    if (m_plan.Alternate(followed.plan)) {
        return;  // its group starts once, on the first stream's timeline
    }
    m_transcript.Line("* live start: " + m_plan.Stream(followed.plan).name + " #" +
                      std::to_string(number) + " at " + Fixed(atSec) + " s, " + Fixed(behind) +
                      " s behind the live edge (" + m_startWhy + ")");
}

void LiveFollower::ChooseNewPeriod(const Period& period) {
    Selection selection;
    const std::string& id = m_settings.representationId;
    bool hasId = false;
    for (const AdaptationSet& set : period.sets) {
        for (const Representation& rep : set.representations) {
            hasId = hasId || (!id.empty() && rep.id == id);
        }
    }
    if (!Select(period, m_settings.maxBandwidth, hasId ? id : "", selection).ok()) {
        m_transcript.Line("* period " + period.id + ": nothing in it can be chosen");
        return;
    }
    for (const auto& pick : selection.picks) {
        LiveStreamInfo info;
        const std::string type = pick.first->contentType;
        info.name = (type.empty() ? "set " + pick.first->id : type) + "/" + pick.second->id +
                    " of period " + period.id;
        info.repId = pick.second->id;
        info.init = pick.second->init;
        info.periodStartSec = period.startSec;
        info.period = m_knownPeriods.size() - 1;  // this one was the last met
        info.bandwidth = pick.second->bandwidth;
        info.timescale = pick.second->timescale;
        info.keyedByTime = pick.second->addressing == Addressing::TemplateTimeline;
        info.setId = pick.first->id;
        info.contentType = type;
        Followed followed;
        followed.plan = m_plan.AddStream(info);
        followed.periodId = period.id;
        followed.set = static_cast<size_t>(pick.first - period.sets.data());
        followed.repId = info.repId;
        followed.addressing = pick.second->addressing;
        followed.periodStartSec = period.startSec;
        followed.timescale = info.timescale;
        m_streams.push_back(followed);
        m_transcript.Line("* new period " + period.id + ": chose " + info.name + " (" +
                          std::to_string(pick.second->bandwidth) + " bit/s)");
    }
}

// A $Number$ window grows with the clock alone: the next look is when the
// soonest next segment of any stream becomes available.
void LiveFollower::ScheduleWindow(const Presentation& presentation, Ticks now) {
    m_nextWindow.reset();
    double soonest = -1;
    const Followed* waitingFor = nullptr;
    for (const Followed& followed : m_streams) {
        if (followed.addressing != Addressing::TemplateNumber || !followed.newest) {
            continue;
        }
        const Segment& last = *followed.newest;
        if (followed.periodDurationSec >= 0 &&
            SegmentSec(last.time + last.duration, followed.timescale) >=
                followed.periodDurationSec - 1e-6) {
            continue;  // its period ends with it
        }
        // The index counts an infinite offset on a $Number$ run as one segment.
        const double offset = std::isinf(followed.availabilityOffsetSec)
                                  ? SegmentSec(last.duration, followed.timescale)
                                  : followed.availabilityOffsetSec;
        const double availableAt =
            presentation.timing.availabilityStartSec + followed.periodStartSec +
            SegmentSec(last.time + 2 * last.duration, followed.timescale) - offset;
        if (soonest < 0 || availableAt < soonest) {
            soonest = availableAt;
            waitingFor = &followed;
        }
    }
    if (waitingFor == nullptr) {
        // Nothing to count from (an empty window): look again a little later.
        if (std::any_of(m_streams.begin(), m_streams.end(), [](const Followed& f) {
                return f.addressing == Addressing::TemplateNumber && !f.newest;
            })) {
            m_nextWindow = now + ToTicks(kEmptyWindowLookSec);
        }
        return;
    }
    const Ticks wait = std::max(kMinGapMs, TicksUntil(soonest));
    m_nextWindow = now + wait;
    m_transcript.Line("* waiting " + Fixed(ToSec(wait), 1) + " s for " +
                      m_plan.TimelineName(waitingFor->plan) + " #" +
                      std::to_string(waitingFor->newest->number + 1));
}

void LiveFollower::End(const std::string& line, bool gone) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_figures.ended = true;
    m_nextRefresh.reset();
    m_nextWindow.reset();
    m_transcript.Line(line);
    m_plan.EndAfterPlanned(gone);
    m_plan.AskAgain();
}

void LiveFollower::CheckDuration(Ticks now) {
    if (m_finished || m_settings.durationSec <= 0 ||
        now - m_startTick < ToTicks(m_settings.durationSec)) {
        return;
    }
    m_finished = true;
    m_figures.durationReached = true;
    m_nextRefresh.reset();
    m_nextWindow.reset();
    m_transcript.Line("* --duration of " + Fixed(m_settings.durationSec, 1) + " s reached");
    m_plan.StopPlanning();
    m_plan.AskAgain();
}

void LiveFollower::Step() {
    const Ticks now = m_ticks.GetTickCount();
    CheckDuration(now);
    if (m_fetching != kNothing) {
        for (Exchange* done : m_client.Perform(0)) {
            if (done == &m_exchange) {
                FetchDone(now);
            }
        }
        return;
    }
    if (m_finished) {
        return;
    }
    if (m_plan.TakeRefreshWanted()) {
        if (m_dash) {
            m_nextRefresh = now;
        } else {
            for (Followed& followed : m_streams) {
                followed.nextReload = now;
            }
        }
    }
    if (m_dash) {
        if (m_clockDue) {
            StartFetch(kClock, now);
        } else if (m_nextRefresh && now >= *m_nextRefresh) {
            StartFetch(kManifest, now);
        } else if (m_nextWindow && now >= *m_nextWindow) {
            // The clock moved the last MPD's window on; only a refresh can
            // tell whether a segment that answered 404 is still listed.
            const Presentation presentation = m_presentation;
            m_windowRead = false;
            ApplyDash(presentation, false, "");
            m_windowRead = true;
        }
        return;
    }
    for (size_t i = 0; i < m_streams.size(); ++i) {
        // Of the variants an adaptive player switches among, only the one it
        // plays is reloaded.
        if (!m_streams[i].ended && m_plan.Followed(m_streams[i].plan) &&
            now >= m_streams[i].nextReload) {
            StartFetch(i, now);
            return;
        }
    }
}

void LiveFollower::StartFetch(size_t stream, Ticks now) {
    m_exchange = Exchange();
    const bool manifest = stream == kManifest;
    m_exchange.keepBody = true;
    m_exchange.label = m_label();
    m_fetching = stream;
    m_fetchStart = now;
    m_fetchSentMs = m_clock.DeviceMs();
    if (stream == kClock) {
        m_clockDue = false;
        m_lastClockRead = m_ticks.GetTickCount();
        m_exchange.url = m_clock.TimingUrl(m_manifestFinalUrl);
        m_exchange.head = m_clock.Measured() == ServerClock::From::HttpHead;
        m_exchange.title = "clock";
        m_exchange.outcome.kind = "clock";
        m_client.Start(m_exchange);
        return;
    }
    m_exchange.url = manifest ? m_manifestUrl : m_streams[stream].playlistUrl;
    m_exchange.title =
        manifest ? "refresh manifest" : ReloadTitle(m_plan.Stream(m_streams[stream].plan).name);
    m_exchange.outcome.kind = manifest ? "manifest" : "playlist";
    m_client.Start(m_exchange);
}

void LiveFollower::FetchDone(Ticks now) {
    const size_t stream = m_fetching;
    m_fetching = kNothing;
    m_fetches.push_back(m_exchange.outcome);
    if (stream == kClock) {
        ClockFetchDone();
        return;
    }
    const std::string& label = m_exchange.label;
    const bool manifest = stream == kManifest;
    const std::string finalUrl =
        m_exchange.outcome.redirects.empty() ? m_exchange.url : m_exchange.outcome.redirects.back();
    if (manifest) {
        // Whatever the answer, the next refresh is a period on: one left
        // due would be asked for again at once, and again.
        m_nextRefresh.reset();
    }
    int& goneRun = manifest ? m_manifestGoneRun : m_streams[stream].goneRun;
    goneRun =
        m_exchange.outcome.status == 404 || m_exchange.outcome.status == 410 ? goneRun + 1 : 0;
    if (!m_exchange.outcome.ok) {
        RefreshFailed(stream, label);
    } else if (manifest) {
        Presentation presentation;
        const ManifestResult result =
            ParseManifest(m_exchange.body, finalUrl, m_clock.ServerNowSec(), presentation);
        if (!result.ok() || presentation.kind != Presentation::Kind::Dash) {
            m_transcript.Line(
                label + "* refresh manifest: not used: " +
                (result.ok() ? std::string("an HLS playlist, not an MPD") : result.message));
        } else {
            m_manifestText = m_exchange.body;
            m_manifestFinalUrl = finalUrl;
            ResyncFromRefresh(presentation, label);
            ApplyDash(presentation, false, label);
        }
    } else {
        ApplyPlaylist(stream, m_exchange.body, finalUrl, label, now);
    }
    if (manifest && !m_finished && !m_nextRefresh && m_timing.minimumUpdatePeriodSec >= 0) {
        const double period =
            m_timing.minimumUpdatePeriodSec > 0 ? m_timing.minimumUpdatePeriodSec : 1.0;
        m_nextRefresh = m_fetchStart + std::max<Ticks>(kMinGapMs, ToTicks(period));
    }
}

// A failed refresh or reload is tried again a period on (half a target
// duration for a playlist, as for one unchanged); a document gone for
// kGoneAnswers answers running ends what it describes.
void LiveFollower::RefreshFailed(size_t stream, const std::string& label) {
    const std::string& error = m_exchange.outcome.error;
    const bool manifest = stream == kManifest;
    const int goneRun = manifest ? m_manifestGoneRun : m_streams[stream].goneRun;
    if (goneRun < kGoneAnswers) {
        m_transcript.Line(label + "* " + m_exchange.title + " failed: " + error +
                          "; tried again at the next period");
        if (!manifest) {
            Followed& followed = m_streams[stream];
            followed.nextReload =
                m_fetchStart + std::max<Ticks>(kMinGapMs, ToTicks(followed.targetSec * 0.5));
        }
        return;
    }
    const std::string why = error + ", " + std::to_string(goneRun) + " times running";
    if (manifest) {
        End(label + "* the presentation ended: the manifest is gone (" + why + ")", true);
        return;
    }
    m_streams[stream].ended = true;
    m_transcript.Line(label + "* " + m_plan.Stream(m_streams[stream].plan).name +
                      ": the playlist is gone (" + why + ")");
    EndIfEveryPlaylistEnded();
}

void LiveFollower::EndIfEveryPlaylistEnded() {
    if (!AllEnded()) {
        return;
    }
    const bool gone = std::any_of(m_streams.begin(), m_streams.end(),
                                  [](const Followed& f) { return f.goneRun >= kGoneAnswers; });
    End(gone ? "* the presentation ended: every playlist has EXT-X-ENDLIST or is gone"
             : "* the presentation ended: every playlist has EXT-X-ENDLIST",
        gone);
}

// The Date header and a direct value come with the refresh itself; an
// HTTP source is a request of its own, made after it.
void LiveFollower::ResyncFromRefresh(const Presentation& presentation, const std::string& label) {
    // The server wrote either time while it answered: the middle of the
    // round trip is the best guess, as for the first reading.
    const double receivedMs = m_clock.DeviceMs();
    const double deviceMs = (m_fetchSentMs + receivedMs) / 2;
    const double spreadMs = (receivedMs - m_fetchSentMs) / 2;
    double serverMs = 0;
    switch (m_clock.Measured()) {
        case ServerClock::From::DateHeader:
            if (ReadHttpDate(m_exchange.date, serverMs)) {
                ShowResync(m_clock.Resync(serverMs, deviceMs, spreadMs), label);
            }
            break;
        case ServerClock::From::Direct:
            for (const UtcTiming& timing : presentation.timing.utcTimings) {
                if (timing.scheme == UtcTiming::Scheme::Direct &&
                    ReadXsDateTime(timing.value, serverMs)) {
                    ShowResync(m_clock.Resync(serverMs, deviceMs, spreadMs), label);
                    break;
                }
            }
            break;
        case ServerClock::From::HttpHead:
            m_clockDue = true;
            break;
        case ServerClock::From::HttpBody:
            m_clockDue = m_ticks.GetTickCount() - m_lastClockRead >= kClockBodyEveryMs;
            break;
        case ServerClock::From::Nothing:
            break;
    }
}

void LiveFollower::ClockFetchDone() {
    ClockFetch got;
    got.ok = m_exchange.outcome.ok;
    got.error = m_exchange.outcome.error;
    got.body = m_exchange.body;
    got.date = m_exchange.date;
    got.sentMs = m_fetchSentMs;
    got.receivedMs = m_clock.DeviceMs();
    std::string note;
    const bool moved = m_clock.Resync(got, note);
    if (!note.empty()) {
        m_transcript.Line(m_exchange.label + "* clock: " + note + "; the offset stays");
    }
    ShowResync(moved, m_exchange.label);
}

void LiveFollower::ShowResync(bool moved, const std::string& label) {
    if (moved) {
        m_transcript.Line(label + m_clock.Line());
    }
}

void LiveFollower::ApplyPlaylist(size_t stream, const std::string& text, const std::string& url,
                                 const std::string& label, Ticks now) {
    Followed& followed = m_streams[stream];
    const std::string name = m_plan.Stream(followed.plan).name;
    const bool changed = text != followed.lastText;
    followed.nextReload =
        m_fetchStart +
        std::max<Ticks>(kMinGapMs, ToTicks(followed.targetSec * (changed ? 1.0 : 0.5)));
    Representation rep;
    const ManifestResult result = ParseHlsMediaPlaylist(text, url, rep);
    if (!result.ok() && result.status != ManifestStatus::Unsupported) {
        m_transcript.Line(label + "* " + ReloadTitle(name) + ": not used: " + result.message);
        return;
    }
    ++m_figures.refreshes;
    if (!changed) {
        const double stillSec = ToSec(now - followed.changedAt);
        if (!followed.stallReported && stillSec >= kStallTargetDurations * followed.targetSec) {
            followed.stallReported = true;
            m_transcript.Line(label + "* " + ReloadTitle(name) + ": unchanged for " +
                              Fixed(stillSec, 1) + " s (" + std::to_string(kStallTargetDurations) +
                              " target durations)");
        } else {
            m_transcript.Line(label + "* " + ReloadTitle(name) + ": unchanged");
        }
        return;
    }
    followed.lastText = text;
    followed.changedAt = now;
    followed.stallReported = false;
    followed.targetSec = rep.targetDurationSec > 0 ? rep.targetDurationSec : followed.targetSec;
    size_t inWindow = 0;
    const size_t added = MergeHls(followed, rep, false, inWindow);
    m_transcript.Line(label + "* " + ReloadTitle(name) + ": " + std::to_string(inWindow) +
                      " segments in window, " + std::to_string(added) + " new");
    if (!rep.live) {
        followed.ended = true;
        m_transcript.Line("* " + name + ": the playlist gained EXT-X-ENDLIST");
        EndIfEveryPlaylistEnded();
    }
}

// Its own last window first, then those of the group it adapts in.
std::vector<const LiveFollower::Followed*> LiveFollower::HlsTimeSources(
    const Followed& followed) const {
    std::vector<const Followed*> sources{&followed};
    const size_t group = m_plan.Stream(followed.plan).group;
    for (const Followed& other : m_streams) {
        if (group != SIZE_MAX && &other != &followed && m_plan.Stream(other.plan).group == group) {
            sources.push_back(&other);
        }
    }
    return sources;
}

// HLS times count from each playlist's first segment, which moves with the
// window; a segment the last window held carries its time over, so times
// stay on one line across reloads.
size_t LiveFollower::MergeHls(Followed& followed, const Representation& rep, bool first,
                              size_t& inWindow) {
    const std::string name = m_plan.Stream(followed.plan).name;
    if (rep.segments.empty()) {
        return 0;
    }
    const uint64_t firstSeq = rep.segments.front().number;
    if (followed.firstSeq && firstSeq < *followed.firstSeq) {
        m_transcript.Line("* " + name + ": EXT-X-MEDIA-SEQUENCE went back from " +
                          std::to_string(*followed.firstSeq) + " to " + std::to_string(firstSeq) +
                          "; this reload is not used");
        return 0;
    }
    const uint64_t firstDiscontinuity = DiscontinuityBase(followed, rep);
    if (followed.firstDiscontinuity && firstDiscontinuity < *followed.firstDiscontinuity) {
        m_transcript.Line("* " + name + ": EXT-X-DISCONTINUITY-SEQUENCE went back from " +
                          std::to_string(*followed.firstDiscontinuity) + " to " +
                          std::to_string(firstDiscontinuity) + "; this reload is not used");
        return 0;
    }
    // Each segment's discontinuity sequence: the tag's value plus the
    // EXT-X-DISCONTINUITY tags before its URI, the first segment's included.
    std::vector<uint64_t> discontinuities(rep.segments.size());
    uint64_t discontinuity = firstDiscontinuity;
    for (uint64_t i = 0; i < rep.segments.size(); ++i) {
        discontinuity += rep.segments[i].discontinuity ? 1 : 0;
        discontinuities[i] = discontinuity;
    }
    int64_t shift = 0;
    bool matched = false;
    // A variant switched to after a while takes its times from the one it
    // follows on, by matching media sequence: variants are cut alike.
    for (const Followed* from : HlsTimeSources(followed)) {
        for (uint64_t i = 0; i < rep.segments.size() && !matched; ++i) {
            const Segment segment = rep.segments[i];
            auto known = from->startMsBySeq.find({discontinuities[i], segment.number});
            if (known != from->startMsBySeq.end()) {
                shift = static_cast<int64_t>(known->second) - static_cast<int64_t>(segment.time);
                matched = true;
            }
        }
    }
    matched = matched || followed.startMsBySeq.empty();  // a first window counts from 0
    if (!matched) {
        m_transcript.Line("* " + name + ": the window jumped from #" +
                          std::to_string(*followed.firstSeq) + " to #" + std::to_string(firstSeq) +
                          ", past every segment it held");
        shift =
            static_cast<int64_t>(followed.endMs) - static_cast<int64_t>(rep.segments.front().time);
    }
    followed.firstSeq = firstSeq;
    followed.firstDiscontinuity = firstDiscontinuity;
    followed.startMsBySeq.clear();
    std::vector<WindowSegment> window;
    for (uint64_t i = 0; i < rep.segments.size(); ++i) {
        Segment segment = rep.segments[i];
        segment.time =
            static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(segment.time) + shift));
        followed.startMsBySeq[{discontinuities[i], segment.number}] = segment.time;
        followed.endMs = segment.time + segment.duration;
        window.push_back(
            WindowSegment{segment, segment.number, SegmentKey(rep, i, segment.number)});
    }
    inWindow = window.size();
    m_edgeSec = std::max(m_edgeSec, SegmentSec(followed.endMs, kHlsTimescale));
    std::optional<uint64_t> from;
    if (first) {
        from = HlsStart(rep, window);
    }
    const size_t added = m_plan.Merge(
        followed.plan, WindowSpan{window.front().key, window.back().key}, window, from);
    if (first && from) {
        for (const WindowSegment& entry : window) {
            if (entry.key == *from) {
                ShowStart(followed, entry.key, SegmentSec(entry.segment.time, kHlsTimescale));
            }
        }
        ShowKeys(followed, rep, *from);
    }
    // The edge moves with every reload, as a DASH window's does with every refresh.
    m_edgeSec = std::max(m_edgeSec, SegmentSec(followed.endMs, kHlsTimescale));
    return added;
}

// What each key of the first playlist comes to, now that the start is
// known: one that opens only segments before it is never fetched.
void LiveFollower::ShowKeys(const Followed& followed, const Representation& rep, uint64_t from) {
    size_t start = 0;
    while (start + 1 < rep.segments.size() && rep.segments[start].number < from) {
        ++start;
    }
    bool encrypted = false;
    for (size_t k = 0; k < rep.keys.size(); ++k) {
        const HlsKey& key = rep.keys[k];
        encrypted = encrypted || key.method != "NONE";
        if (!encrypted) {
            continue;  // a clear playlist that says so
        }
        const size_t end =
            k + 1 < rep.keys.size() ? rep.keys[k + 1].firstSegment : rep.segments.size();
        const size_t opens = std::max(start, key.firstSegment);
        const std::string checked = key.method == "AES-128"
                                        ? "each segment decrypted to check its padding"
                                        : "segments not decrypted (their samples are encrypted "
                                          "within)";
        HlsKey shown = key;
        shown.uri = Transcript::MaskUrl(key.uri);
        if (!key.fetchable) {
            // its note says why it is only listed
        } else if (key.firstSegment >= rep.segments.size()) {
            shown.note = "fetched when the first segment it opens is due; " + checked;
        } else if (end <= key.firstSegment) {
            shown.note = "not fetched: the next key takes over before any segment";
        } else if (end <= start) {
            shown.note = "not fetched: it opens only segments before the live start";
        } else {
            shown.note = "fetched when #" + std::to_string(rep.segments[opens].number) +
                         ", the first segment it opens, is due; " + checked;
        }
        m_transcript.Line("* " + m_plan.Stream(followed.plan).name + ": " + KeyNote(shown));
    }
}

// A server must raise EXT-X-DISCONTINUITY-SEQUENCE when a discontinuity
// leaves the window; some packagers (one appending to an old list, which
// opens with a discontinuity) never do, and every segment after would look
// like another. When the value stayed put while the last window's
// discontinuity of the new first segment says it should have risen, the
// difference is added from then on, and said once.
uint64_t LiveFollower::DiscontinuityBase(Followed& followed, const Representation& rep) {
    const uint64_t base = rep.discontinuitySequence + followed.discontinuityLift;
    if (!followed.firstDiscontinuity || base != *followed.firstDiscontinuity ||
        !followed.firstSeq || rep.segments.front().number <= *followed.firstSeq) {
        return base;
    }
    const uint64_t firstSeq = rep.segments.front().number;
    for (const auto& known : followed.startMsBySeq) {
        if (known.first.second != firstSeq) {
            continue;
        }
        const uint64_t tagged = rep.segments.front().discontinuity ? 1 : 0;
        if (known.first.first < tagged || known.first.first - tagged <= base) {
            return base;
        }
        const uint64_t expected = known.first.first - tagged;
        followed.discontinuityLift += expected - base;
        m_transcript.Line("* " + m_plan.Stream(followed.plan).name +
                          ": a discontinuity left the window and EXT-X-DISCONTINUITY-SEQUENCE "
                          "stayed at " +
                          std::to_string(rep.discontinuitySequence) + "; counted from " +
                          std::to_string(expected));
        return expected;
    }
    return base;
}

// EXT-X-START when given; else no later than three target durations (or
// --live-start) from the end of the playlist.
uint64_t LiveFollower::HlsStart(const Representation& rep,
                                const std::vector<WindowSegment>& window) {
    const double endSec =
        SegmentSec(window.back().segment.time + window.back().segment.duration, kHlsTimescale);
    double startAt = 0;
    if (m_settings.liveStartSec >= 0) {
        startAt = endSec - m_settings.liveStartSec;
        m_startWhy = "--live-start " + Fixed(m_settings.liveStartSec) + " s";
    } else if (rep.startOffsetSec) {
        startAt = *rep.startOffsetSec >= 0
                      ? SegmentSec(window.front().segment.time, kHlsTimescale) + *rep.startOffsetSec
                      : endSec + *rep.startOffsetSec;
        m_startWhy = "EXT-X-START " + Fixed(*rep.startOffsetSec) + " s";
    } else {
        startAt = endSec - kStallTargetDurations * rep.targetDurationSec;
        m_startWhy = "3 target durations";
    }
    uint64_t from = window.front().key;
    for (const WindowSegment& entry : window) {
        if (SegmentSec(entry.segment.time, kHlsTimescale) <= startAt + 1e-6) {
            from = entry.key;
        }
    }
    return from;
}

double LiveFollower::BehindNowSec(uint64_t newestKeyUs) const {
    if (newestKeyUs == UINT64_MAX || m_edgeSec < 0) {
        return -1;
    }
    return std::max(0.0, m_edgeSec - static_cast<double>(newestKeyUs) / 1e6);
}
