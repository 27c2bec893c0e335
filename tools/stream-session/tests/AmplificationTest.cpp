// Documents whose numbers, not their text, would multiply the readers'
// work: each is built here and read under an allocation meter, and must
// cost memory in proportion to its text (or be refused with its reason).
// Time follows from that: a reader that allocates in proportion to the text
// and indexes segments instead of listing them does work in proportion too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "Presentation.h"

namespace {

// Small documents that claim huge counts, and large ones that repeat short elements, are parsed
// here while the allocation meter runs. Mpd, Rep and Repeat put the text together, Rows pairs each
// document with the outcome and memory budget it must meet, and the first test runs every row. The
// second test walks one parsed index and budgets only the walk. Both set g_peak to the current
// g_live just before the measured work and subtract that start afterwards, so nothing unrelated
// may allocate between the two reads.
constexpr char kMpdUrl[] = "http://origin.test/a/manifest.mpd";
constexpr char kM3u8Url[] = "http://origin.test/a/playlist.m3u8";
// Allowed peak: this many bytes per byte of text (the XML tree and the
// index entries), plus a fixed part.
constexpr size_t kBytesPerTextByte = 40;
// The fixed part, 1,048,576 bytes, dominates for short documents: a text of 1,000 bytes may cost
// 40,000 bytes in proportion and still has this megabyte to spend.
constexpr size_t kFixedBytes = 1 << 20;
constexpr size_t kPlaylistBytesPerTextByte = 4;  // a media playlist: text, entries and all

// The default of 99,999 s matches the one-second segments of kNumber and kTimeline, which is where
// the 99,999 in the rows comes from.
std::string Mpd(const std::string& periods, const std::string& duration = "PT99999S") {
    return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" mediaPresentationDuration=\"" + duration +
           "\">" + periods + "</MPD>";
}

// Both the id and the bandwidth follow `i`, so repeated Representations stay distinct: Rep(0, ...)
// is "r0" at 1000, Rep(7, ...) is "r7" at 1007.
std::string Rep(int i, const std::string& segments) {
    return "<Representation id=\"r" + std::to_string(i) + "\" bandwidth=\"" +
           std::to_string(1000 + i) + "\">" + segments + "</Representation>";
}

// `part` gets the running number from 0 to n - 1, so that each copy can carry its own id; the text
// grows with n while the numbers inside it do not.
std::string Repeat(int n, const std::function<std::string(int)>& part) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += part(i);
    }
    return out;
}

// With no timescale given the unit is one second, so the segment count equals the Period's length
// in seconds.
const std::string kNumber =
    "<SegmentTemplate media=\"$RepresentationID$/$Number$.m4s\" duration=\"1\"/>";
// @r counts the repeats after the first segment, so 99998 stands for 99,999 segments.
const std::string kTimeline =
    "<SegmentTemplate media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"1\" r=\"99998\"/>"
    "</SegmentTimeline></SegmentTemplate>";

struct Row {
    const char* name;
    std::string text;
    const char* url;
    uint64_t segments;  // of every representation, when it is read
    ManifestStatus status;
    const char* mentions;  // in the refusal
    size_t bytesPerTextByte;
};

std::vector<Row> Rows() {
    // The message expected of this row counts the whole attribute: 1,048,576 letters and the 8 of
    // "$Number$" make 1048584. The BaseURL row adds up the same way: 16 bytes before the letters
    // and one slash after them make 1048593.
    const std::string hugeTemplate =
        "<SegmentTemplate media=\"" + std::string(1 << 20, 'm') + "$Number$\" duration=\"1\"/>";
    std::string playlist = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    // Each entry is 16 bytes of text, so the budget of 4 bytes per text byte leaves 64 bytes for a
    // segment, its text included.
    playlist += Repeat(300000, [](int) { return std::string("#EXTINF:1,\ns.ts\n"); });
    std::string groups = "#EXTM3U\n";
    groups += Repeat(100000, [](int i) {
        return "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g" + std::to_string(i) +
               "\",NAME=\"a\",URI=\"a" + std::to_string(i) + ".m3u8\"\n";
    });
    // The single variant names g99999, the last id the loop makes, so its group is found only if
    // all 100,000 were kept.
    groups += "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"g99999\"\nv.m3u8\n";
    // One past the limit of short elements: each would be held at a kilobyte.
    const int pastLimit = static_cast<int>(kMaxRepresentations) + 1;
    // At 24 bytes an element the budget is 960 bytes each, so holding every one at a kilobyte
    // would go over it.
    const std::string shortReps =
        Mpd("<Period><AdaptationSet>" + kNumber +
            Repeat(pastLimit, [](int) { return std::string("<Representation id=\"r\"/>"); }) +
            "</AdaptationSet></Period>");
    const std::string variants = "#EXTM3U\n" + Repeat(pastLimit, [](int) {
                                     return std::string("#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n");
                                 });
    // Were the 10,000 URLs of the 20 KB BaseURL row listed, they would take some 200 MB against a
    // budget under 2 MB.
    return {
        {"200 sets of 99,999 segments",
         Mpd("<Period>" +
             Repeat(
                 200,
                 [](int i) { return "<AdaptationSet>" + Rep(i, kNumber) + "</AdaptationSet>"; }) +
             "</Period>"),
         kMpdUrl, 99999, ManifestStatus::Ok, "", kBytesPerTextByte},
        {"1,000 representations of 99,999 segments",
         Mpd("<Period><AdaptationSet>" + Repeat(1000, [](int i) { return Rep(i, kTimeline); }) +
             "</AdaptationSet></Period>"),
         kMpdUrl, 99999, ManifestStatus::Ok, "", kBytesPerTextByte},
        {"300 Periods of 99,999 segments",
         Mpd(Repeat(300,
                    [](int i) {
                        // Every Period states its own duration, because the MPD's total of 99,999
                        // s would cover only one of the 300.
                        return "<Period id=\"" + std::to_string(i) +
                               "\" duration=\"PT99999S\"><AdaptationSet>" + Rep(i, kNumber) +
                               "</AdaptationSet></Period>";
                    })),
         kMpdUrl, 99999, ManifestStatus::Ok, "", kBytesPerTextByte},
        {"a 20 KB BaseURL and 10,000 segments",
         Mpd("<BaseURL>http://cdn.test/" + std::string(20000, 'b') +
                 "/</BaseURL><Period><AdaptationSet>" + Rep(0, kNumber) +
                 "</AdaptationSet></Period>",
             "PT10000S"),
         kMpdUrl, 10000, ManifestStatus::Ok, "", kBytesPerTextByte},
        {"a 1 MB media template",
         Mpd("<Period><AdaptationSet>" + Rep(0, hugeTemplate) + "</AdaptationSet></Period>"),
         kMpdUrl, 0, ManifestStatus::Unsupported, "SegmentTemplate@media of 1048584 bytes",
         kBytesPerTextByte},
        {"a 1 MB BaseURL",
         Mpd("<BaseURL>http://cdn.test/" + std::string(1 << 20, 'b') + "/</BaseURL><Period/>"),
         kMpdUrl, 0, ManifestStatus::Unsupported, "BaseURL of 1048593 bytes", kBytesPerTextByte},
        {"a 4.5 MB media playlist", playlist, kM3u8Url, 300000, ManifestStatus::Ok, "",
         kPlaylistBytesPerTextByte},
        {"100,000 EXT-X-MEDIA groups", groups, kM3u8Url, 0, ManifestStatus::Ok, "",
         kBytesPerTextByte},
        {"Representations past the limit", shortReps, kMpdUrl, 0, ManifestStatus::Unsupported,
         "more than the 200000 Representations", kBytesPerTextByte},
        {"variants past the limit", variants, kM3u8Url, 0, ManifestStatus::Unsupported,
         "more than the 200000 variants and renditions", kBytesPerTextByte},
    };
}

TEST(Amplification, CostFollowsTheTextOrIsRefused) {
    // Taken by non-const reference because the text is moved into the parser below.
    for (Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Read before the move, after which the row's string no longer tells its size.
        const size_t textBytes = row.text.size();
        Presentation p;
        const size_t before = g_live.load();
        // Forgets the peak left by building the rows. The text itself is already part of `before`,
        // so only what the reader adds is charged to it.
        g_peak = before;
        ManifestResult r = ParseManifest(std::move(row.text), row.url, 0, p);
        r = r.ok() ? FirstUnreadable(p) : r;  // a Representation refused alone
        const size_t peak = g_peak.load() - before;
        EXPECT_EQ(r.status, row.status) << r.message;
        EXPECT_NE(r.message.find(row.mentions), std::string::npos) << r.message;
        EXPECT_LE(peak, row.bytesPerTextByte * textBytes + kFixedBytes) << textBytes;
        if (!r.ok()) {
            continue;
        }
        uint64_t walked = 0;
        for (const Period& period : p.periods) {
            for (const AdaptationSet& set : period.sets) {
                for (const Representation& rep : set.representations) {
                    // A playlist that a master playlist merely names has no segments until it is
                    // fetched, so an empty one is passed over.
                    if (rep.addressing != Addressing::HlsMediaPlaylist || !rep.segments.empty()) {
                        EXPECT_EQ(rep.segments.size(), row.segments) << rep.id;
                        EXPECT_FALSE(rep.segments.back().media.url.empty());
                        ++walked;
                    }
                }
            }
        }
        // Guards against a loop that checked nothing: a row that expects segments must have walked
        // at least one Representation, while a row with 0 gets its 1 from the comparison.
        EXPECT_GT(walked + (row.segments == 0), 0u);
    }
}

// Every URL of a long index is made on its own: walking them all keeps
// memory at one URL, whatever the count.
TEST(Amplification, WalkingAnIndexHoldsOneUrlAtATime) {
    Presentation p;
    ASSERT_TRUE(ParseManifest(Mpd("<BaseURL>http://cdn.test/" + std::string(20000, 'b') +
                                      "/</BaseURL><Period><AdaptationSet>" + Rep(0, kNumber) +
                                      "</AdaptationSet></Period>",
                                  "PT10000S"),
                              kMpdUrl, 0, p)
                    .ok());
    const SegmentIndex& index = p.periods[0].sets[0].representations[0].segments;
    // Taken after parsing, so the document and its index are not charged to the walk.
    const size_t before = g_live.load();
    g_peak = before;
    size_t bytes = 0;
    for (uint64_t i = 0; i < index.size(); ++i) {
        bytes += index[i].media.url.size();
    }
    // Shows that full URLs were made, each longer than its 20,000-byte base.
    EXPECT_GT(bytes, 10000u * 20000u);
    // The longest URL is 20,029 bytes, so this leaves room for about four of them at once, as when
    // a string is joined and copied.
    EXPECT_LE(g_peak.load() - before, 4u * 20100u);
}

}  // namespace
