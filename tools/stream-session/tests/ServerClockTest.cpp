/*
 * Checks how a server's time is read and turned into an offset from the device clock, using fixed
 * texts and canned fetch results in place of a network. The device clock stands still, so the
 * expected offsets are plain arithmetic on kDeviceMs. Sync() takes the first reading and settles
 * the offset, its source and its spread; Resync() then weighs a later reading against that
 * source's resolution, so it is called after Sync(). Offsets are server minus device: a negative
 * one means the server is behind.
 */
#include "ServerClock.h"

#include <gtest/gtest.h>

namespace {

// A device clock that stands still at a known instant.
class FixedClock : public StreamSourceUTCClock {
  public:
    explicit FixedClock(double ms) : m_ms(ms) {}
    double GetUTCTimeInMsec() override { return m_ms; }

  private:
    double m_ms;
};

constexpr double kDeviceMs = 1709634030500.0;  // 2024-03-05T10:20:30.5Z

TEST(ServerClockTest, ReadsTheTimeTextsOfTheClockSources) {
    // The row with a zone shows the sign: 10:20:30+01:00 is 09:20:30Z, 3,600,000 ms before
    // 1709634030000. White space around the text is accepted, a date without a time is not, and an
    // HTTP date ending in UTC instead of GMT is refused.
    struct Row {
        const char* text;
        bool xs;  // xs:dateTime, else an HTTP date
        bool ok;
        double ms;
    } rows[] = {
        {"2024-03-05T10:20:30.5Z", true, true, 1709634030500.0},
        {" 2024-03-05T10:20:30.5Z\n", true, true, 1709634030500.0},
        {"2024-03-05T10:20:30+01:00", true, true, 1709630430000.0},
        {"2024-03-05", true, false, 0},
        {"<html>", true, false, 0},
        {"", true, false, 0},
        {"Tue, 05 Mar 2024 10:20:30 GMT", false, true, 1709634030000.0},
        {"Tue, 05 Mar 2024 10:20:30 UTC", false, false, 0},
        {"yesterday", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double ms = 0;
        EXPECT_EQ(row.xs ? ReadXsDateTime(row.text, ms) : ReadHttpDate(row.text, ms), row.ok);
        // On a refusal only the return value counts; what ms holds then is left open.
        if (row.ok) {
            EXPECT_DOUBLE_EQ(ms, row.ms);
        }
    }
}

TEST(ServerClockTest, TakesTheFirstSourceThatAnswersInDocumentOrder) {
    FixedClock device(kDeviceMs);
    ServerClock clock(device);
    std::vector<std::string> asked;
    const ClockFetcher fetch = [&asked](const std::string& url, bool head) {
        // The suffix makes a HEAD visible, so the list compared below also proves that http-xsdate
        // is asked with head false.
        asked.push_back(url + (head ? " HEAD" : ""));
        ClockFetch got;
        // The two stamps lie 100 ms either side of the device time, so the middle of the trip is
        // kDeviceMs itself and the offset is 10.487 - 30.5 = -20.013 s.
        got.sentMs = kDeviceMs - 100;
        got.receivedMs = kDeviceMs + 100;
        got.ok = url.find("broken") == std::string::npos;
        got.error = "HTTP 500";
        got.body = "2024-03-05T10:20:10.487Z";  // 20.013 s behind
        return got;
    };
    std::vector<std::string> notes;
    // The ntp source is not fetched, /broken is asked and fails, and /time answers, so the direct
    // value is not used; its year 2030 would show up as a huge offset. The two notes fit the two
    // sources passed over.
    ASSERT_TRUE(clock.Sync({MakeUtcTiming("urn:mpeg:dash:utc:ntp:2014", "pool"),
                            MakeUtcTiming("urn:mpeg:dash:utc:http-xsdate:2014", "/broken"),
                            MakeUtcTiming("urn:mpeg:dash:utc:http-xsdate:2014", "/time"),
                            MakeUtcTiming("urn:mpeg:dash:utc:direct:2014", "2030-01-01T00:00:00Z")},
                           "http://origin/live/manifest.mpd", "", 0, fetch, notes));
    EXPECT_EQ(asked, (std::vector<std::string>{"http://origin/broken", "http://origin/time"}));
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_NEAR(clock.OffsetMs(), -20013.0, 1e-6);
    EXPECT_EQ(clock.Line(),
              "* clock: server is 20.013 s behind this device (UTCTiming http-xsdate)");
}

TEST(ServerClockTest, FallsBackToTheManifestDateHeader) {
    FixedClock device(kDeviceMs);
    ServerClock clock(device);
    std::vector<std::string> notes;
    const ClockFetcher none = [](const std::string&, bool) { return ClockFetch(); };
    // The direct text is no date, so the Date header decides: 10:20:50 against the device's
    // 10:20:30.5 is 19.5 s ahead.
    ASSERT_TRUE(clock.Sync({MakeUtcTiming("urn:mpeg:dash:utc:direct:2014", "soon")}, "http://o/",
                           "Tue, 05 Mar 2024 10:20:50 GMT", kDeviceMs, none, notes));
    EXPECT_NEAR(clock.OffsetMs(), 19500.0, 1e-6);
    EXPECT_EQ(clock.Line(),
              "* clock: server is 19.500 s ahead of this device (the manifest's Date header)");
    // A fresh clock is needed, since the one above already holds an offset. With neither a source
    // nor a header, Sync() returns false and the offset stays 0.
    ServerClock unknown(device);
    EXPECT_FALSE(unknown.Sync({}, "http://o/", "", kDeviceMs, none, notes));
    EXPECT_EQ(unknown.OffsetMs(), 0.0);
}

// A re-reading moves the offset only past the source's resolution: whole
// seconds for a Date header (or a HEAD), half a second for the others.
TEST(ServerClockTest, AReReadingMovesTheOffsetOnlyPastItsSourcesResolution) {
    FixedClock device(kDeviceMs);
    const ClockFetcher answer = [](const std::string&, bool) {
        ClockFetch got;
        got.ok = true;
        got.sentMs = got.receivedMs = kDeviceMs;
        got.body = "2024-03-05T10:20:30.5Z";  // in step
        return got;
    };
    // Landing exactly on the limit does not move the offset: with a Date header -1000 is passed
    // over and 1001 is taken.
    const struct {
        bool dateHeader;
        double newOffsetMs;
        bool moved;
    } rows[] = {
        {false, 400, false}, {false, -499, false}, {false, 501, true}, {false, -20000, true},
        {true, 999, false},  {true, -1000, false}, {true, 1001, true}, {true, 30000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.newOffsetMs) + (row.dateHeader ? " Date" : " xsdate"));
        ServerClock clock(device);
        std::vector<std::string> notes;
        // A Date header has whole seconds only, so its receipt is put at kDeviceMs - 500, which is
        // exactly 10:20:30. Both kinds of row then start from offset 0, and newOffsetMs is the
        // full size of the step.
        ASSERT_TRUE(row.dateHeader
                        ? clock.Sync({}, "http://o/", "Tue, 05 Mar 2024 10:20:30 GMT",
                                     kDeviceMs - 500, answer, notes)
                        : clock.Sync({MakeUtcTiming("urn:mpeg:dash:utc:http-xsdate:2014", "/t")},
                                     "http://o/", "", 0, answer, notes));
        EXPECT_EQ(clock.Measured(),
                  row.dateHeader ? ServerClock::From::DateHeader : ServerClock::From::HttpBody);
        ASSERT_EQ(clock.OffsetMs(), 0.0);
        EXPECT_EQ(clock.Resync(kDeviceMs + row.newOffsetMs, kDeviceMs), row.moved);
        EXPECT_EQ(clock.OffsetMs(), row.moved ? row.newOffsetMs : 0.0);
    }
}

// The spread goes with the reading the offset came from: half its round
// trip, kept while later readings within the noise are passed over.
TEST(ServerClockTest, TheSpreadIsHalfTheRoundTripOfTheReadingInEffect) {
    FixedClock device(kDeviceMs);
    ServerClock clock(device);
    const ClockFetcher answer = [](const std::string&, bool) {
        ClockFetch got;
        got.ok = true;
        // The round trip is 400 ms, hence a spread of 200. Against the middle of the trip,
        // kDeviceMs - 100, the body's kDeviceMs - 200 is 100 ms behind.
        got.sentMs = kDeviceMs - 300;
        got.receivedMs = kDeviceMs + 100;
        got.body = "2024-03-05T10:20:30.3Z";
        return got;
    };
    std::vector<std::string> notes;
    ASSERT_TRUE(clock.Sync({MakeUtcTiming("urn:mpeg:dash:utc:http-xsdate:2014", "/t")}, "http://o/",
                           "", 0, answer, notes));
    EXPECT_DOUBLE_EQ(clock.SpreadMs(), 200);
    // An offset of +400 is 500 ms away from -100, which is not past the half second, so the first
    // reading and its spread stay in effect.
    EXPECT_FALSE(clock.Resync(kDeviceMs + 400, kDeviceMs, 50));
    EXPECT_DOUBLE_EQ(clock.SpreadMs(), 200);
    // This step is well past the limit, so the reading takes over and its own spread, the third
    // argument, replaces the 200.
    EXPECT_TRUE(clock.Resync(kDeviceMs + 3000, kDeviceMs, 50));
    EXPECT_DOUBLE_EQ(clock.SpreadMs(), 50);
}

}  // namespace
