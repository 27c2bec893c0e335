/*
 * Writes a small WebM file and reports where its parts lie. Id, Size, Element, Uint and Float
 * build EBML elements as strings, from the inside out, since a parent's size is known only once
 * its data is complete. MakeWebm first builds the clusters, then derives their positions, and only
 * then writes the Cues that hold those positions. The spans it returns count from the start of the
 * file, whereas Cues positions count from the Segment's data.
 */
#include "WebmFile.h"

// Elements are written with an 8-byte size where it must be known before
// the data is (the Segment), and the shortest size elsewhere. Cue cluster
// positions are 8 bytes wide, so Cues written ahead of the clusters have the
// same length whatever positions they hold.

#include <cstring>

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kDocTypeId = 0x4282;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kInfoId = 0x1549A966;
constexpr uint32_t kTimecodeScaleId = 0x2AD7B1;
constexpr uint32_t kDurationId = 0x4489;
constexpr uint32_t kTracksId = 0x1654AE6B;
constexpr uint32_t kTrackEntryId = 0xAE;
constexpr uint32_t kTrackNumberId = 0xD7;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint32_t kTimecodeId = 0xE7;
constexpr uint32_t kSimpleBlockId = 0xA3;
constexpr uint32_t kCuesId = 0x1C53BB6B;
constexpr uint32_t kCuePointId = 0xBB;
constexpr uint32_t kCueTimeId = 0xB3;
constexpr uint32_t kCueTrackPositionsId = 0xB7;
constexpr uint32_t kCueTrackId = 0xF7;
constexpr uint32_t kCueClusterPositionId = 0xF1;
constexpr size_t kPayloadStep = 16;
constexpr uint64_t kNsPerMs = 1000000;
constexpr size_t kWideSize = 8;
// The marker bit for eight bytes followed by all ones, which EBML reserves for a size that is not
// known.
constexpr uint8_t kUnknownSize[kWideSize] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void Id(std::string& out, uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Tests what is left of the ID, not the single byte, so only leading zeros are dropped. An
        // EBML ID carries its own length marker: 0x2AD7B1 goes out as the three bytes 2A D7 B1.
        if ((id >> shift) != 0) {
            out += static_cast<char>((id >> shift) & 0xFF);
        }
    }
}

// A size in `width` bytes (1 to 8), with its length marker.
void Size(std::string& out, uint64_t size, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        uint8_t byte = static_cast<uint8_t>(size >> (8 * (width - 1 - i)));
        if (i == 0) {
            // The marker's position tells the reader the width: 0x80 for one byte, 0x40 for two,
            // 0x01 for eight. Size 500 in two bytes is 01 F4 and becomes 41 F4. The size must fit
            // in 7 bits per byte of width, or it runs into the marker.
            byte |= static_cast<uint8_t>(0x80u >> (width - 1));
        }
        out += static_cast<char>(byte);
    }
}

std::string Element(uint32_t id, const std::string& data, size_t width = 0) {
    if (width == 0) {
        width = 1;
        // The minus one keeps the all-ones pattern free, as it would read as an unknown size. 126
        // bytes still fit one byte (FE), while 127 take two (40 7F).
        while (width < kWideSize && data.size() >= (uint64_t{1} << (7 * width)) - 1) {
            ++width;
        }
    }
    std::string out;
    Id(out, id);
    Size(out, data.size(), width);
    return out + data;
}

std::string Uint(uint32_t id, uint64_t value, bool wide = false) {
    std::string data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        // Once a byte is written the rest follow, so inner zeros stay: 256 gives 01 00. The last
        // byte is written in any case, so 0 gives one zero byte and not an empty element.
        if (wide || (value >> shift) != 0 || !data.empty() || shift == 0) {
            data += static_cast<char>((value >> shift) & 0xFF);
        }
    }
    return Element(id, data);
}

std::string Float(uint32_t id, double value) {
    uint64_t bits = 0;
    // Copies the double's bits and shifts them out from the top, which gives EBML's big-endian
    // order whatever the host's own order is.
    std::memcpy(&bits, &value, sizeof bits);
    std::string data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        data += static_cast<char>((bits >> shift) & 0xFF);
    }
    return Element(id, data);
}

std::string Cluster(const WebmShape& shape, int n) {
    // Milliseconds to ticks: with clusterMs 2000 and a timecodeScale of 1000000, cluster 2 is at
    // 4000. The scale must not be 0, and a remainder is cut off. Cues repeats this formula, and
    // the two have to agree.
    const uint64_t timecode = uint64_t{shape.clusterMs} * n * kNsPerMs / shape.timecodeScale;
    // Each cluster is 16 bytes longer than the one before, so their spans differ in length too.
    // The payload must be at least 1, since the next line writes the first byte.
    std::string block(shape.payload + kPayloadStep * n, static_cast<char>('A' + n % 26));
    block[0] = static_cast<char>(0x81);  // track 1
    return Element(kClusterId, Uint(kTimecodeId, timecode) + Element(kSimpleBlockId, block));
}

std::string Cues(const WebmShape& shape, const std::vector<uint64_t>& positions) {
    std::string points;
    for (size_t n = 0; n < positions.size(); ++n) {
        const uint64_t time = uint64_t{shape.clusterMs} * n * kNsPerMs / shape.timecodeScale;
        const std::string track =
            Uint(kCueTrackId, 1) + Uint(kCueClusterPositionId, positions[n], true);
        points +=
            Element(kCuePointId, Uint(kCueTimeId, time) + Element(kCueTrackPositionsId, track));
    }
    return Element(kCuesId, points);
}

}  // namespace

WebmFile MakeWebm(const WebmShape& shape) {
    WebmFile file;
    const std::string ebml = Element(kEbmlHeaderId, Element(kDocTypeId, "webm"));
    const double durationTicks = static_cast<double>(uint64_t{shape.clusterMs} * shape.clusters) *
                                 kNsPerMs / static_cast<double>(shape.timecodeScale);
    const std::string info = Element(
        kInfoId, Uint(kTimecodeScaleId, shape.timecodeScale) + Float(kDurationId, durationTicks));
    const std::string tracks = Element(kTracksId, Element(kTrackEntryId, Uint(kTrackNumberId, 1)));
    std::vector<std::string> clusters;
    for (int n = 0; n < shape.clusters; ++n) {
        clusters.push_back(Cluster(shape, n));
    }
    // Positions count from the Segment's data: Info and Tracks, then the
    // Cues when they come first.
    const std::vector<uint64_t> placeholder(clusters.size(), 0);
    // A trial run for its length only: the clusters' positions depend on how long the Cues are,
    // and the Cues contain those positions. The fixed 8-byte positions make the real Cues below
    // come out equally long.
    const size_t cuesSize = shape.cuesFirst ? Cues(shape, placeholder).size() : 0;
    std::vector<uint64_t> positions;
    // With a timecodeScale of 1000000, Info takes 23 bytes and Tracks 10, so with the Cues last
    // the first cluster is at position 33.
    uint64_t at = info.size() + tracks.size() + cuesSize;
    for (const std::string& cluster : clusters) {
        positions.push_back(at);
        at += cluster.size();
    }
    const std::string cues = Cues(shape, positions);
    std::string body = info + tracks;
    // After the loop `at` is the end of the last cluster, which is where Cues written last begin.
    const size_t cuesAt = shape.cuesFirst ? body.size() : at;
    if (shape.cuesFirst) {
        body += cues;
    }
    for (const std::string& cluster : clusters) {
        body += cluster;
    }
    if (!shape.cuesFirst) {
        body += cues;
    }
    std::string segment;
    Id(segment, kSegmentId);
    // Both branches write eight bytes, so the offsets below are the same whether the size is known
    // or not.
    if (shape.unknownSegmentSize) {
        segment.append(reinterpret_cast<const char*>(kUnknownSize), kWideSize);
    } else {
        Size(segment, body.size(), kWideSize);
    }
    file.bytes = ebml + segment + body;
    // The EBML header is 12 bytes, and the Segment's ID and size are 12 more, so this is 24.
    file.segmentDataStart = ebml.size() + segment.size();
    // Ends after Tracks even when the Cues come next, so the index is never part of it. In the
    // example above it covers 24 + 33 = 57 bytes.
    file.init =
        FileSpan{0, static_cast<size_t>(file.segmentDataStart) + info.size() + tracks.size()};
    file.index = FileSpan{static_cast<size_t>(file.segmentDataStart) + cuesAt, cues.size()};
    for (size_t n = 0; n < clusters.size(); ++n) {
        file.clusters.push_back(FileSpan{static_cast<size_t>(file.segmentDataStart + positions[n]),
                                         clusters[n].size()});
    }
    return file;
}
