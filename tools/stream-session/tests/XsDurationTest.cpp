// Durations as MPD writers spell them, and the near misses that must fail.

#include <gtest/gtest.h>

#include "XsDuration.h"

namespace {

// Checks that ParseXsDuration adds up the parts in seconds, with a year of 365 days and a month of
// 30: P1DT2H is 86400 + 7200 = 93600.
TEST(XsDuration, ReadsTheShapesMpdsWrite) {
    const struct {
        const char* text;
        double seconds;
    } rows[] = {
        {"PT1M2.5S", 62.5},      {"P1DT2H", 93600},      {"PT0S", 0},
        {"PT10S", 10},           {"PT0.040S", 0.04},     {"P0Y0M0DT0H3M30.000S", 210},
        {"PT1H", 3600},          {"P1Y", 365 * 86400.0}, {"P2M", 60 * 86400.0},
        {"PT634.566S", 634.566},
    };
    for (const auto& row : rows) {
        double seconds = -1;
        ASSERT_TRUE(ParseXsDuration(row.text, seconds)) << row.text;
        EXPECT_DOUBLE_EQ(seconds, row.seconds) << row.text;
    }
}

// Units must come in order and once each, with a fraction on seconds alone. A refusal leaves the
// output at its earlier -1.
TEST(XsDuration, RefusesWhatIsNoDuration) {
    for (const char* text : {"", "P", "PT", "P1DT", "T1S", "-PT1S", "PT1.5M", "PT1S2M", "PT1H1H",
                             "P1S", "PT1", "PT S", "1S", "PT1SX", "PTT1S", "PT1e3S"}) {
        double seconds = -1;
        EXPECT_FALSE(ParseXsDuration(text, seconds)) << text;
        EXPECT_EQ(seconds, -1) << text;
    }
}

}  // namespace
