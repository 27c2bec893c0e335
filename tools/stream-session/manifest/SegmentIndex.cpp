/*
 * Forwards index queries to a shared segment source and fixes the listed range once, at
 * construction, so size() and operator[] stay constant while Window() can follow the clock.
 */
#include "SegmentIndex.h"

#include <utility>

#include "Presentation.h"

namespace {

class FixedSource : public SegmentSource {
  public:
    explicit FixedSource(std::vector<Segment> segments) : m_segments(std::move(segments)) {}
    std::optional<uint64_t> Count() const override { return m_segments.size(); }
    IndexRange Window(double) const override { return IndexRange{0, m_segments.size()}; }
    Segment At(uint64_t position) const override { return m_segments[position]; }

  private:
    std::vector<Segment> m_segments;
};

}  // namespace

SegmentIndex::SegmentIndex(std::shared_ptr<const SegmentSource> source, double listedAtUtcSec)
    : m_source(std::move(source)) {
    // The parameter was moved from above, so only m_source can be used here.
    m_listed = m_source->Window(listedAtUtcSec);
    if (m_source->Timed() && m_listed.size() > kMaxListedLive) {
        // Drops the oldest positions: a window of [0, 250000) is listed as [150000, 250000).
        m_listed.first = m_listed.end - kMaxListedLive;
    }
}

std::optional<uint64_t> SegmentIndex::Count() const {
    // Without a source the count is 0, since nullopt would mean a live index with no end.
    return m_source ? m_source->Count() : std::optional<uint64_t>(0);
}

IndexRange SegmentIndex::Window(double nowUtcSec) const {
    return m_source ? m_source->Window(nowUtcSec) : IndexRange{};
}

Segment SegmentIndex::At(uint64_t position) const {
    return m_source->At(position);
}

Segment SegmentIndex::operator[](uint64_t i) const {
    // `i` counts from the listed range's start, whereas At() takes a source position.
    return m_source->At(m_listed.first + i);
}

Segment SegmentIndex::front() const {
    return m_source->At(m_listed.first);
}

Segment SegmentIndex::back() const {
    // Requires a non-empty listing, as `end` is exclusive.
    return m_source->At(m_listed.end - 1);
}

std::shared_ptr<const SegmentSource> FixedSegments(std::vector<Segment> segments) {
    return std::make_shared<FixedSource>(std::move(segments));
}
