/*
 * Checks the progress display in two halves: the text made from plain numbers, and the numbers
 * gathered from a session's exchanges. The text tests fill a ProgressFigures by hand and compare
 * strings, so they need neither clock nor transfers. The others feed hand-built exchanges to a
 * ProgressLine through its observer calls, then read back its figures or the transcript's lines.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

namespace {

struct TextRow {
    const char* what;
    ProgressFigures figures;
    const char* expected;
};

// A negative total, speed or buffer means unknown. The rows below expect an unknown total as "?"
// unless the stream is live, and leave out an unknown speed or buffer altogether.
ProgressFigures Figures(double media, double total, bool live, double rate, double speed,
                        double buffer) {
    ProgressFigures figures;
    figures.mediaSec = media;
    figures.totalSec = total;
    figures.live = live;
    figures.rateBps = rate;
    figures.speed = speed;
    figures.bufferSec = buffer;
    return figures;
}

}  // namespace

// The ETA is the media still to come divided by the speed: (60 - 12) / 4 = 12 s gives 0:12, and
// (7800 - 600) / 1 = 7200 s gives 2:00:00. With a speed of zero or below there is nothing to
// divide by, so a dash stands in.
TEST(ProgressLineTest, TextFromItsFigures) {
    const TextRow rows[] = {
        {"on demand, total known", Figures(12, 60, false, 2.34e6, 4, 8.25),
         "media 12.0 s of 60.0 s, 2.34 Mbit/s, 4.00× real time, buffer 8.2 s, ETA 0:12"},
        {"paced at real time, long", Figures(600, 7800, false, 700e3, 1, 30),
         "media 600.0 s of 7800.0 s, 700 kbit/s, 1.00× real time, buffer 30.0 s, ETA 2:00:00"},
        {"live: no total, no ETA, no model", Figures(8, -1, true, 512e3, 1.02, -1),
         "media 8.0 s of live, 512 kbit/s, 1.02× real time"},
        {"before the first segment", Figures(0, 60, false, 0, -1, 0),
         "media 0.0 s of 60.0 s, 0.00 kbit/s, buffer 0.0 s, ETA -"},
        {"nothing fetched in measurable time: ETA unknown", Figures(0, 60, false, 0, 0, 0),
         "media 0.0 s of 60.0 s, 0.00 kbit/s, 0.00× real time, buffer 0.0 s, ETA -"},
        {"length unknown", Figures(4, -1, false, 3.5e9, 15.5, 4),
         "media 4.0 s of ?, 3.50 Gbit/s, 15.5× real time, buffer 4.0 s, ETA -"},
        {"all in", Figures(60, 60, false, 1e6, 2, 30),
         "media 60.0 s of 60.0 s, 1.00 Mbit/s, 2.00× real time, buffer 30.0 s, ETA 0:00"},
    };
    for (const TextRow& row : rows) {
        EXPECT_EQ(ProgressText(row.figures), row.expected) << row.what;
    }
}

TEST(ProgressLineTest, EtaRoundsAndStaysBounded) {
    const struct {
        double seconds;
        const char* expected;
    } rows[] = {
        {0, "0:00"},       {0.4, "0:00"}, {59.6, "1:00"},       {3599.4, "59:59"},
        {3600, "1:00:00"}, {-5, "0:00"},  {1e300, "168:00:00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EtaText(row.seconds), row.expected) << row.seconds;
    }
}

namespace {

Exchange Fetched(size_t period, const char* set, double durationSec, bool ok = true) {
    Exchange exchange;
    exchange.outcome.kind = "segment";
    exchange.outcome.period = period;
    exchange.outcome.setId = set;
    exchange.outcome.durationSec = durationSec;
    exchange.outcome.ok = ok;
    return exchange;
}

}  // namespace

// Media counts what could play: in each period the set with least, the
// periods added up; a failed segment and an init segment count nothing.
// The buffer and the length come from the player it follows.
TEST(ProgressLineTest, FiguresFromSegmentsAndThePlayer) {
    Transcript transcript(nullptr, true);
    const auto origin = ProgressLine::Clock::now();
    ProgressLine line(transcript, origin);
    // Both lanes run from 0 to 8 s, which gives the total of 8 below. No media arrives at this
    // player, so its buffer stays at 0.
    Playback player({{0, 8}, {0, 8}}, {"video", "audio"}, 0, origin, transcript);
    EXPECT_LT(line.Figures().speed, 0);  // before the first segment
    line.Follow(&player, false);
    line.OnStart(Fetched(0, "v", 4));
    for (const Exchange& exchange :
         {Fetched(0, "v", 4), Fetched(0, "v", 2), Fetched(0, "a", 5), Fetched(1, "v", 2),
          Fetched(1, "a", 3), Fetched(1, "a", 9, false)}) {
        line.OnFinished(exchange);
    }
    Exchange init = Fetched(1, "v", 0);
    init.outcome.kind = "init";
    line.OnFinished(init);
    ProgressFigures figures = line.Figures();
    // Period 0 has 4 + 2 = 6 s of video and 5 s of audio, so 5 counts; period 1 has 2 s of video
    // and 3 s of audio, so 2 counts.
    EXPECT_DOUBLE_EQ(figures.mediaSec, 5 + 2);
    EXPECT_FALSE(figures.live);
    EXPECT_DOUBLE_EQ(figures.totalSec, 8);
    EXPECT_DOUBLE_EQ(figures.bufferSec, 0);
    // Without a player there is no source for length or buffer, so both must turn negative instead
    // of keeping their last values.
    line.Follow(nullptr, true);
    figures = line.Figures();
    EXPECT_TRUE(figures.live);
    EXPECT_LT(figures.totalSec, 0);
    EXPECT_LT(figures.bufferSec, 0);
}

// Off a terminal the line observes without drawing, and so never writes.
TEST(ProgressLineTest, DrawsNothingOffATerminal) {
    Transcript transcript(nullptr, true);
    ProgressLine line(transcript, ProgressLine::Clock::now());
    Exchange exchange;
    exchange.outcome.kind = "segment";
    exchange.outcome.ok = true;
    exchange.outcome.durationSec = 2;
    line.OnStart(exchange);
    line.OnBody(exchange, 1000);
    line.OnFinished(exchange);
    line.OnIdle();
    line.End();
    // Shows that the transcript does record lines, so the single entry proves the calls above
    // added none.
    transcript.Line("after");
    EXPECT_EQ(transcript.Lines(), std::vector<std::string>{"after"});
}
