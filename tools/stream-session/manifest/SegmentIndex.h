#ifndef STREAM_SESSION_SEGMENTINDEX_H
#define STREAM_SESSION_SEGMENTINDEX_H

// A representation's segments as an index that is asked, not a list that is
// built: "how many" and "segment n" are computed from the document's own
// addressing (a SegmentTemplate's runs, a SegmentList's references, a sidx
// box, an HLS media playlist's text) when they are needed, so memory follows
// the text of the document and not the numbers in it.
//
// Positions are 0, 1, ... in presentation order from the first segment the
// addressing describes. A position stays the same segment for the life of
// one index; across a refresh (a new index replacing the old one) segments
// are matched by `Segment::number` (DASH $Number$, HLS media sequence) or by
// `Segment::time`, which both stay stable.
//
// Use:
//   Count()              how many positions there are; nullopt for a live
//                        index with no end yet (a $Number$ template or an
//                        S@r="-1" run in a Period without a known end).
//   Window(nowUtcSec)    positions [first, end) whose segments are available
//                        at that UTC time: for a live DASH index, those that
//                        ended by then and are still inside the
//                        timeShiftBufferDepth; for any other index, all.
//   At(position)         the segment there: absolute URL, byte range, start
//                        and duration in the representation's timescale,
//                        number. `position` must be below Window()'s end or
//                        Count().
//   size(), operator[]   the listed segments: all of them, or for a live
//                        DASH MPD the window at the time the document was
//                        read (at most kMaxListedLive, the newest). These
//                        are what --list counts and a snapshot plays.
//
// An index is immutable once built and cheap to copy (copies share it);
// a refresh replaces it by assignment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An inclusive byte range, as in "bytes=first-last".
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// One fetchable object: an absolute URL and, when only part of it is wanted,
// the byte range to request.
struct MediaRef {
    std::string url;
    std::optional<ByteRange> range;
};

struct Segment {
    MediaRef media;
    uint64_t number = 0;    // $Number$ (DASH) or media sequence number (HLS)
    uint64_t time = 0;      // start in `timescale` units relative to the period start (PTO removed)
    uint64_t duration = 0;  // in `timescale` units
    bool discontinuity = false;  // HLS EXT-X-DISCONTINUITY before this segment
};

// The newest segments a live snapshot lists when its window reaches further
// back (an MPD without timeShiftBufferDepth that started years ago would
// otherwise list billions of them).
constexpr uint64_t kMaxListedLive = 100000;

struct IndexRange {
    uint64_t first = 0;
    uint64_t end = 0;  // one past the last
    uint64_t size() const { return end > first ? end - first : 0; }
};

class SegmentSource {
  public:
    virtual ~SegmentSource() = default;
    virtual std::optional<uint64_t> Count() const = 0;
    virtual IndexRange Window(double nowUtcSec) const = 0;
    virtual Segment At(uint64_t position) const = 0;
    // True when Window() depends on the time asked about (live DASH).
    virtual bool Timed() const { return false; }
};

class SegmentIndex {
  public:
    SegmentIndex() = default;
    // Lists Window(listedAtUtcSec) of `source`, the newest kMaxListedLive
    // of it at most when the source is Timed().
    SegmentIndex(std::shared_ptr<const SegmentSource> source, double listedAtUtcSec);

    std::optional<uint64_t> Count() const;
    IndexRange Window(double nowUtcSec) const;
    Segment At(uint64_t position) const;

    // The listed segments, 0-based within the listed range.
    uint64_t size() const { return m_listed.size(); }
    bool empty() const { return size() == 0; }
    Segment operator[](uint64_t i) const;
    Segment front() const;
    Segment back() const;
    IndexRange Listed() const { return m_listed; }
    void clear() { *this = SegmentIndex(); }

  private:
    std::shared_ptr<const SegmentSource> m_source;
    IndexRange m_listed;
};

// A source over segments already made, for the few that are one whole file.
std::shared_ptr<const SegmentSource> FixedSegments(std::vector<Segment> segments);

#endif
