#include "CheckCases.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "PackagerCases.h"

// Cookie headers list the store's cookies in its own order; the cases spell
// the whole header so that a cookie sent where it must not go shows.

namespace {

constexpr const char* kSecond = EmbeddedServer::kSecondHost;
constexpr double kShortStallSec = 0.5;
constexpr double kTimeLimitSec = 1.0;
// Beyond a reading's own spread: the origin writes whole milliseconds, and
// its clock and the device's are read a moment apart.
constexpr double kClockSlackSec = 0.5;

Case DefaultPresentation() {
    // The clock moves a second per request: token (Max-Age=2) is gone by
    // the third segment; the first segment's cookies replace session. The
    // header lists longer paths first, then earlier creation: the new
    // session goes behind the /live/ cookies stored before it.
    const char* first = "session=s1; token=t1; pref=hd; hid=h1; cdn=edge7";
    const char* second = "region=eu; token=t1; pref=hd; hid=h1; session=s2; cdn=edge7";
    const char* later = "region=eu; pref=hd; hid=h1; session=s2; cdn=edge7";
    return {"default presentation",
            EmbeddedServer::kDefaultManifest,
            {{"manifest", "m", "/live/manifest.mpd", "", ""},
             {"segment", "v", "/live/video/seg-1.m4s", "0-1023", first},
             {"segment", "v", "/live/video/seg-2.m4s", "100-4095", second},
             {"segment", "v", "/live/video/seg-3.m4s", "", later},
             {"segment", "v", "/live/video/seg-4.m4s", "2048-4095", later}}};
}

std::vector<Want> NumberWants(const std::string& video,
                              const std::string& manifest = "/vod/number/manifest.mpd") {
    const std::string v = "/vod/number/" + video;
    return {{"manifest", "m", manifest, "", ""},
            {"init", "v", v + "/init.mp4", "", ""},
            {"segment", "v", v + "/seg-005.m4s", "", ""},
            {"segment", "v", v + "/seg-006.m4s", "", ""},
            {"segment", "v", v + "/seg-007.m4s", "", ""},
            {"init", "a", "/vod/number/audio/init-64000.mp4", "", ""},
            {"segment", "a", "/vod/number/audio/64000-1.m4s", "", ""},
            {"segment", "a", "/vod/number/audio/64000-2.m4s", "", ""},
            {"segment", "a", "/vod/number/audio/64000-3.m4s", "", ""}};
}

Case Timeline() {
    return {"SegmentTimeline $Time$",
            "/vod/timeline/manifest.mpd",
            {{"manifest", "m", "/vod/timeline/manifest.mpd", "", ""},
             {"init", "v", "/vod/timeline/tl$-v-init.m4s", "", ""},
             {"segment", "v", "/vod/timeline/tl$-v-90000.m4s", "", ""},
             {"segment", "v", "/vod/timeline/tl$-v-270000.m4s", "", ""},
             {"segment", "v", "/vod/timeline/tl$-v-450000.m4s", "", ""},
             {"init", "a", "/vod/timeline/tl-audio-init.m4s", "", ""},
             {"segment", "a", "/vod/timeline/tl-audio-000000.m4s", "", ""},
             {"segment", "a", "/vod/timeline/tl-audio-000002.m4s", "", ""},
             {"segment", "a", "/vod/timeline/tl-audio-000004.m4s", "", ""}}};
}

Case List() {
    return {"SegmentList with BaseURL at every level",
            "/vod/list/manifest.mpd",
            {{"manifest", "m", "/vod/list/manifest.mpd", "", ""},
             {"init", "v", "/vod/list/video/v1/media.mp4", "0-99", ""},
             {"segment", "v", "/vod/list/video/v1/media.mp4", "100-1099", ""},
             {"segment", "v", "/vod/list/video/v1/media.mp4", "1100-2099", ""},
             {"segment", "v", "/vod/list/video/v1/part&3.m4s", "", ""}}};
}

Case Base() {
    return {"SegmentBase with sidx",
            "/vod/base/manifest.mpd",
            {{"manifest", "m", "/vod/base/manifest.mpd", "", ""},
             {"index", "i", "/vod/base/single.mp4", "{{SB_INDEX_RANGE}}", ""},
             {"init", "v", "/vod/base/single.mp4", "{{SB_INIT_RANGE}}", ""},
             {"segment", "v", "/vod/base/single.mp4", "{{SB_FRAG1_RANGE}}", ""},
             {"segment", "v", "/vod/base/single.mp4", "{{SB_FRAG2_RANGE}}", ""},
             {"segment", "v", "/vod/base/single.mp4", "{{SB_FRAG3_RANGE}}", ""},
             {"segment", "v", "/vod/base/single.mp4", "{{SB_FRAG4_RANGE}}", ""}}};
}

Case Periods() {
    return {"two periods",
            "/vod/periods/manifest.mpd",
            {{"manifest", "m", "/vod/periods/manifest.mpd", "", ""},
             {"segment", "p", "/vod/periods/p1/s1.m4s", "", ""},
             {"segment", "p", "/vod/periods/p1/s2.m4s", "", ""},
             {"segment", "p", "/vod/periods/p2/ad-1.m4s", "", ""},
             {"segment", "p", "/vod/periods/p2/ad-2.m4s", "", ""}}};
}

using Problem = std::function<void(const std::string&)>;

// The numbers of the segments fetched whose path holds `dir`, in request
// order ("/live/now/8.m4s" -> 8).
std::vector<long> SegmentNumbers(const SessionReport& report, const std::string& dir) {
    std::vector<long> numbers;
    for (const FetchOutcome& fetch : report.fetches) {
        const size_t at = fetch.url.find(dir);
        if (fetch.kind == "segment" && at != std::string::npos) {
            numbers.push_back(strtol(fetch.url.c_str() + at + dir.size(), nullptr, 10));
        }
    }
    return numbers;
}

// Each segment once, none left out, from one of `firsts` on; and none
// failed (a request made before a segment existed would have).
void ExpectRun(const SessionReport& report, const std::string& dir, std::vector<long> firsts,
               long step, size_t atLeast, const Problem& problem) {
    const std::vector<long> numbers = SegmentNumbers(report, dir);
    if (numbers.size() < atLeast) {
        problem(dir + ": " + std::to_string(numbers.size()) + " segments, expected at least " +
                std::to_string(atLeast));
        return;
    }
    if (std::find(firsts.begin(), firsts.end(), numbers.front()) == firsts.end()) {
        problem(dir + ": started at " + std::to_string(numbers.front()));
    }
    for (size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + step) {
            problem(dir + ": " + std::to_string(numbers[i]) + " after " +
                    std::to_string(numbers[i - 1]));
        }
    }
    for (const FetchOutcome& fetch : report.fetches) {
        if (!fetch.ok) {
            problem(fetch.kind + " " + fetch.url + " failed: " + fetch.error);
        }
        // --output names a representation's folder, and --json its segments, by both.
        if (fetch.kind == "segment" && (fetch.setId.empty() || fetch.representationId.empty())) {
            problem("segment " + fetch.url + " without its adaptation set or representation");
        }
    }
}

size_t Fetches(const SessionReport& report, const std::string& kind, const std::string& part) {
    return static_cast<size_t>(
        std::count_if(report.fetches.begin(), report.fetches.end(), [&](const FetchOutcome& f) {
            return f.kind == kind && f.url.find(part) != std::string::npos;
        }));
}

// The offset is as good as the round trip of the reading it came from: at
// the check's fast clock a loaded machine's delays weigh ten times, so the
// bound grows by the spread the session itself reports.
void ExpectClock(const SessionReport& report, double offsetSec, const Problem& problem,
                 const std::string& source = "UTCTiming http-xsdate") {
    const double bound = kClockSlackSec + report.live.clockSpreadSec;
    if (std::fabs(report.live.clockOffsetSec - offsetSec) > bound ||
        report.live.clockSource != source) {
        problem("clock offset " + std::to_string(report.live.clockOffsetSec) + " s from '" +
                report.live.clockSource + "', expected " + std::to_string(offsetSec) + " s (+-" +
                std::to_string(bound) + ") from " + source);
    }
}

// A player started, and never waited once it had.
void ExpectStartWithoutStall(const SessionReport& report, const Problem& problem) {
    if (report.playback.startupDelaySec < 0 || report.playback.stalls != 0) {
        problem("player model: startup " + std::to_string(report.playback.startupDelaySec) +
                " s, " + std::to_string(report.playback.stalls) + " stall(s)");
    }
}

Case LiveCase(const char* name, const char* manifest, double durationSec, double aheadSec,
              int exitCode = kExitOk, const char* error = "") {
    Case c(name, manifest, {}, exitCode, error);
    c.liveClock = true;
    c.deviceAheadSec = aheadSec;
    c.tune = [durationSec](SessionOptions& options) { options.durationSec = durationSec; };
    return c;
}

// At 21 s the newest $Number$ segment is #10 (18-20 s); 4 s of
// suggestedPresentationDelay start at #9 (#10 when the clock has moved on).
// The MPD's Location takes the refreshes, and a Period that appears at 24 s
// gets its own init and segments from its first one.
Case LiveNumberAhead() {
    Case c = LiveCase("live $Number$, device clock 20 s ahead, a Period added, Location",
                      "/live/clock/number.mpd", 16, 20);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectClock(report, -20, problem);
        ExpectRun(report, "/clock/v/", {9, 10}, 1, 5, problem);
        ExpectRun(report, "/clock/p1/", {1}, 1, 2, problem);
        if (Fetches(report, "init", "/clock/p1/init.m4s") != 1) {
            problem("the added Period's init was not fetched once");
        }
        if (Fetches(report, "manifest", "/clock/moved.mpd") < 2 || report.live.refreshes < 2) {
            problem("refreshes: " + std::to_string(report.live.refreshes) +
                    ", expected 2 or more through the MPD's Location");
        }
    };
    return c;
}

// The MPD's direct clock steps 3 s back at 26 s: a refresh after it reads
// it again and the offset follows, so the session ends with -23 s (nearer
// it than the -20 s before, however wide the reading), later requests no
// earlier than before and none failed.
Case LiveClockStep() {
    Case c = LiveCase("live $Number$, the MPD's direct clock steps back 3 s",
                      "/live/clock/stepped.mpd", 16, 20);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        constexpr double kBeforeSec = -20, kAfterSec = -23;
        ExpectClock(report, kAfterSec, problem, "UTCTiming direct");
        if (report.live.clockOffsetSec > (kBeforeSec + kAfterSec) / 2) {
            problem("the offset did not follow the step");
        }
        ExpectRun(report, "/clock/v/", {9, 10}, 1, 3, problem);
    };
    return c;
}

// early.mpd's availabilityTimeOffset of 1.5 s makes each segment due
// before its end, and the origin answers 404 until it is whole: the refresh
// finds it still in the window and it is asked for again once complete, so
// every segment plays and none fails.
Case LiveEarlySegments() {
    Case c = LiveCase("live $Number$, availabilityTimeOffset ahead of the origin",
                      "/live/clock/early.mpd", 8, 0);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectRun(report, "/clock/e/", {10, 11}, 1, 3, problem);
    };
    return c;
}

Case LiveNumberBehind() {
    Case c = LiveCase("live $Number$, device clock 20 s behind", "/live/clock/number.mpd", 6, -20);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectClock(report, 20, problem);
        ExpectRun(report, "/clock/v/", {9, 10}, 1, 2, problem);
    };
    return c;
}

// At 21 s the playlist holds #5 to #9 (ending at 20 s); three target
// durations from its end is #7. It slides, deletes, has a discontinuity
// before #8 and gains EXT-X-ENDLIST after #14, which ends the session.
Case LiveHls() {
    Case c =
        LiveCase("live HLS sliding, a discontinuity, EXT-X-ENDLIST", "/live/clock/hls.m3u8", 0, 0);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectRun(report, "/clock/h/", {7}, 1, 8, problem);
        if (report.live.refreshes < 4) {
            problem("reloads: " + std::to_string(report.live.refreshes));
        }
        // The last segment, #14, starts 2 s before the edge its playlist ends at.
        if (std::fabs(report.live.behindAtEndSec - 2) > 0.5) {
            problem("behind the live edge at the end: " +
                    std::to_string(report.live.behindAtEndSec) + " s, expected 2 s");
        }
    };
    return c;
}

// From 26.5 s to 30 s the playlist's EXT-X-DISCONTINUITY-SEQUENCE is 10
// lower and its segments other ones: those reloads are not used, so no x/
// segment is asked for, and the next good reload goes on with no gap. How
// many reloads fall in that time depends on the machine's pace; that one
// did is told by the origin, which knows what it answered.
Case LiveHlsDiscontinuityBack() {
    Case c = LiveCase("live HLS, EXT-X-DISCONTINUITY-SEQUENCE goes back",
                      "/live/clock/hls-back.m3u8", 0, 0);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectRun(report, "/clock/h/", {7}, 1, 8, problem);
        if (Fetches(report, "segment", "/clock/x/") != 0) {
            problem("a segment of the reload that went back was fetched");
        }
    };
    c.verifyOrigin = [](const std::vector<ObservedRequest>& seen, const Problem& problem) {
        if (std::none_of(seen.begin(), seen.end(),
                         [](const ObservedRequest& r) { return r.staleAnswer; })) {
            problem("no reload was answered from before the restart");
        }
    };
    return c;
}

// hls-forgetful.m3u8 keeps its EXT-X-DISCONTINUITY-SEQUENCE at 0 when the
// discontinuity before #8 leaves the window at 28 s: the reloads after it
// are the same segments, on the same time line, not a jump.
Case LiveHlsForgetfulDiscontinuity() {
    Case c = LiveCase("live HLS, EXT-X-DISCONTINUITY-SEQUENCE not raised",
                      "/live/clock/hls-forgetful.m3u8", 0, 0);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectRun(report, "/clock/f/", {7}, 1, 8, problem);
        std::vector<double> starts;
        for (const FetchOutcome& fetch : report.fetches) {
            if (fetch.kind == "segment" && fetch.url.find("/clock/f/") != std::string::npos) {
                starts.push_back(fetch.startSec);
            }
        }
        for (size_t i = 1; i < starts.size(); ++i) {
            if (std::fabs(starts[i] - starts[i - 1] - 2) > 1e-6) {
                problem("segment " + std::to_string(i) + " starts at " + std::to_string(starts[i]) +
                        " s, after " + std::to_string(starts[i - 1]));
            }
        }
    };
    return c;
}

// EXT-X-START against the window at 21 s (#5 to #9, 10 s to 20 s): 7 s
// before its end is 13 s, in #6; 1.5 s after its start is 11.5 s, in #5.
std::vector<Case> LiveHlsStarts() {
    const struct {
        const char* name;
        const char* path;
        long first;
    } rows[] = {
        {"live HLS, EXT-X-START before the end", "/live/clock/hls-start-back.m3u8", 6},
        {"live HLS, EXT-X-START after the start", "/live/clock/hls-start-on.m3u8", 5},
    };
    std::vector<Case> cases;
    for (const auto& row : rows) {
        Case c = LiveCase(row.name, row.path, 0, 0);
        c.verify = [first = row.first](const SessionReport& report, const Problem& problem) {
            ExpectRun(report, "/clock/h/", {first}, 1, 3, problem);
        };
        cases.push_back(c);
    }
    return cases;
}

// At 25 s the window leaps 100 numbers ahead: what was planned and not yet
// fetched is skipped, said once, and the new window is planned from its start.
Case LiveHlsJump() {
    Case c = LiveCase("live HLS, the window jumps past everything planned",
                      "/live/clock/hls-jump.m3u8", 0, 0);
    c.verify = [](const SessionReport& report, const Problem& problem) {
        const std::vector<long> before = SegmentNumbers(report, "/clock/h/");
        const std::vector<long> after = SegmentNumbers(report, "/clock/j/");
        if (before.empty() || before.front() != 7 || after.empty() || after.front() < 107) {
            problem("fetched " + std::to_string(before.size()) + " before the jump from #" +
                    (before.empty() ? "-" : std::to_string(before.front())) + " and " +
                    std::to_string(after.size()) + " after it");
        }
        for (const FetchOutcome& fetch : report.fetches) {
            if (!fetch.ok) {
                problem(fetch.kind + " " + fetch.url + " failed: " + fetch.error);
            }
        }
    };
    return c;
}

// hls-keys.m3u8 is hls.m3u8 with a key every two segments: from #7 on, the
// keys of #6-7 (with an IV) and #8-9 (the media sequence as IV) are fetched
// once each, just before their first segment, and every segment they open
// decrypts; #10-11's key is never answered, so those two fail without a
// request of their own; #12 on are in the clear again.
Case LiveHlsKeys() {
    Case c = LiveCase("live HLS, AES-128 keys rotating, one failing", "/live/clock/hls-keys.m3u8",
                      0, 0, kExitNetwork, "its key failed");
    c.verify = [](const SessionReport& report, const Problem& problem) {
        std::vector<uint64_t> decrypted, failed;
        for (const FetchOutcome& fetch : report.fetches) {
            const bool failingKey = fetch.url.find("/keys/5.key") != std::string::npos;
            if (fetch.kind == "segment" && fetch.url.find("/clock/k/") != std::string::npos) {
                (fetch.ok ? decrypted : failed).push_back(fetch.number);
                if (!fetch.ok && fetch.error.find("its key failed") == std::string::npos) {
                    problem("segment #" + std::to_string(fetch.number) + " failed: " + fetch.error);
                }
            } else if (fetch.kind == "key" && fetch.ok == failingKey) {
                problem("key " + fetch.url + (fetch.ok ? " answered" : " failed: " + fetch.error));
            }
        }
        if (decrypted != std::vector<uint64_t>{7, 8, 9, 12, 13, 14} ||
            failed != std::vector<uint64_t>{10, 11}) {
            problem(std::to_string(decrypted.size()) + " segments fetched, " +
                    std::to_string(failed.size()) + " failed");
        }
        for (const char* key : {"/keys/3.key", "/keys/4.key", "/keys/5.key"}) {
            if (Fetches(report, "key", key) != 1) {
                problem(std::string(key) + " fetched " +
                        std::to_string(Fetches(report, "key", key)) + " times");
            }
        }
        if (Fetches(report, "key", "") != 3) {
            problem("keys fetched: " + std::to_string(Fetches(report, "key", "")));
        }
    };
    return c;
}

// gone.mpd (its segments too) and hls-gone.m3u8 answer 404 from 27 s on:
// each failed refresh waits its period (none is asked again at once), and
// the third 404 in a row ends the presentation well before --duration.
// The segments the clock planned after the MPD went are not asked for
// again on the clock's word alone: gone with it, they are skipped, and the
// session exits as a stream that ended.
std::vector<Case> LiveGone() {
    const struct {
        const char* name;
        const char* path;
        const char* kind;
    } rows[] = {
        {"live $Number$, the MPD deleted as the packager exits", "/live/clock/gone.mpd",
         "manifest"},
        {"live HLS, the playlist deleted as the packager exits", "/live/clock/hls-gone.m3u8",
         "playlist"},
    };
    std::vector<Case> cases;
    for (const auto& row : rows) {
        Case c = LiveCase(row.name, row.path, 60, 0);
        c.verify = [kind = std::string(row.kind)](const SessionReport& report,
                                                  const Problem& problem) {
            const size_t failed = static_cast<size_t>(
                std::count_if(report.fetches.begin(), report.fetches.end(),
                              [&](const FetchOutcome& f) { return f.kind == kind && !f.ok; }));
            if (failed != 3) {
                problem(kind + " answered 404 " + std::to_string(failed) + " times, expected 3");
            }
            if (report.elapsedSec * 10 > 30) {
                problem("went on for " + std::to_string(report.elapsedSec * 10) +
                        " s of the clock after the document was gone");
            }
            if (Fetches(report, "segment", "") < 2) {
                problem("segments before the end: " +
                        std::to_string(Fetches(report, "segment", "")));
            }
        };
        cases.push_back(c);
    }
    return cases;
}

Case LiveEmptyWindow() {
    Case c = LiveCase("live window empty: availabilityStartTime ahead", "/live/clock/future.mpd", 3,
                      0, kExitNetwork, "no segment became available");
    c.verify = [](const SessionReport& report, const Problem& problem) {
        if (Fetches(report, "segment", "") != 0) {
            problem("a segment was requested from an empty window");
        }
    };
    return c;
}

// SIGINT while the session runs (raised by the hook before the fourth
// request, as a handler would): the running transfer ends unfinished, the
// summary is printed, and the exit status is 130.
volatile std::sig_atomic_t g_checkInterrupt = 0;

Case LiveInterrupted() {
    Case c = LiveCase("live, interrupted by SIGINT", "/live/clock/number.mpd", 30, 0,
                      kExitSignalBase + SIGINT, "interrupted by SIGINT");
    c.tune = [](SessionOptions& options) {
        g_checkInterrupt = 0;
        options.durationSec = 30;
        options.interrupt = &g_checkInterrupt;
        auto requests = std::make_shared<int>(0);
        options.beforeRequest = [before = options.beforeRequest, requests] {
            if (++*requests == 4) {
                g_checkInterrupt = SIGINT;
            }
            if (before) {
                before();
            }
        };
    };
    c.verify = [](const SessionReport& report, const Problem& problem) {
        if (report.live.refreshes != 0 || Fetches(report, "segment", "") > 2) {
            problem("went on after the interrupt: " +
                    std::to_string(Fetches(report, "segment", "")) + " segments");
        }
    };
    return c;
}

// abr.mpd in real time from 21 s: #7 (12 s) is 8 s behind the edge. The
// first estimate takes the session up from the lowest to 1500k, which the
// link carries until 28 s; then only 700k fits. It must come down without a
// stall, ask for no segment before it is available, and fetch each segment
// once (again only lower, after an abandon).
constexpr double kAbrCaseSec = 14;

void ExpectEachSegmentOnce(const SessionReport& report, const Problem& problem) {
    long previous = -1;  // the last segment that arrived; an abandoned one comes again
    for (const FetchOutcome& fetch : report.fetches) {
        if (fetch.kind != "segment") {
            continue;
        }
        if (!fetch.ok && !fetch.abandoned) {
            problem("segment " + fetch.url + " failed: " + fetch.error);
        }
        const long number = strtol(fetch.url.c_str() + fetch.url.rfind('/') + 1, nullptr, 10);
        if (previous >= 0 && number != previous + 1) {
            problem("segment " + fetch.url + " after #" + std::to_string(previous));
        }
        previous = fetch.ok ? number : number - 1;
    }
}

// The player model runs in real time, so an adaptive live case does too.
Case LiveAbrCase(const char* name, const char* manifest) {
    Case c = LiveCase(name, manifest, kAbrCaseSec, 0);
    c.liveRate = 1;
    c.tune = [](SessionOptions& options) {
        options.durationSec = kAbrCaseSec;
        options.abr = true;
    };
    return c;
}

Case LiveAbrSlowingLink() {
    Case c = LiveAbrCase("live --abr, a link that slows down", "/live/clock/abr.mpd");
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectEachSegmentOnce(report, problem);
        ExpectStartWithoutStall(report, problem);
        if (SegmentNumbers(report, "/a/1500k/").empty()) {
            problem("never went up to 1500k while the link carried it");
        }
        const bool down =
            std::any_of(report.events.begin(), report.events.end(), [](const PlayerEvent& event) {
                return event.kind == "switch" && event.fromBandwidth == 1500000 &&
                       event.toBandwidth < event.fromBandwidth;
            });
        const std::vector<long> last = SegmentNumbers(report, "/a/700k/");
        if (!down || last.size() < 2) {
            problem("did not come down to 700k once the link slowed (" +
                    std::to_string(last.size()) + " segments of it)");
        }
    };
    return c;
}

// abr.m3u8 in real time from 21 s: three target durations from the end is
// #7; the same link as abr.mpd's. Only the variant it plays is reloaded:
// the lowest until it goes up, the top until it comes down.
Case LiveAbrHls() {
    Case c = LiveAbrCase("live HLS --abr, a link that slows down", "/live/clock/abr.m3u8");
    c.verify = [](const SessionReport& report, const Problem& problem) {
        ExpectEachSegmentOnce(report, problem);
        ExpectStartWithoutStall(report, problem);
        if (SegmentNumbers(report, "/ha/1500k/").empty() ||
            SegmentNumbers(report, "/ha/700k/").empty()) {
            problem("did not go up to 1500k and come down to 700k");
        }
        // Loaded once at the start, then reloaded only once it was chosen.
        if (Fetches(report, "playlist", "abr-700.m3u8") > 3) {
            problem("the 700k variant was reloaded " +
                    std::to_string(Fetches(report, "playlist", "abr-700.m3u8")) + " times");
        }
    };
    return c;
}

// The fixed fixtures at the check's clock: $Number$ refreshed every 2 s and
// a timeline that repeats to "now" (r="-1"). The edge at 21 s is 20 s;
// three 2 s segments behind it is 14 s (#8, or $Time$ 14).
Case LiveFixture(const char* name, const char* manifest, const char* dir, long first, long step) {
    Case c = LiveCase(name, manifest, 6, 0);
    c.verify = [dir, first, step](const SessionReport& report, const Problem& problem) {
        ExpectRun(report, dir, {first, first + step}, step, 3, problem);
        // The window is fetched faster than it plays: a player starts and
        // never waits.
        ExpectStartWithoutStall(report, problem);
    };
    return c;
}

// Each hop's cookies are stored with that hop's URL: they go with the next
// hops and, by their paths, with the segments; the last hop's names a path
// its URL is not on, which a site may do.
Case Redirects() {
    return {"redirect chain",
            "/redirect/start",
            {{"manifest", "m", "/redirect/start", "", ""},
             {"hop", "m", "/redirect/next", "", "hop=1"},
             {"hop", "m", "/redirect/last", "", "hop=1; trail=2"},
             // A hop may set a cookie for another path of its site.
             {"hop", "m", "/vod/moved/manifest.mpd", "", "wrong=3; trail=2"},
             {"segment", "v", "/vod/moved/seg-1.m4s", "", "moved=4; wrong=3; trail=2"},
             {"segment", "v", "/vod/moved/seg-2.m4s", "", "moved=4; wrong=3; trail=2"}}};
}

Case SecondHost() {
    return {"BaseURL on a second host",
            "/vod/edge/manifest.mpd",
            {{"manifest", "m", "/vod/edge/manifest.mpd", "", ""},
             {"init", "v", "/edge/init.mp4", "", "edge=all", nullptr, kSecond},
             {"segment", "v", "/edge/1.m4s", "", "edge=all", nullptr, kSecond},
             {"segment", "v", "/edge/2.m4s", "", "edge=all", nullptr, kSecond}}};
}

Case Hls() {
    return {"HLS multivariant, byte ranges and EXT-X-MAP",
            "/hls/master.m3u8",
            {{"manifest", "m", "/hls/master.m3u8", "", ""},
             {"playlist", "pv", "/hls/high/video.m3u8", "", ""},
             {"playlist", "pa", "/hls/audio/en.m3u8", "", ""},
             {"init", "v", "/hls/media/single.mp4", "{{SB_INIT_RANGE}}", ""},
             {"segment", "v", "/hls/media/single.mp4", "{{SB_FRAG1_RANGE}}", ""},
             {"segment", "v", "/hls/media/single.mp4", "{{SB_FRAG2_RANGE}}", ""},
             {"segment", "v", "/hls/media/single.mp4", "{{SB_FRAG3_RANGE}}", ""},
             {"segment", "a", "/hls/audio/a-1.aac", "", ""},
             {"segment", "a", "/hls/audio/a-2.aac", "", ""},
             {"segment", "a", "/hls/audio/a-3.aac", "", ""}}};
}

// A fault on the middle of three segments: the others still play, and the
// session reports the one that failed.
Case Fault(const char* name, const char* manifest, const Want& middle, const char* error) {
    return {name,
            manifest,
            {{"manifest", "m", manifest, "", ""},
             {"segment", "v", "/faults/ok-1.m4s", "", ""},
             middle,
             {"segment", "v", "/faults/ok-3.m4s", "", ""}},
            kExitNetwork,
            error};
}

std::vector<Case> SegmentFaults() {
    std::vector<Case> cases;
    cases.push_back(Fault("404 on a segment", "/faults/missing.mpd",
                          {"segment", "v", "/faults/gone.m4s", "", "", "404"}, "segment"));
    cases.push_back(Fault("500 on a segment", "/faults/error.mpd",
                          {"segment", "v", "/faults/error.m4s", "", "", "500"}, "segment"));
    cases.push_back(Fault("connection closed mid-segment", "/faults/cut.mpd",
                          {"segment", "v", "/faults/cut.m4s", "", "", ""}, "segment"));
    Case stall = Fault("stalled segment, --stall 0.5", "/faults/stall.mpd",
                       {"segment", "v", "/faults/stall.m4s", "", "", "stall"}, "segment");
    // Only this case runs with a short stall rule: on a loaded machine a
    // healthy transfer may pause for longer.
    stall.tune = [](SessionOptions& options) { options.stallSec = kShortStallSec; };
    cases.push_back(stall);
    cases.push_back(Fault("200 to a ranged request", "/faults/norange.mpd",
                          {"segment", "v", "/faults/norange.mp4", "500-1499", "", "200"},
                          "segment"));
    Case limit{"--max-time during a stalled segment",
               "/faults/stall.mpd",
               {{"manifest", "m", "/faults/stall.mpd", "", ""},
                {"segment", "v", "/faults/ok-1.m4s", "", ""},
                {"segment", "v", "/faults/stall.m4s", "", "", "time limit"}},
               kExitTimeLimit,
               "time limit"};
    // Long enough for the first segment on a loaded machine, well short of
    // the origin's stall.
    limit.tune = [](SessionOptions& options) { options.maxTimeSec = kTimeLimitSec; };
    cases.push_back(limit);
    Case full = Fault("200 to a ranged request, --accept-full", "/faults/norange.mpd",
                      {"segment", "v", "/faults/norange.mp4", "500-1499", ""}, "");
    full.exitCode = kExitOk;
    full.tune = [](SessionOptions& options) { options.acceptFull = true; };
    cases.push_back(full);
    return cases;
}

// Sessions that end at their manifest or first playlist, each with the exit
// code and a word of the message that say why.
std::vector<Case> Refusals() {
    struct Refusal {
        const char* name;
        const char* manifest;
        int exitCode;
        const char* error;
        const char* representationId;  // "" for the default choice
        bool noEncrypted = false;
    };
    const Refusal refusals[] = {
        {"404 on the manifest", "/faults/no-such.mpd", kExitNetwork, "404", ""},
        {"encrypted presentation, --no-encrypted", "/faults/encrypted.mpd", kExitUnsupported,
         "ContentProtection", "", true},
        {"encrypted HLS playlist, --no-encrypted", "/hls/encrypted.m3u8", kExitUnsupported,
         "AES-128", "", true},
        {"not a manifest", "/faults/page.html", kExitUnsupported, "neither", ""},
        {"unknown --representation", "/vod/number/manifest.mpd", kExitUsage, "nope", "nope"},
    };
    std::vector<Case> cases;
    for (const Refusal& r : refusals) {
        const bool missing = r.exitCode == kExitNetwork;
        Case refused{r.name,
                     r.manifest,
                     {{"manifest", "m", r.manifest, "", "", missing ? r.error : nullptr}},
                     r.exitCode,
                     r.error};
        const std::string id = r.representationId;
        const bool noEncrypted = r.noEncrypted;
        refused.tune = [id, noEncrypted](SessionOptions& options) {
            options.representationId = id;
            options.noEncrypted = noEncrypted;
        };
        cases.push_back(refused);
    }
    cases.push_back({"404 on a variant playlist",
                     "/hls/gone.m3u8",
                     {{"manifest", "m", "/hls/gone.m3u8", "", ""},
                      {"playlist", "p", "/hls/missing/video.m3u8", "", "", "404"}},
                     kExitNetwork,
                     "404"});
    return cases;
}

}  // namespace

// Each video rendition in a set of its own: one set plays, the one holding
// the best representation within the limit.
std::vector<Case> SeparateSets() {
    const char* manifest = "/vod/sets/manifest.mpd";
    Case capped{"separate video sets, --max-bandwidth", manifest, NumberWants("v-low", manifest)};
    capped.tune = [](SessionOptions& options) { options.maxBandwidth = 500000; };
    return {{"separate video sets: one plays", manifest, NumberWants("v-high", manifest)}, capped};
}

// A link of 1.5 Mbit/s per connection: the first segment comes from the
// lowest representation (nothing is measured yet), every later one from
// 700k, the highest that 0.8 x the estimate carries; 2400k is never asked
// for, and each init segment only just before its first segment.
Case Throttled() {
    std::vector<Want> wants = {{"manifest", "m", "/vod/throttled/manifest.mpd", "", ""},
                               {"init", "v", "/vod/throttled/250k/init.mp4", "", ""},
                               {"segment", "v", "/vod/throttled/250k/seg-1.m4s", "", ""},
                               {"init", "v", "/vod/throttled/700k/init.mp4", "", ""}};
    for (int n = 2; n <= 6; ++n) {
        wants.emplace_back("segment", "v", "/vod/throttled/700k/seg-" + std::to_string(n) + ".m4s",
                           "", "");
    }
    Case throttled{"--abr on a throttled origin", "/vod/throttled/manifest.mpd", wants};
    throttled.tune = [](SessionOptions& options) { options.abr = true; };
    return throttled;
}

// The same ladder with a set per rendition adapts the same way.
Case ThrottledSets() {
    Case sets = Throttled();
    sets.name = "--abr among single-rendition sets";
    sets.manifest = "/vod/sets/throttled.mpd";
    sets.wants[0].target = sets.manifest;
    return sets;
}

// The third segment of 500k trickles: given up after a second, as it would
// end long after the buffer ran out, and fetched again from 150k. The second
// it took weighs most in the estimate, so the rest come from 150k too.
Case Abandon() {
    const std::string low = "/vod/abandon/150k/", high = "/vod/abandon/500k/";
    Case abandon{"--abr abandons a download that would stall",
                 "/vod/abandon/manifest.mpd",
                 {{"manifest", "m", "/vod/abandon/manifest.mpd", "", ""},
                  {"init", "v", low + "init.mp4", "", ""},
                  {"segment", "v", low + "seg-1.m4s", "", ""},
                  {"init", "v", high + "init.mp4", "", ""},
                  {"segment", "v", high + "seg-2.m4s", "", ""},
                  {"segment", "v", high + "seg-3.m4s", "", "", "abandoned"},
                  {"segment", "v", low + "seg-3.m4s", "", ""},
                  {"segment", "v", low + "seg-4.m4s", "", ""},
                  {"segment", "v", low + "seg-5.m4s", "", ""}}};
    abandon.tune = [](SessionOptions& options) { options.abr = true; };
    return abandon;
}

std::vector<Case> CheckCases() {
    std::vector<Case> cases = {
        DefaultPresentation(),
        {"SegmentTemplate $Number$, highest bandwidth", "/vod/number/manifest.mpd",
         NumberWants("v-high")},
        Timeline(),
        List(),
        Base(),
        Periods(),
        LiveFixture("live $Number$", "/live/dynamic.mpd", "/now/", 8, 1),
        LiveFixture("live SegmentTimeline r=-1", "/live/timeline.mpd", "/tl/", 14, 2),
        LiveNumberAhead(),
        LiveNumberBehind(),
        LiveEarlySegments(),
        LiveClockStep(),
        LiveHls(),
        LiveHlsDiscontinuityBack(),
        LiveHlsForgetfulDiscontinuity(),
        LiveHlsJump(),
        LiveHlsKeys(),
        LiveEmptyWindow(),
        LiveInterrupted(),
        Redirects(),
        SecondHost(),
        Hls()};
    for (const Case& start : LiveHlsStarts()) {
        cases.push_back(start);
    }
    for (const Case& gone : LiveGone()) {
        cases.push_back(gone);
    }
    Case capped{"SegmentTemplate $Number$, --max-bandwidth", "/vod/number/manifest.mpd",
                NumberWants("v-low")};
    capped.tune = [](SessionOptions& options) { options.maxBandwidth = 500000; };
    cases.push_back(capped);
    Case parallel{"SegmentTemplate $Number$, --parallel 3", "/vod/number/manifest.mpd",
                  NumberWants("v-high")};
    parallel.ordered = false;
    parallel.tune = [](SessionOptions& options) { options.parallel = 3; };
    cases.push_back(parallel);
    cases.push_back(Throttled());
    cases.push_back(ThrottledSets());
    cases.push_back(Abandon());
    // A live presentation plays as the live window allows, --abr or not.
    Case liveAbr = LiveFixture("live $Number$ with --abr", "/live/dynamic.mpd", "/now/", 8, 1);
    liveAbr.tune = [](SessionOptions& options) {
        options.durationSec = 6;
        options.abr = true;
    };
    cases.push_back(liveAbr);
    cases.push_back(LiveAbrSlowingLink());
    cases.push_back(LiveAbrHls());
    for (std::vector<Case> more : {SeparateSets(), SegmentFaults(), Refusals(), PackagerCases()}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}
