// The summary's times and throughputs, at the edges of their units.

#include <gtest/gtest.h>

#include <cstdio>

#include "Figures.h"

namespace {

TEST(Figures, ElapsedKeepsItsDigitsInEveryUnit) {
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        {2.3456, "2.346 s"},
        {1.0, "1.000 s"},
        {0.9994, "999.4 ms"},
        {0.0213, "21.3 ms"},
        {0.01, "10.0 ms"},
        {0.00456, "4.56 ms"},
        {0.001, "1.00 ms"},
        {0.000870, "870 µs"},
        {0.0000004, "0 µs"},
        {0, "0 µs"},
        {-0.5, "0 µs"},
        // Rounding up into the next unit prints that unit.
        {0.99996, "1.000 s"},
        {0.009996, "10.0 ms"},
        {0.0009996, "1.00 ms"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ElapsedText(row.seconds), row.text) << row.seconds;
    }
}

TEST(Figures, ThroughputOnlyForAMeasurableTime) {
    EXPECT_EQ(ThroughputText(125000, 1.0), "1.00 Mbit/s");
    EXPECT_EQ(ThroughputText(95729, 0.021), "36.5 Mbit/s");
    EXPECT_EQ(ThroughputText(0, 0.5), "0.00 kbit/s");
    EXPECT_EQ(ThroughputText(95729, kMinMeasurableSec), "766 Mbit/s");
    EXPECT_EQ(ThroughputText(95729, 0.000405), "-");
    EXPECT_EQ(ThroughputText(95729, 0), "-");
}

TEST(Figures, RatesTakeTheUnitThatKeepsThemShort) {
    const struct {
        double bitsPerSec;
        const char* text;
    } rows[] = {
        {0, "0.00 kbit/s"},          {-5, "0.00 kbit/s"},      {640000, "640 kbit/s"},
        {64000, "64.0 kbit/s"},      {819200, "819 kbit/s"},   {999400, "999 kbit/s"},
        {999600, "1.00 Mbit/s"},     {2400000, "2.40 Mbit/s"}, {36468200, "36.5 Mbit/s"},
        {3539572100, "3.54 Gbit/s"}, {3.5e12, "3500 Gbit/s"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RateText(row.bitsPerSec), row.text) << row.bitsPerSec;
    }
}

// The figures are printed without printf, and must read as printf has
// them: exact ties round to even, and neither sign nor size is lost.
TEST(Figures, FixedDigitsAreThoseOfPrintf) {
    const double values[] = {0,
                             -0.0,
                             0.125,
                             0.375,
                             2.5,
                             0.0005,
                             0.0015,
                             1.0005,
                             599.95,
                             1e-7,
                             -3.14159,
                             1e300,
                             123456789.987654321,
                             0.9995,
                             9.995,
                             99.995,
                             583.96249,
                             1.0 / 3};
    for (const double value : values) {
        for (int decimals = 0; decimals <= 3; ++decimals) {
            char expected[400];
            snprintf(expected, sizeof expected, "%.*f", decimals, value);
            EXPECT_EQ(FixedText(value, decimals), expected) << value << " " << decimals;
        }
    }
}

}  // namespace
