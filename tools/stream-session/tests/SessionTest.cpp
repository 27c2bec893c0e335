/*
 * Runs whole streaming sessions in process against a local HTTP server and checks the exit code,
 * the SessionReport and the transcript lines. The fixture sets up routes and default options; a
 * test changes the options, calls Run() and then reads report and transcript, which live as long
 * as the test and so span repeated runs. Media bodies are simply the request path, so byte counts
 * can be worked out from the URLs. Interrupts are a flag set before the run; no signal is raised.
 * Some expectations rest on timing, above all on /hi/2 taking 300 ms to answer.
 */
#include "Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "StreamSourceClock.h"
#include "TestOrigin.h"

namespace {

// 4 s in 2 s segments makes two, numbered from 1 by default. Resolved against /m.mpd, the
// templates become /hi/init, /hi/1 and /hi/2, and the same under /lo, which are the paths the
// origin's media route matches.
const char kManifest[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S">
 <Period id="p0">
  <AdaptationSet id="0" contentType="video">
   <SegmentTemplate timescale="1" duration="2" initialization="$RepresentationID$/init"
                    media="$RepresentationID$/$Number$"/>
   <Representation id="lo" bandwidth="100" width="32" height="18" codecs="avc1"/>
   <Representation id="hi" bandwidth="900" width="64" height="36" codecs="avc1"/>
  </AdaptationSet>
 </Period>
</MPD>)";

// The same two renditions, each in a set of its own, as a packager writes
// them by default; and the lower one alone.
const char kSetsManifest[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S">
 <Period id="p0">
  <SegmentTemplate timescale="1" duration="2" initialization="$RepresentationID$/init"
                   media="$RepresentationID$/$Number$"/>
  <AdaptationSet id="0" contentType="video">
   <Representation id="hi" bandwidth="900" width="64" height="36" codecs="avc1.64001f"/>
  </AdaptationSet>
  <AdaptationSet id="1" contentType="video">
   <Representation id="lo" bandwidth="100" width="32" height="18" codecs="avc1.64000d"/>
  </AdaptationSet>
 </Period>
</MPD>)";
// With one set of one representation, --abr has nothing to switch to; the manifest above gives it
// two sets it can join.
const char kOneManifest[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S">
 <Period id="p0">
  <AdaptationSet id="1" contentType="video">
   <SegmentTemplate timescale="1" duration="2" initialization="$RepresentationID$/init"
                    media="$RepresentationID$/$Number$"/>
   <Representation id="lo" bandwidth="100" width="32" height="18" codecs="avc1.64000d"/>
  </AdaptationSet>
 </Period>
</MPD>)";

// A live window of 2 s segments that has been running for years.
const char kLiveManifest[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="dynamic" minimumUpdatePeriod="PT2S"
     availabilityStartTime="2020-01-01T00:00:00Z" timeShiftBufferDepth="PT10S">
 <Period id="p0" start="PT0S">
  <AdaptationSet id="0" contentType="video">
   <SegmentTemplate timescale="1" duration="2" media="live/$Number$"/>
   <Representation id="v" bandwidth="100" codecs="avc1"/>
  </AdaptationSet>
 </Period>
</MPD>)";

// A session against a small origin: one manifest, two representations of
// two segments each, and a segment that answers slowly.
class SessionTest : public ::testing::Test {
  protected:
    // Of these routes only the /lo and /hi one calls Record(), so an empty origin.Seen() means
    // none of that media was asked for, though a manifest may well have been.
    void SetUp() override {
        origin.server.Get("/m.mpd", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kManifest, "application/dash+xml");
        });
        origin.server.Get("/live.mpd", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLiveManifest, "application/dash+xml");
        });
        // Any number is answered, because the numbers asked for depend on when the test runs: they
        // grow by one every 2 s from the start of 2020.
        origin.server.Get(R"(/live/\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.path, "video/mp4");
        });
        // The same manifest stretched to 60 s, which is 30 segments. Both texts must share
        // everything else, as tests rely on the names and start times being those of /m.mpd.
        origin.server.Get("/long.mpd", [](const httplib::Request&, httplib::Response& res) {
            std::string mpd = kManifest;
            mpd.replace(mpd.find("PT4S"), 4, "PT60S");
            res.set_content(mpd, "application/dash+xml");
        });
        origin.server.Get("/vod.m3u8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nv.m3u8\n",
                            "application/vnd.apple.mpegurl");
        });
        // The media playlist that /vod.m3u8 points to. Its segments add up to 2 + 1.5 = 3.5 s, and
        // EXT-X-ENDLIST marks it as on demand.
        origin.server.Get("/v.m3u8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nv/1.ts\n"
                "#EXTINF:1.5,\nv/2.ts\n#EXT-X-ENDLIST\n",
                "application/vnd.apple.mpegurl");
        });
        origin.server.Get(R"(/v/\d\.ts)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.path, "video/mp2t");
        });
        origin.server.Get("/broken.mpd", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<MPD><Period>", "application/dash+xml");
        });
        // The pattern takes a single digit, so for /long.mpd segments 1 to 9 are served and 10 to
        // 30 get a 404. Widening it would break the test that counts those failures.
        origin.server.Get(R"(/(lo|hi)/(init|\d))",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              origin.Record(req);
                              // The delay keeps the last segment under way long enough for a 0.15
                              // s time limit to cut it off, after the quick requests before it are
                              // done.
                              if (req.path == "/hi/2") {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              }
                              res.set_content(req.path, "video/mp4");
                          });
        origin.Start();
        cookies.SetTimeSource(&clock);
        options.url = origin.Url("/m.mpd");
        options.progress = false;
    }

    // Neither report nor transcript is renewed here. A test that runs more than once and wants the
    // lines of one run has to note where that run begins.
    int Run() { return RunSession(options, cookies, headers, transcript, report); }

    TestOrigin origin;
    SessionOptions options;
    // Declared ahead of cookies, which is given its address in SetUp(): members are destroyed in
    // reverse order, so the clock outlives the pointer's holder.
    StreamSourceUTCClock clock;
    HTTPCookieMgr cookies;
    BrantelProtocolHeaders headers;
    // No output stream is attached; the tests read what was written through Lines().
    Transcript transcript{nullptr};
    SessionReport report;
};

TEST_F(SessionTest, PlaysTheHighestBandwidthInitFirst) {
    ASSERT_EQ(Run(), kExitOk) << report.error;
    std::vector<std::string> fetched;
    for (const FetchOutcome& fetch : report.fetches) {
        // Cutting off as many characters as the base URL has leaves just the path, so the expected
        // list does not depend on the server's address.
        fetched.push_back(fetch.kind + " " + fetch.url.substr(origin.Url("").size()));
    }
    EXPECT_EQ(fetched, (std::vector<std::string>{"manifest /m.mpd", "init /hi/init",
                                                 "segment /hi/1", "segment /hi/2"}));
    ASSERT_EQ(report.sets.size(), 1u);
    EXPECT_EQ(report.sets[0].representationId, "hi");
    EXPECT_EQ(report.sets[0].succeeded, 2u);
    // Only media counts here, not the manifest: 8 + 5 + 5 = 18 bytes, as each body is its own
    // path.
    EXPECT_EQ(report.bytes, std::string("/hi/init/hi/1/hi/2").size());
    // Entry 3 is segment #2, which starts where the 2 s of #1 end.
    EXPECT_DOUBLE_EQ(report.fetches[3].startSec, 2.0);
}

// The session ends once the last segment is in: what had not played by then
// is still buffered, and the playback line says so.
TEST_F(SessionTest, SaysWhatWasStillBufferedAtTheEnd) {
    ASSERT_EQ(Run(), kExitOk) << report.error;
    const PlaybackFigures& figures = report.playback;
    // The fetches take little more than the 300 ms of /hi/2, so well under 1 s of the 4 s can have
    // played. The exact split varies from run to run, which is why the next check is on the sum.
    EXPECT_GT(figures.bufferedAtEndSec, 3.0);
    EXPECT_NEAR(figures.mediaPlayedSec + figures.bufferedAtEndSec, 4.0, 0.001);
    const auto& lines = transcript.Lines();
    // Only the start and the fixed words in the middle are compared, since the figures between
    // them depend on timing.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("summary playback: ", 0) == 0 &&
               line.find(" s still buffered at the end, rebuffering ") != std::string::npos;
    }));
}

// A signal ends an on-demand session at once, with its summary, not after
// whatever is left to fetch.
TEST_F(SessionTest, EndsOnDemandMediaOnASignal) {
    // The flag is set before the session begins, so the outcome does not hang on when a signal
    // would arrive.
    volatile std::sig_atomic_t interrupt = SIGINT;
    options.interrupt = &interrupt;
    EXPECT_EQ(Run(), kExitSignalBase + SIGINT);
    EXPECT_EQ(report.error.rfind("interrupted by SIGINT", 0), 0u) << report.error;
    // The manifest may or may not have come in before the flag was seen; anything else recorded
    // must not have succeeded.
    for (const FetchOutcome& fetch : report.fetches) {
        EXPECT_TRUE(fetch.kind == "manifest" || !fetch.ok) << fetch.kind << " " << fetch.url;
    }
}

TEST_F(SessionTest, GivesEachFailureItsOwnExitCode) {
    struct Row {
        const char* what;
        std::string url;
        std::string representation;
        double maxTimeSec;
        int exitCode;
        const char* error;
    };
    // The time limit has to stay the last row, because the checks after the loop read the report
    // it leaves. Its 0.15 s is shorter than the 300 ms of /hi/2 but leaves room for the manifest,
    // the init and /hi/1.
    const Row rows[] = {
        {"not http", "ftp://127.0.0.1/m.mpd", "", 0, kExitUsage, "not an http"},
        {"unknown id", origin.Url("/m.mpd"), "mid", 0, kExitUsage, "'mid'"},
        {"no server", "http://127.0.0.1:1/m.mpd", "", 0, kExitNetwork, "manifest"},
        {"broken XML", origin.Url("/broken.mpd"), "", 0, kExitBadManifest, "malformed"},
        {"time limit", origin.Url("/m.mpd"), "", 0.15, kExitTimeLimit, "time limit"},
    };
    for (const Row& row : rows) {
        // All three options are set for each row, so nothing carries over from the row before.
        options.url = row.url;
        options.representationId = row.representation;
        options.maxTimeSec = row.maxTimeSec;
        EXPECT_EQ(Run(), row.exitCode) << row.what << ": " << report.error;
        EXPECT_NE(report.error.find(row.error), std::string::npos)
            << row.what << ": " << report.error;
    }
    // The segment cut off by the limit is unfinished, not failed.
    ASSERT_EQ(report.sets.size(), 1u);
    // Only /hi/2 is still under way at the limit; /hi/1 has long been answered.
    EXPECT_EQ(report.sets[0].unfinished, 1u);
    EXPECT_EQ(report.sets[0].failed, 0u);
}

// Paced or not, a signal leaves the origin unasked, and what it left is
// counted in segments, as the summary lines count it.
TEST_F(SessionTest, CountsWhatASignalLeftInSegments) {
    // Const, which compiles only because the session takes a pointer it cannot write through: the
    // flag stays set for both runs below.
    const volatile std::sig_atomic_t interrupt = SIGINT;
    options.interrupt = &interrupt;
    for (const bool pace : {false, true}) {
        options.pace = pace;
        EXPECT_EQ(Run(), kExitSignalBase + SIGINT) << "pace " << pace;
        // The count is 2, not 3: the init is left unfetched too but is no segment.
        EXPECT_NE(report.error.find("interrupted by SIGINT (2 segment(s) unfinished)"),
                  std::string::npos)
            << report.error;
    }
    // Checked once after both runs, as the origin's record covers them together. The manifest
    // route does not record, so fetching the manifest does not count here.
    EXPECT_TRUE(origin.Seen().empty()) << origin.Seen().size() << " media requests";
}

// A session cut off early lists what it left in a few lines however long
// the plan, adaptive or not; the error still names the first.
TEST_F(SessionTest, CountsTheUnfinishedPastAHandfulOnOneLine) {
    const volatile std::sig_atomic_t interrupt = SIGINT;
    options.interrupt = &interrupt;
    options.url = origin.Url("/long.mpd");
    // The chosen representation with its init, or the lowest, where --abr
    // starts, whose init was never asked for.
    struct Row {
        bool abr;
        const char* name;
        size_t problems;
    };
    // Without --abr the problem lines are one for the init and one for the segments; with it only
    // the segments' line is there.
    for (const Row& row : {Row{false, "video/hi", 2}, Row{true, "video/lo", 1}}) {
        const std::string name = row.name;
        SCOPED_TRACE(name);
        options.abr = row.abr;
        // The report starts afresh for each row, but the transcript goes on, so its length so far
        // marks where this run's lines begin.
        report = SessionReport();
        const size_t earlier = transcript.Lines().size();
        EXPECT_EQ(Run(), kExitSignalBase + SIGINT);
        std::vector<std::string> problems;
        const std::vector<std::string> lines = transcript.Lines();
        for (size_t i = earlier; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            // Both forms are gathered, the named problems and the "..." line that sums up a
            // remainder, so an extra line of either kind would upset the count.
            if (line.rfind("  unfinished: ", 0) == 0 || line.rfind("  ... ", 0) == 0) {
                problems.push_back(line);
            }
        }
        // Nothing had started: the first segment stands for the whole rest.
        ASSERT_EQ(problems.size(), row.problems);
        // 60 s in 2 s segments is 30: the first one named and 29 more.
        EXPECT_EQ(
            problems.back(),
            "  unfinished: " + name + " #1 at 0.000s (and 29 more, to #30): interrupted by SIGINT");
        // The error and the report must agree with the problem line: 30 segments, with the init
        // left out of the count.
        EXPECT_NE(report.error.find("(30 segment(s) unfinished)"), std::string::npos)
            << report.error;
        EXPECT_EQ(report.sets.at(0).unfinished, 30u);
    }
}

// Failures past the first handful come to one line: /long.mpd's segments
// 10 to 30 have no route on the origin and answer 404.
TEST_F(SessionTest, CountsTheFailedPastAHandfulOnOneLine) {
    options.url = origin.Url("/long.mpd");
    // One transfer at a time keeps the failures in segment order, so that #10 comes first and #20
    // opens the remainder.
    options.parallel = 1;
    EXPECT_EQ(Run(), kExitNetwork);
    std::vector<std::string> problems;
    for (const std::string& line : transcript.Lines()) {
        if (line.rfind("  failed: ", 0) == 0 || line.rfind("  ... ", 0) == 0) {
            problems.push_back(line);
        }
    }
    // Segments 10 to 30 are 21 failures: ten lines of their own for #10 to #19, then one line for
    // the 11 from #20 to #30.
    ASSERT_EQ(problems.size(), 11u);
    // Segment #10 starts after nine segments of 2 s, at 18 s. The text after the colon is the
    // cause, which is left open.
    EXPECT_EQ(problems[0].rfind("  failed: video/hi #10 at 18.000s: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[10], "  ... and 11 more failed (first at #20, last at #30)");
    EXPECT_EQ(report.sets.at(0).failed, 21u);
}

// A live segment's outcome names its period and bandwidth, as on demand.
TEST_F(SessionTest, RecordsALiveSegmentsPeriodAndBandwidth) {
    options.url = origin.Url("/live.mpd");
    // The live manifest has no end, so the session needs a limit of its own; reaching it is a
    // normal end with kExitOk, unlike the time limit tested above.
    options.durationSec = 0.5;
    // Asked for explicitly for the live session; the on-demand tests read report.fetches without
    // it.
    options.recordFetches = true;
    ASSERT_EQ(Run(), kExitOk) << report.error;
    size_t segments = 0;
    for (const FetchOutcome& fetch : report.fetches) {
        if (fetch.kind == "segment") {
            ++segments;
            // 100 is the bandwidth of the only representation in the live manifest, and 0 the
            // index of its only period.
            EXPECT_EQ(fetch.bandwidth, 100u) << fetch.url;
            EXPECT_EQ(fetch.period, 0u) << fetch.url;
        }
    }
    // Without this the test would pass even if no segment had been recorded, as the loop would
    // check nothing.
    EXPECT_GT(segments, 0u);
}

// -q keeps every summary line, the live one too.
TEST_F(SessionTest, QuietKeepsTheWholeSummary) {
    options.url = origin.Url("/live.mpd");
    options.durationSec = 0.5;
    transcript.SetQuiet(true);
    ASSERT_EQ(Run(), kExitOk) << report.error;
    std::vector<std::string> heads;
    for (const std::string& line : transcript.Lines()) {
        // Cutting at the first colon keeps the line's name and drops the figures, which change
        // from run to run.
        heads.push_back(line.substr(0, line.find(':')));
    }
    // The whole transcript is compared, so this shows both that the four summary lines survive and
    // that nothing else is written when quiet.
    EXPECT_EQ(heads, (std::vector<std::string>{"summary live", "summary video/v", "summary",
                                               "summary playback"}));
}

// With transfers interleaved, a request's lines are told apart by their
// label; its first line says what it fetches before any header is sent.
TEST_F(SessionTest, OpensEachRequestWithWhatItFetches) {
    options.parallel = 2;
    ASSERT_EQ(Run(), kExitOk) << report.error;
    std::vector<std::string> firsts;
    for (const std::string& line : transcript.Lines()) {
        // The label runs up to and including the closing bracket and space, so "[1] " cannot be
        // taken for the start of "[10] ". Lines without a leading bracket belong to no request and
        // are passed over.
        const std::string label = line.substr(0, line.find("] ") + 2);
        if (line[0] == '[' && std::none_of(firsts.begin(), firsts.end(), [&](const std::string& f) {
                return f.compare(0, label.size(), label) == 0;
            })) {
            firsts.push_back(line);
        }
    }
    const std::string base = origin.Url("");
    // Numbers are given in the order the requests are opened, the manifest first. With two
    // transfers at once the later lines of #1 and #2 may mix, but their opening lines must still
    // come in this order.
    EXPECT_EQ(firsts, (std::vector<std::string>{"[1] * manifest " + base + "/m.mpd",
                                                "[2] * init video/hi " + base + "/hi/init",
                                                "[3] * segment video/hi #1 " + base + "/hi/1",
                                                "[4] * segment video/hi #2 " + base + "/hi/2"}));
}

TEST_F(SessionTest, ListsEveryRepresentationAndFetchesNoMedia) {
    options.list = true;
    testing::internal::CaptureStdout();
    // The exit code is kept and checked only once the capture has ended; a failure message printed
    // before that would end up in the listing.
    const int code = Run();
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, kExitOk) << report.error;
    // The representations come in manifest order, not by bandwidth, and a missing language is
    // shown as a dash.
    EXPECT_EQ(listing,
              "Period #0 id=p0 start=0.000s duration=4.000s\n"
              "  Set #0:0 video id=0 lang=-\n"
              "    Representation id=lo bandwidth=100 codecs=avc1 resolution=32x18 segments=2 "
              "addressing=\"SegmentTemplate $Number$\" init\n"
              "    Representation id=hi bandwidth=900 codecs=avc1 resolution=64x36 segments=2 "
              "addressing=\"SegmentTemplate $Number$\" init\n");
    EXPECT_TRUE(origin.Seen().empty());  // no media
    // The manifest is the one fetch a listing needs.
    EXPECT_EQ(report.fetches.size(), 1u);
}

// A multivariant playlist names no periods and no duration: the duration
// comes from the media playlist once it is loaded, to play or to list.
TEST_F(SessionTest, GivesAMultivariantPlaylistItsMediaPlaylistsDuration) {
    options.url = origin.Url("/vod.m3u8");
    ASSERT_EQ(Run(), kExitOk) << report.error;
    // 2 + 1.5 s, the sum of the media playlist's EXTINF values.
    EXPECT_DOUBLE_EQ(report.presentation.durationSec, 3.5);
    std::vector<std::string> notes;
    for (const std::string& line : transcript.Lines()) {
        if (line.rfind("* chose ", 0) == 0 || line.rfind("* presentation: ", 0) == 0) {
            notes.push_back(line);
        }
    }
    // The order matters: the first note cannot give a duration yet, a variant is chosen next, and
    // only its playlist brings the 3.5 s.
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "* presentation: HLS multivariant playlist", "* chose video/v.m3u8 (1000 bit/s)",
                  "* presentation: duration 3.500 s, as the media playlist of video/v.m3u8 "
                  "gives it"}));

    // The second run lists instead of playing and has to load the media playlist as well, or the
    // period's duration would be unknown. Only the first line is compared, as that is where the
    // duration stands.
    options.list = true;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(), kExitOk) << report.error;
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "Period #0 id=- start=0.000s duration=3.500s");
}

// What --abr says it adapts among: sets of one rendition each as one
// group, or nothing at all; each said once.
TEST(SessionAbr, SaysWhatItAdaptsAmong) {
    // The expected texts include their final line break, so each has to match to the very end of
    // its line.
    const struct {
        const char* manifest;
        const char* line;
        const char* notChosen;
    } rows[] = {
        {"/sets.mpd",
         "* --abr: video sets 0, 1 in period 0 each hold one representation of one codec family "
         "and none is marked switchable: adapting among them as one group\n",
         "* not chosen: video set 1 in period 0: another video set was chosen (set 0); --abr may "
         "switch into it\n"},
        {"/one.mpd",
         "* --abr: the chosen sets offer one representation each: there is nothing to adapt "
         "among\n",
         ""},
    };
    for (const auto& row : rows) {
        // This test does not use the fixture: each row gets its own origin and session, so the
        // once-only counts cannot pick up lines from the other row.
        TestOrigin origin;
        origin.server.Get(R"(/.*\.mpd)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.path == "/sets.mpd" ? kSetsManifest : kOneManifest,
                            "application/dash+xml");
        });
        origin.server.Get(R"(/(lo|hi)/(init|\d))",
                          [](const httplib::Request& req, httplib::Response& res) {
                              res.set_content(req.path, "video/mp4");
                          });
        origin.Start();
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        {
            // The block ends the transcript's life before the file is rewound, read and closed, so
            // nothing can write to it from then on.
            SessionOptions options;
            options.url = origin.Url(row.manifest);
            options.progress = false;
            options.abr = true;
            // Ahead of cookies for the same reason as in the fixture: cookies holds its address
            // and must go first.
            StreamSourceUTCClock clock;
            HTTPCookieMgr cookies;
            cookies.SetTimeSource(&clock);
            BrantelProtocolHeaders headers;
            Transcript transcript{out};
            SessionReport report;
            EXPECT_EQ(RunSession(options, cookies, headers, transcript, report), kExitOk)
                << report.error;
        }
        std::string text;
        rewind(out);
        // c is an int so that EOF stays distinct from every byte value; the cast back to char
        // comes only after the test.
        for (int c = fgetc(out); c != EOF; c = fgetc(out)) {
            text += static_cast<char>(c);
        }
        fclose(out);
        const auto count = [&text](const std::string& line) {
            size_t n = 0;
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(count(row.line), 1u) << row.manifest << "\n" << text;
        // A row with no second line to look for must skip this: find() matches an empty text at
        // each position, so the count would not be 1.
        if (*row.notChosen != '\0') {
            EXPECT_EQ(count(row.notChosen), 1u) << row.manifest;
        }
    }
}

// The listing of a live playlist's keys says what each comes to once the
// start is known: the one that opens only segments before it is not
// fetched, and it is not first announced as fetched. Three target
// durations from the end of #0 to #4 is #2.
TEST_F(SessionTest, SaysALiveKeyBeforeTheStartIsNotFetched) {
    // The fixture's server is already running, but nothing is asked of it until Run(), so routes
    // added here are in place in time.
    origin.server.Get("/keys.m3u8", [](const httplib::Request&, httplib::Response& res) {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
        for (int n = 0; n < 5; ++n) {
            // A key on every other segment: k/0 opens #0 and #1, k/1 opens #2 and #3, k/2 opens
            // #4. With no EXT-X-ENDLIST the playlist is live, and with no media sequence its
            // numbers start at 0.
            if (n % 2 == 0) {
                text += "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k/" + std::to_string(n / 2) +
                        "?token=s3cret\"\n";
            }
            text += "#EXTINF:2,\nv/" + std::to_string(n) + ".ts\n";
        }
        res.set_content(text, "application/vnd.apple.mpegurl");
    });
    origin.server.Get(R"(/k/\d)", [](const httplib::Request&, httplib::Response& res) {
        // 16 bytes is the length of an AES-128 key.
        res.set_content(std::string(16, 'k'), "application/octet-stream");
    });
    options.url = origin.Url("/keys.m3u8");
    options.durationSec = 0.5;
    // The exit code is left unchecked; this test is about what the transcript says.
    Run();
    std::vector<std::string> keys;
    for (const std::string& line : transcript.Lines()) {
        if (line.find("EXT-X-KEY") != std::string::npos) {
            keys.push_back(line.substr(line.find("URI=")));
        }
        // Checked on every line, not just the key lines: the token's value must be masked wherever
        // a URL is written.
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    const std::string uri = "URI=" + origin.Url("/k/");
    // "from segment" counts places in the playlist from 1, while "#" is the segment's own number
    // from 0, so the key before #2 reads as from segment 3. With the start at #2, k/0 is no longer
    // needed.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        uri + "0?token=*** from segment 1: not fetched: it opens only segments "
                              "before the live start",
                        uri + "1?token=*** from segment 3: fetched when #2, the first segment it "
                              "opens, is due; segments not decrypted (their samples are "
                              "encrypted within)",
                        uri + "2?token=*** from segment 5: fetched when #4, the first segment it "
                              "opens, is due; segments not decrypted (their samples are "
                              "encrypted within)"}));
}

// A multivariant playlist does not say it is live; its media playlist
// does, and the report says so too, with no word of on demand before.
TEST_F(SessionTest, ReportsALiveMultivariantPlaylistAsLive) {
    origin.server.Get("/live.m3u8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlv.m3u8\n",
                        "application/vnd.apple.mpegurl");
    });
    origin.server.Get("/lv.m3u8", [](const httplib::Request&, httplib::Response& res) {
        // No EXT-X-ENDLIST, which is what makes this playlist live. Its one segment is served by
        // the fixture's /v/ route.
        res.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nv/1.ts\n",
                        "application/vnd.apple.mpegurl");
    });
    options.url = origin.Url("/live.m3u8");
    options.durationSec = 0.3;
    ASSERT_EQ(Run(), kExitOk) << report.error;
    EXPECT_TRUE(report.presentation.live);
    // Looking at the whole transcript also catches an early line written before the media playlist
    // was loaded, when the session cannot know yet.
    for (const std::string& line : transcript.Lines()) {
        EXPECT_EQ(line.find("on demand"), std::string::npos) << line;
    }
}

}  // namespace
