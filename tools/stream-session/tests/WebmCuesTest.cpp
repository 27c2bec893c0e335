// WebM files made by the origin's own writer, in the shapes muxers leave
// them, and cut or bent copies of their Cues.

#include <gtest/gtest.h>

#include <string>

#include "Presentation.h"
#include "WebmCues.h"
#include "WebmFile.h"

namespace {

// Checks that ReadWebmCues turns the Cues of a WebM file into one segment per Cluster, with byte
// range, time and number, and that it names the cause when it cannot. MakeWebm supplies both the
// bytes and the true offsets of Clusters and Cues, so results are compared with the file itself.
// CuesRep points a representation at those parts, and Read cuts out the header and Cues and passes
// them on; the representation is changed in place.
constexpr char kFile[] = "http://origin.test/vod/file.webm";

Representation CuesRep(const WebmFile& file) {
    Representation rep;
    rep.addressing = Addressing::SegmentBase;
    rep.timescale = 1000;
    rep.init = MediaRef{kFile, ByteRange{0, file.init.Last()}};
    rep.index = MediaRef{kFile, ByteRange{file.index.offset, file.index.Last()}};
    return rep;
}

ManifestResult Read(const WebmFile& file, Representation& rep, std::string cues = "") {
    // Without Cues of the caller's own, the file's are used, so an empty index cannot be tried
    // through this helper.
    if (cues.empty()) {
        cues = file.bytes.substr(file.index.offset, file.index.size);
    }
    return ReadWebmCues(file.bytes.substr(0, file.init.size), 0, cues, *rep.index->range, rep);
}

TEST(WebmCues, GivesOneRangePerClusterWhereverTheCuesLie) {
    struct Row {
        const char* name;
        WebmShape shape;
        uint64_t timescale;
        uint64_t secondTime;  // in that timescale
    };
    WebmShape after;
    WebmShape first;
    first.cuesFirst = true;
    WebmShape fine = after;
    fine.timecodeScale = 3;  // does not divide a second: times kept in ns
    // With ticks of 3 ns, 2 s is 666666666 whole ticks, which make 1999999998 ns. The other rows
    // have millisecond ticks and so a timescale of 1000.
    const Row rows[] = {{"cues after the clusters", after, 1000, 2000},
                        {"cues before the clusters", first, 1000, 2000},
                        {"TimecodeScale 3 ns", fine, 1000000000, 1999999998}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WebmFile file = MakeWebm(row.shape);
        Representation rep = CuesRep(file);
        const ManifestResult r = Read(file, rep);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_TRUE(LooksLikeWebmCues(file.bytes.substr(file.index.offset)));
        EXPECT_EQ(rep.timescale, row.timescale);
        ASSERT_EQ(rep.segments.size(), file.clusters.size());
        for (size_t i = 0; i < file.clusters.size(); ++i) {
            EXPECT_EQ(rep.segments[i].media.url, kFile);
            EXPECT_EQ(rep.segments[i].media.range->first, file.clusters[i].offset) << i;
            // The range must stop at the Cluster's own last byte, also for the last Cluster when
            // the Cues come right after it.
            EXPECT_EQ(rep.segments[i].media.range->last, file.clusters[i].Last()) << i;
            EXPECT_EQ(rep.segments[i].number, i + 1);
        }
        EXPECT_EQ(rep.segments[0].time, 0u);
        EXPECT_EQ(rep.segments[1].time, row.secondTime);
        EXPECT_EQ(rep.segments[0].duration, row.secondTime);
        EXPECT_GT(rep.segments[2].duration, 0u);  // to Info's Duration
    }
}

TEST(WebmCues, KeepsThePeriodsPartAndRemovesItsOffset) {
    const WebmFile file = MakeWebm(WebmShape{});
    Representation rep = CuesRep(file);
    rep.timescale = 90000;
    rep.presentationTimeOffset = 180000;  // 2 s at 90 kHz
    ASSERT_TRUE(Read(file, rep).ok());
    // The timescale changes from 90000 to the file's 1000, so the offset has to follow: 180000 /
    // 90000 * 1000 = 2000. Otherwise it would be subtracted in the wrong unit.
    EXPECT_EQ(rep.presentationTimeOffset, 2000u);
    // The first cluster ends where the Period starts: another Period's.
    ASSERT_EQ(rep.segments.size(), 2u);
    EXPECT_EQ(rep.segments[0].number, 2u);
    EXPECT_EQ(rep.segments[0].time, 0u);
    EXPECT_EQ(rep.segments[1].time, 2000u);
    // Start afresh, because the read above has rewritten the timescale, offset and segments.
    rep = CuesRep(file);
    rep.periodDurationSec = 2;  // the first cluster alone
    ASSERT_TRUE(Read(file, rep).ok());
    EXPECT_EQ(rep.segments.size(), 1u);
}

TEST(WebmCues, RefusesWhatCannotBeRead) {
    const WebmFile file = MakeWebm(WebmShape{});
    const std::string cues = file.bytes.substr(file.index.offset, file.index.size);
    WebmShape open;
    open.cuesFirst = true;
    // With the Cues in front and no Segment size, neither one marks where the last Cluster ends.
    open.unknownSegmentSize = true;
    const WebmFile openFile = MakeWebm(open);
    std::string pastEnd = cues;
    // The sixth byte from the end of a big-endian number weighs 256^5, which is 2^40 bytes.
    pastEnd[pastEnd.size() - 6] = 1;  // the last cluster position, some 1 TB on
    struct Row {
        const char* name;
        const WebmFile* file;
        std::string cues;
        std::string header;
        const char* error;
    };
    const std::string header = file.bytes.substr(0, file.init.size);
    const Row rows[] = {
        {"Cues cut short", &file, cues.substr(0, cues.size() - 3), header, "cut short"},
        {"Cues header only", &file, cues.substr(0, 3), header, "cut short"},
        {"a cluster position past the Cues", &file, pastEnd, header, "points past"},
        {"no EBML header", &file, cues, "garbage!", "EBML"},
        {"header without Info", &file, cues, header.substr(0, 40), "Info"},
        {"Cues first in a Segment of unknown size", &openFile,
         openFile.bytes.substr(openFile.index.offset, openFile.index.size),
         openFile.bytes.substr(0, openFile.init.size), "unknown size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Representation rep = CuesRep(*row.file);
        const ManifestResult r = ReadWebmCues(row.header, 0, row.cues, *rep.index->range, rep);
        EXPECT_EQ(r.status, ManifestStatus::Malformed);
        // The message must give this row's cause and also mention the Cues, so one row cannot pass
        // on another's error.
        EXPECT_NE(r.message.find(row.error), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("Cues"), std::string::npos) << r.message;
    }
}

// An MP4 box is named by its type, anything else by its EBML ID. The first byte 0x1F has three
// leading zero bits, so that ID is four bytes long. A zero byte has no bit to give a length and is
// reported as it is. The second argument is only the position to print.
TEST(WebmCues, NamesWhatAnIndexOfAnotherKindStartsWith) {
    const WebmFile file = MakeWebm(WebmShape{});
    std::string moof("\0\0\0\x10moof", 8);
    EXPECT_EQ(DescribeIndexStart(moof, 900), "an MP4 'moof' box at byte 900");
    EXPECT_EQ(DescribeIndexStart(file.bytes.substr(file.clusters[0].offset), 77),
              "EBML ID 0x1F43B675 at byte 77");
    EXPECT_EQ(DescribeIndexStart(std::string(1, '\0'), 5), "byte 0x0 at byte 5");
    EXPECT_FALSE(LooksLikeWebmCues(moof));
}

}  // namespace
