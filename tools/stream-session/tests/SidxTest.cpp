// Synthetic `sidx` boxes, built byte by byte, in both versions.

#include <gtest/gtest.h>

#include <string>

#include "Presentation.h"

namespace {

// Builds index boxes in memory and checks what ReadSidx makes of them: segments with byte ranges,
// times and numbers, or a refusal that leaves none. Sidx writes the fields through Put, and a test
// may then cut or overwrite the finished bytes. SegmentBaseRep gives a fresh representation that
// ReadSidx fills in place, so its offset and Period length must be set before the call.
constexpr char kFile[] = "http://origin.test/vod/file.mp4";

// Appends the low `bytes` bytes of value, most significant first: Put(out, 16, 4) adds 00 00 00
// 10. Higher bits are dropped without notice, so the value must fit the width.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

struct Reference {
    uint32_t size;
    uint32_t duration;
    bool toIndex = false;
};

// Returns one whole box: 32 bytes plus 12 per reference in version 0, 40 plus 12 per reference in
// version 1. Version 0 keeps only the low 32 bits of earliest and firstOffset.
std::string Sidx(int version, uint64_t earliest, uint64_t firstOffset,
                 const std::vector<Reference>& refs, uint32_t timescale = 90000) {
    std::string body;
    Put(body, version, 1);
    Put(body, 0, 3);  // flags
    Put(body, 1, 4);  // reference_ID
    Put(body, timescale, 4);
    Put(body, earliest, version == 0 ? 4 : 8);
    Put(body, firstOffset, version == 0 ? 4 : 8);
    Put(body, 0, 2);
    Put(body, refs.size(), 2);
    for (const Reference& ref : refs) {
        // The top bit marks a reference to another index; the size has the 31 bits below it.
        Put(body, (ref.toIndex ? 0x80000000u : 0) | ref.size, 4);
        Put(body, ref.duration, 4);
        Put(body, 0x90000000u, 4);  // starts with SAP type 1
    }
    std::string box;
    Put(box, 8 + body.size(), 4);
    box += "sidx";
    return box + body;
}

Representation SegmentBaseRep() {
    Representation rep;
    rep.addressing = Addressing::SegmentBase;
    rep.timescale = 1000;
    rep.presentationTimeOffset = 100;  // 0.1 s
    rep.index = MediaRef{kFile, ByteRange{900, 0}};
    return rep;
}

TEST(Sidx, BothVersionsGiveByteRangesAfterTheIndex) {
    for (int version : {0, 1}) {
        std::string box = Sidx(version, 9000, 16, {{5000, 180000}, {4000, 90000}, {300, 45000}});
        ByteRange range{900, 900 + box.size() - 1};
        Representation rep = SegmentBaseRep();
        ManifestResult r = ReadSidx(box, range, rep);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(rep.timescale, 90000u);
        ASSERT_EQ(rep.segments.size(), 3u);
        // The offset counts from the byte after the box. In version 0 the box has 32 + 3 * 12 = 68
        // bytes and ends at 967, so the first segment starts at 968 + 16 = 984.
        uint64_t first = range.last + 1 + 16;
        EXPECT_EQ(rep.segments[0].media.url, kFile);
        EXPECT_EQ(rep.segments[0].media.range->first, first);
        EXPECT_EQ(rep.segments[0].media.range->last, first + 4999);
        EXPECT_EQ(rep.segments[1].media.range->first, first + 5000);
        EXPECT_EQ(rep.segments[2].media.range->last, first + 9299);
        EXPECT_EQ(rep.segments[0].time, 0u);  // 9000 less the 0.1 s offset at 90 kHz
        EXPECT_EQ(rep.segments[1].time, 180000u);
        EXPECT_EQ(rep.segments[2].duration, 45000u);
        EXPECT_EQ(rep.segments[2].number, 3u);
    }
}

TEST(Sidx, FindsTheBoxAfterOthersAndHandlesALargeSize) {
    std::string styp;
    Put(styp, 16, 4);
    styp += "stypmsdh";
    Put(styp, 0, 4);
    std::string box = Sidx(1, 0, 0, {{10, 1}});
    // The same box with a 64-bit size.
    std::string large;
    // A size field of 1 says that the real size follows the type in 8 bytes. Those 8 count too, so
    // the 52-byte box becomes 60.
    Put(large, 1, 4);
    large += "sidx";
    Put(large, box.size() + 8, 8);
    large += box.substr(8);
    std::string bytes = styp + large;
    Representation rep = SegmentBaseRep();
    rep.presentationTimeOffset = 0;  // the one reference ends at tick 1
    ManifestResult r = ReadSidx(bytes, ByteRange{100, 100 + bytes.size() - 1}, rep);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(rep.segments.size(), 1u);
    EXPECT_EQ(rep.segments[0].media.range->first, 100 + bytes.size());
}

// One file serving two Periods: each keeps the references that overlap
// [PTO, PTO + its duration), numbered by their place in the box.
TEST(Sidx, KeepsOnlyThePeriodsPartOfASharedIndex) {
    const std::string box =
        Sidx(0, 0, 0, {{100, 2000}, {100, 2000}, {100, 2000}, {100, 2000}}, 1000);
    // Each reference lasts 2000 ticks, or 2 s. A Period of 2 s from 3000 covers [3000, 5000) and
    // takes numbers 2 and 3, each in part. One from 8000 starts where the last reference ends: it
    // gets nothing, yet the read succeeds. A negative duration sets no end.
    const struct {
        uint64_t pto;
        double durationSec;
        std::vector<uint64_t> numbers;
    } rows[] = {
        {0, 4, {1, 2}}, {4000, 4, {3, 4}}, {3000, 2, {2, 3}}, {8000, 4, {}}, {0, -1, {1, 2, 3, 4}}};
    for (const auto& row : rows) {
        Representation rep = SegmentBaseRep();
        rep.presentationTimeOffset = row.pto;
        rep.periodDurationSec = row.durationSec;
        ASSERT_TRUE(ReadSidx(box, ByteRange{900, 900 + box.size() - 1}, rep).ok());
        std::vector<uint64_t> numbers;
        for (uint64_t i = 0; i < rep.segments.size(); ++i) {
            numbers.push_back(rep.segments[i].number);
        }
        EXPECT_EQ(numbers, row.numbers) << row.pto << " " << row.durationSec;
        if (!numbers.empty() && row.pto == 4000) {
            EXPECT_EQ(rep.segments[0].time, 0u);
            EXPECT_EQ(rep.segments[1].time, 2000u);
        }
    }
}

TEST(Sidx, RefusesHierarchyAndBrokenBoxes) {
    std::string good = Sidx(0, 0, 0, {{10, 1}, {10, 1}});
    std::string wrongSize = good;
    wrongSize[3] = static_cast<char>(good.size() + 1);
    std::string version2 = good;
    version2[8] = 2;
    // The "no sidx" text needs its explicit length because it starts with zero bytes. In the
    // overflow row the offset 2^64 - 6, added to the 52 bytes of the box, no longer fits 64 bits.
    const struct {
        const char* name;
        std::string bytes;
        ManifestStatus status;
    } rows[] = {
        {"nested index", Sidx(0, 0, 0, {{10, 1}, {20, 1, true}}), ManifestStatus::Unsupported},
        {"cut references", good.substr(0, good.size() - 4), ManifestStatus::Malformed},
        {"size past the bytes", wrongSize, ManifestStatus::Malformed},
        {"version 2", version2, ManifestStatus::Malformed},
        {"no sidx", std::string("\0\0\0\x08moov", 8), ManifestStatus::Malformed},
        {"empty", std::string(), ManifestStatus::Malformed},
        {"zero timescale", Sidx(0, 0, 0, {{10, 1}}, 0), ManifestStatus::Malformed},
        {"zero size", Sidx(0, 0, 0, {{0, 1}}), ManifestStatus::Malformed},
        {"offset overflow", Sidx(1, 0, UINT64_MAX - 5, {{10, 1}}), ManifestStatus::Malformed},
    };
    for (const auto& row : rows) {
        Representation rep = SegmentBaseRep();
        ManifestResult r = ReadSidx(row.bytes, ByteRange{0, 99}, rep);
        EXPECT_EQ(r.status, row.status) << row.name << ": " << r.message;
        // The nested row has a valid reference before the refused one, so a refusal must not leave
        // earlier segments behind.
        EXPECT_TRUE(rep.segments.empty()) << row.name;
    }
}

}  // namespace
