// A WebM file's SegmentBase index is its Cues element (Matroska EBML), not
// a sidx. Cue times count in the Info element's TimecodeScale and cluster
// positions from the first byte of the Segment element's data, so both come
// from the file's header (the Initialization range), read before the Cues.
// Every element is read through a bounded cursor: a size that runs past the
// bytes fetched is refused, never followed.

#include "WebmCues.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ManifestReaders.h"
#include "NumberText.h"
#include "PeriodWindow.h"

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kInfoId = 0x1549A966;
constexpr uint32_t kTimecodeScaleId = 0x2AD7B1;
constexpr uint32_t kDurationId = 0x4489;
constexpr uint32_t kCuesId = 0x1C53BB6B;
constexpr uint32_t kCuePointId = 0xBB;
constexpr uint32_t kCueTimeId = 0xB3;
constexpr uint32_t kCueTrackPositionsId = 0xB7;
constexpr uint32_t kCueClusterPositionId = 0xF1;
constexpr uint32_t kClusterId = 0x1F43B675;

constexpr size_t kMaxIdBytes = 4;
constexpr size_t kMaxSizeBytes = 8;
constexpr size_t kMaxUintBytes = 8;
constexpr uint64_t kDefaultTimecodeScale = 1000000;  // ns per tick: milliseconds
constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct Element {
    uint32_t id = 0;
    size_t start = 0;  // of the ID
    size_t data = 0;   // first byte after the size
    uint64_t size = 0;
    bool unknownSize = false;  // all bits of the size set: runs to its parent's end
};

// Reads EBML elements within [pos, end) of `bytes`.
struct Cursor {
    const std::string& bytes;
    size_t pos;
    size_t end;

    unsigned char At(size_t i) const { return static_cast<unsigned char>(bytes[i]); }

    // A variable-length integer of at most `maxBytes`: its first byte's
    // leading zeros give its length. IDs keep the length bit (`keepMarker`);
    // a size with all value bits set (`allOnes`) means "unknown".
    bool ReadVint(size_t maxBytes, bool keepMarker, uint64_t& out, bool& allOnes) {
        if (pos >= end || At(pos) == 0) {
            return false;
        }
        size_t length = 1;
        while (!(At(pos) & (0x80u >> (length - 1)))) {
            ++length;
        }
        if (length > maxBytes || end - pos < length) {
            return false;
        }
        const unsigned valueBits = 0xFFu >> length;
        uint64_t value = keepMarker ? At(pos) : At(pos) & valueBits;
        allOnes = (At(pos) & valueBits) == valueBits;
        for (size_t i = 1; i < length; ++i) {
            value = (value << 8) | At(pos + i);
            allOnes = allOnes && At(pos + i) == 0xFF;
        }
        pos += length;
        out = value;
        return true;
    }

    // The ID and size of the element at `pos`, leaving `pos` at its data;
    // false when they are cut short.
    bool Header(Element& e) {
        uint64_t id = 0, size = 0;
        bool ignored = false, allOnes = false;
        e.start = pos;
        if (!ReadVint(kMaxIdBytes, true, id, ignored) ||
            !ReadVint(kMaxSizeBytes, false, size, allOnes)) {
            return false;
        }
        e.id = static_cast<uint32_t>(id);
        e.data = pos;
        e.unknownSize = allOnes;
        e.size = allOnes ? end - pos : size;
        return true;
    }

    // The whole element at `pos`; false when it is cut short or runs past
    // `end` (an unknown size is bounded by `end`).
    bool Next(Element& e) {
        if (!Header(e) || e.size > end - pos) {
            return false;
        }
        pos += static_cast<size_t>(e.size);
        return true;
    }
};

bool ReadUint(const std::string& bytes, const Element& e, uint64_t& out) {
    if (e.size > kMaxUintBytes) {
        return false;
    }
    out = 0;
    for (size_t i = 0; i < e.size; ++i) {
        out = (out << 8) | static_cast<unsigned char>(bytes[e.data + i]);
    }
    return true;
}

// An EBML float: 4 or 8 bytes, big-endian IEEE 754.
bool ReadFloat(const std::string& bytes, const Element& e, double& out) {
    uint64_t bits = 0;
    if ((e.size != 4 && e.size != 8) || !ReadUint(bytes, e, bits)) {
        return false;
    }
    if (e.size == 4) {
        float f = 0;
        const uint32_t narrow = static_cast<uint32_t>(bits);
        std::memcpy(&f, &narrow, sizeof f);
        out = f;
    } else {
        std::memcpy(&out, &bits, sizeof out);
    }
    return std::isfinite(out);
}

std::string Hex(uint64_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

ManifestResult Broken(const std::string& why) {
    return Fail(ManifestStatus::Malformed, "WebM index (Cues) " + why);
}

// What the header says about the Segment.
struct SegmentHeader {
    uint64_t dataStart = 0;           // file offset of the Segment's data
    std::optional<uint64_t> dataEnd;  // one past its last byte, when its size is known
    uint64_t timecodeScale = kDefaultTimecodeScale;
    double durationTicks = -1;  // Info's Duration; -1 when absent
};

ManifestResult ReadInfo(const std::string& bytes, const Element& info, SegmentHeader& header) {
    Cursor c{bytes, info.data, info.data + static_cast<size_t>(info.size)};
    Element e;
    while (c.pos < c.end) {
        if (!c.Next(e)) {
            return Broken("Info element in the header is cut short");
        }
        if (e.id == kTimecodeScaleId &&
            (!ReadUint(bytes, e, header.timecodeScale) || header.timecodeScale == 0)) {
            return Broken("TimecodeScale is not a positive number");
        }
        if (e.id == kDurationId && !ReadFloat(bytes, e, header.durationTicks)) {
            return Broken("Duration is not a 4- or 8-byte float");
        }
    }
    return {};
}

// Finds the Segment and its Info in the file's first bytes.
ManifestResult ReadHeader(const std::string& bytes, uint64_t headerOffset, SegmentHeader& header) {
    Cursor top{bytes, 0, bytes.size()};
    Element e;
    if (!top.Next(e) || e.id != kEbmlHeaderId) {
        return Broken("needs the file's header, which does not start with an EBML element");
    }
    // The Segment holds the whole file, so only its header is in the bytes.
    if (!top.Header(e) || e.id != kSegmentId) {
        return Broken("needs a Segment after the EBML header (found " +
                      (top.pos > e.start ? Hex(e.id) : std::string("nothing")) + ")");
    }
    if (headerOffset > kMax - e.data || (!e.unknownSize && e.size > kMax - headerOffset - e.data)) {
        return Broken("Segment at byte " + std::to_string(headerOffset) + " overflows");
    }
    header.dataStart = headerOffset + e.data;
    if (!e.unknownSize) {
        header.dataEnd = header.dataStart + e.size;
    }
    Cursor inside{bytes, e.data, bytes.size()};
    while (inside.pos < inside.end) {
        // The header range ends inside the Segment, often part-way through
        // an element: only the elements before that are read.
        Element child;
        if (!inside.Next(child)) {
            break;
        }
        if (child.id == kInfoId) {
            return ReadInfo(bytes, child, header);
        }
        if (child.id == kClusterId || child.id == kCuesId) {
            break;
        }
    }
    return Broken("needs the Segment's Info element in the header bytes");
}

struct CuePoint {
    uint64_t time = 0;
    uint64_t cluster = 0;  // from the Segment's data start
};

ManifestResult ReadCuePoint(const std::string& bytes, const Element& point, size_t n,
                            CuePoint& out) {
    Cursor c{bytes, point.data, point.data + static_cast<size_t>(point.size)};
    bool haveTime = false, havePosition = false;
    Element e;
    while (c.pos < c.end) {
        if (!c.Next(e)) {
            return Broken("CuePoint " + std::to_string(n) + " is cut short");
        }
        if (e.id == kCueTimeId) {
            haveTime = ReadUint(bytes, e, out.time);
        } else if (e.id == kCueTrackPositionsId && !havePosition) {
            Cursor p{bytes, e.data, e.data + static_cast<size_t>(e.size)};
            Element f;
            while (p.pos < p.end && p.Next(f)) {
                if (f.id == kCueClusterPositionId) {
                    havePosition = ReadUint(bytes, f, out.cluster);
                }
            }
        }
    }
    if (!haveTime || !havePosition) {
        return Broken("CuePoint " + std::to_string(n) + " lacks a CueTime or CueClusterPosition");
    }
    return {};
}

// Cue points in order, one per cluster (cues of other tracks into the same
// cluster are dropped).
ManifestResult ReadCuePoints(const std::string& bytes, std::vector<CuePoint>& points) {
    Cursor top{bytes, 0, bytes.size()};
    Element cues;
    if (!top.Next(cues) || cues.id != kCuesId) {
        return Broken("element is cut short or runs past the fetched index range");
    }
    Cursor c{bytes, cues.data, cues.data + static_cast<size_t>(cues.size)};
    Element e;
    while (c.pos < c.end) {
        if (!c.Next(e)) {
            return Broken("is cut short after " + std::to_string(points.size()) + " cue point(s)");
        }
        if (e.id != kCuePointId) {
            continue;
        }
        CuePoint point;
        if (ManifestResult r = ReadCuePoint(bytes, e, points.size() + 1, point); !r.ok()) {
            return r;
        }
        if (!points.empty() && point.cluster == points.back().cluster) {
            continue;
        }
        if (!points.empty() &&
            (point.cluster < points.back().cluster || point.time < points.back().time)) {
            return Broken("cue points go backwards at CuePoint " +
                          std::to_string(points.size() + 1));
        }
        points.push_back(point);
    }
    if (points.empty()) {
        return Broken("holds no cue point");
    }
    return {};
}

// Cue times in ticks of TimecodeScale ns become a timescale in Hz when the
// scale divides a second; otherwise they are kept in nanoseconds.
ManifestResult Timescale(const SegmentHeader& header, std::vector<CuePoint>& points,
                         uint64_t& timescale) {
    if (kNsPerSecond % header.timecodeScale == 0) {
        timescale = kNsPerSecond / header.timecodeScale;
        return {};
    }
    timescale = kNsPerSecond;
    for (CuePoint& p : points) {
        if (p.time > kMax / header.timecodeScale) {
            return Broken("CueTime " + std::to_string(p.time) + " overflows in nanoseconds");
        }
        p.time *= header.timecodeScale;
    }
    return {};
}

// The end of the last cluster in `timescale` units: Info's Duration when it
// lies past the last cue, else the last cue's own time (a zero duration).
uint64_t EndTime(const SegmentHeader& header, uint64_t lastTime, uint64_t timescale) {
    if (header.durationTicks < 0) {
        return lastTime;
    }
    const long double ticks = static_cast<long double>(header.durationTicks) *
                              (timescale == kNsPerSecond ? header.timecodeScale : 1);
    if (ticks <= static_cast<long double>(lastTime) || ticks >= static_cast<long double>(kMax)) {
        return lastTime;
    }
    return static_cast<uint64_t>(ticks);
}

std::string MediaUrl(const Representation& rep) {
    return rep.index && !rep.index->url.empty() ? rep.index->url
           : rep.init                           ? rep.init->url
                                                : std::string();
}

}  // namespace

bool LooksLikeWebmCues(const std::string& indexBytes) {
    Cursor c{indexBytes, 0, indexBytes.size()};
    uint64_t id = 0;
    bool ignored = false;
    return c.ReadVint(kMaxIdBytes, true, id, ignored) && id == kCuesId;
}

std::string DescribeIndexStart(const std::string& bytes, uint64_t offset) {
    // Matroska's top-level IDs first: a box's 4-letter type may happen to
    // follow them, but a box size never starts with their bytes.
    constexpr uint32_t kTopLevel[] = {kEbmlHeaderId, kSegmentId, kInfoId,   kClusterId,
                                      kCuesId,       0x1654AE6B, 0x114D9B74};
    const std::string where = " at byte " + std::to_string(offset);
    Cursor c{bytes, 0, bytes.size()};
    uint64_t id = 0;
    bool ignored = false;
    const bool ebml = c.ReadVint(kMaxIdBytes, true, id, ignored);
    for (uint32_t known : kTopLevel) {
        if (ebml && id == known) {
            return "EBML ID " + Hex(id) + where;
        }
    }
    bool printable = bytes.size() >= 8;
    for (size_t i = 4; printable && i < 8; ++i) {
        printable = bytes[i] >= 0x20 && bytes[i] < 0x7F;
    }
    if (printable) {
        return "an MP4 '" + bytes.substr(4, 4) + "' box" + where;
    }
    if (ebml) {
        return "EBML ID " + Hex(id) + where;
    }
    return bytes.empty() ? "no bytes" + where
                         : "byte " + Hex(static_cast<unsigned char>(bytes[0])) + where;
}

ManifestResult ReadWebmCues(const std::string& headerBytes, uint64_t headerOffset,
                            const std::string& indexBytes, const ByteRange& indexRange,
                            Representation& rep) {
    SegmentHeader header;
    std::vector<CuePoint> points;
    uint64_t timescale = 1;
    for (ManifestResult r :
         {ReadHeader(headerBytes, headerOffset, header), ReadCuePoints(indexBytes, points),
          Timescale(header, points, timescale)}) {
        if (!r.ok()) {
            return r;
        }
    }
    const CuePoint& last = points.back();
    if (last.cluster > kMax - header.dataStart) {
        return Broken("CueClusterPosition " + std::to_string(last.cluster) + " overflows");
    }
    // The last cluster ends where the Cues begin when they follow the
    // clusters, else where the Segment ends.
    const bool cuesAfter = header.dataStart + last.cluster < indexRange.first;
    if (!cuesAfter && !header.dataEnd) {
        return Broken("precede the clusters of a Segment of unknown size: the last has no end");
    }
    const uint64_t end = cuesAfter ? indexRange.first : *header.dataEnd;
    if (header.dataStart + last.cluster >= end) {
        return Broken("CueClusterPosition " + std::to_string(last.cluster) +
                      " points past the end of the Segment");
    }
    const uint64_t pto = RescaleSaturating(rep.presentationTimeOffset, rep.timescale, timescale);
    const uint64_t endTime = EndTime(header, last.time, timescale);
    const std::string url = MediaUrl(rep);
    const PeriodWindow window = PeriodWindow::Of(pto, rep.periodDurationSec, timescale);
    std::vector<Segment> segments;
    for (size_t i = 0; i < points.size(); ++i) {
        // Positions and times only grow (ReadCuePoints), so both differences
        // are positive and no sum passes the last one's, checked above.
        const uint64_t first = header.dataStart + points[i].cluster;
        const uint64_t next =
            i + 1 < points.size() ? header.dataStart + points[i + 1].cluster : end;
        const uint64_t nextTime = i + 1 < points.size() ? points[i + 1].time : endTime;
        if (!window.Holds(points[i].time, nextTime - points[i].time)) {
            continue;  // another Period's part of the file
        }
        Segment segment;
        segment.media = MediaRef{url, ByteRange{first, next - 1}};
        segment.number = i + 1;
        segment.time = points[i].time > pto ? points[i].time - pto : 0;
        segment.duration = nextTime - points[i].time;
        segments.push_back(std::move(segment));
    }
    rep.presentationTimeOffset = pto;
    rep.timescale = timescale;
    // One entry per cue: memory follows the index fetched, as a sidx does.
    rep.segments = SegmentIndex(FixedSegments(std::move(segments)), 0);
    return {};
}
