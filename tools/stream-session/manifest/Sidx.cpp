// The segment index box (ISO/IEC 14496-12 `sidx`) is read from the bytes
// the session fetched for SegmentBase@indexRange. Every field is read
// through a bounded cursor, so a short or lying box is refused rather than
// read past. Byte offsets count from the first byte after the box, which is
// indexRange.last + 1 when the range holds exactly the box.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ManifestReaders.h"
#include "NumberText.h"
#include "PeriodWindow.h"
#include "WebmCues.h"

namespace {

constexpr uint32_t kLargeSizeMarker = 1;
constexpr size_t kBoxHeader = 8;
constexpr size_t kLargeSize = 8;
constexpr uint32_t kReferenceTypeBit = 0x80000000u;
constexpr uint32_t kReferencedSizeMask = 0x7fffffffu;

struct Cursor {
    const std::string& bytes;
    size_t pos;
    size_t end;

    bool Read(size_t width, uint64_t& out) {
        if (end - pos < width) {
            return false;
        }
        out = 0;
        for (size_t i = 0; i < width; ++i) {
            out = (out << 8) | static_cast<unsigned char>(bytes[pos + i]);
        }
        pos += width;
        return true;
    }
};

ManifestResult Broken(const std::string& why) {
    return Fail(ManifestStatus::Malformed, "segment index (sidx) " + why);
}

// Finds the top-level `sidx` box; `start` and `end` bound it in `bytes`.
ManifestResult FindSidx(const std::string& bytes, size_t& start, size_t& end) {
    size_t pos = 0;
    while (bytes.size() - pos >= kBoxHeader) {
        Cursor c{bytes, pos, bytes.size()};
        uint64_t size = 0;
        uint64_t type = 0;
        c.Read(4, size);
        c.Read(4, type);
        if (size == kLargeSizeMarker && !c.Read(kLargeSize, size)) {
            return Broken("box header is cut short");
        }
        size_t header = c.pos - pos;
        if (size == 0) {
            size = bytes.size() - pos;  // the box runs to the end
        }
        if (size < header || size > bytes.size() - pos) {
            return Broken("box size runs past the fetched index range");
        }
        if (bytes.compare(pos + 4, 4, "sidx") == 0) {
            start = pos;
            end = pos + static_cast<size_t>(size);
            return {};
        }
        pos += static_cast<size_t>(size);
    }
    return Broken("box not found in the index range");
}

// The references as read, 24 bytes each; the file's URL is kept once.
struct Reference {
    uint64_t offset;
    uint64_t time;
    uint32_t size;
    uint32_t duration;
};

class SidxSource : public SegmentSource {
  public:
    std::string url;
    std::vector<Reference> references;  // those in the Period's window
    uint64_t firstNumber = 1;           // the first kept one's place in the box, from 1

    std::optional<uint64_t> Count() const override { return references.size(); }
    IndexRange Window(double) const override { return IndexRange{0, references.size()}; }

    Segment At(uint64_t position) const override {
        const Reference& ref = references[position];
        Segment segment;
        segment.media = MediaRef{url, ByteRange{ref.offset, ref.offset + ref.size - 1}};
        segment.number = firstNumber + position;
        segment.time = ref.time;
        segment.duration = ref.duration;
        return segment;
    }
};

// Times in the index include presentationTimeOffset; the Period keeps the
// references of its window, with the offset removed.
ManifestResult ReadReferences(Cursor& c, uint64_t count, uint64_t offset, uint64_t time,
                              const PeriodWindow& window, Representation& rep) {
    auto source = std::make_shared<SidxSource>();
    source->url = rep.index && !rep.index->url.empty() ? rep.index->url
                  : rep.init                           ? rep.init->url
                                                       : std::string();
    source->references.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t word = 0, duration = 0, sap = 0;
        if (!c.Read(4, word) || !c.Read(4, duration) || !c.Read(4, sap)) {
            return Broken("references are cut short");
        }
        if (word & kReferenceTypeBit) {
            return Fail(ManifestStatus::Unsupported,
                        "a segment index referring to another index (sidx reference_type 1)");
        }
        uint64_t size = word & kReferencedSizeMask;
        if (size == 0 || offset > std::numeric_limits<uint64_t>::max() - size ||
            time > std::numeric_limits<uint64_t>::max() - duration) {
            return Broken("reference " + std::to_string(i + 1) + " has no size or overflows");
        }
        if (window.Holds(time, duration)) {
            source->firstNumber = source->references.empty() ? i + 1 : source->firstNumber;
            const uint64_t start = time > window.first ? time - window.first : 0;
            source->references.push_back(Reference{offset, start, static_cast<uint32_t>(size),
                                                   static_cast<uint32_t>(duration)});
        }
        offset += size;
        time += duration;
    }
    rep.segments = SegmentIndex(source, 0);
    return {};
}

}  // namespace

ManifestResult ReadSidx(const std::string& indexBytes, const ByteRange& indexRange,
                        Representation& rep) {
    size_t start = 0, end = 0;
    if (ManifestResult r = FindSidx(indexBytes, start, end); !r.ok()) {
        // Neither a sidx nor Cues: say what is there instead.
        r.message += " (the range holds " + DescribeIndexStart(indexBytes, indexRange.first) + ")";
        return r;
    }
    Cursor c{indexBytes, start, end};
    uint64_t size32 = 0, type = 0, largeSize = 0, version = 0, flags = 0, referenceId = 0;
    uint64_t timescale = 0, earliest = 0, firstOffset = 0, reserved = 0, count = 0;
    c.Read(4, size32);
    c.Read(4, type);
    if (size32 == kLargeSizeMarker) {
        c.Read(kLargeSize, largeSize);
    }
    bool ok =
        c.Read(1, version) && c.Read(3, flags) && c.Read(4, referenceId) && c.Read(4, timescale);
    size_t wide = version == 0 ? 4 : 8;
    ok = ok && version <= 1 && timescale > 0 && c.Read(wide, earliest) &&
         c.Read(wide, firstOffset) && c.Read(2, reserved) && c.Read(2, count);
    if (!ok) {
        return Broken("header is cut short or has a bad version or timescale");
    }
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (indexRange.first > kMax - end || firstOffset > kMax - (indexRange.first + end)) {
        return Broken("first_offset overflows");
    }
    uint64_t anchor = indexRange.first + end;
    uint64_t pto = RescaleSaturating(rep.presentationTimeOffset, rep.timescale, timescale);
    rep.timescale = timescale;
    rep.presentationTimeOffset = pto;
    const PeriodWindow window = PeriodWindow::Of(pto, rep.periodDurationSec, timescale);
    return ReadReferences(c, count, anchor + firstOffset, earliest, window, rep);
}
