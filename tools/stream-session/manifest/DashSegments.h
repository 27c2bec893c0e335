#ifndef STREAM_SESSION_DASHSEGMENTS_H
#define STREAM_SESSION_DASHSEGMENTS_H

// Segment information of an MPD after inheritance: the attributes of
// SegmentBase, SegmentList and SegmentTemplate merged from Period over
// AdaptationSet over Representation, each level overriding only what it
// sets. Turning it into segments needs the period's timing and, for a live
// MPD, the window of segments available now.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Presentation.h"

struct SegmentInfo {
    enum class Kind { None, Base, List, Template } kind = Kind::None;
    std::optional<uint64_t> timescale;
    std::optional<uint64_t> presentationTimeOffset;
    std::optional<uint64_t> duration;
    std::optional<uint64_t> startNumber;
    std::optional<std::string> media;           // SegmentTemplate@media
    std::optional<std::string> initialization;  // SegmentTemplate@initialization
    std::optional<std::string> indexRange;      // SegmentBase@indexRange
    std::optional<uint64_t> endNumber;          // SegmentTemplate@endNumber, inclusive
    // availabilityTimeOffset of the innermost BaseURL or segment element
    // giving one, in seconds; +infinity for "INF".
    std::optional<double> availabilityTimeOffsetSec;
    pugi::xml_node initElement;               // <Initialization>
    pugi::xml_node indexElement;              // <RepresentationIndex>
    pugi::xml_node timeline;                  // <SegmentTimeline>
    std::vector<pugi::xml_node> segmentUrls;  // <SegmentURL> of the lowest list having any
};

// Where the period sits in time. For a live MPD, `originUtcSec` is the UTC
// time the period starts at (availabilityStartTime + Period@start),
// `timeShiftSec` the depth of the window (-1 for all segments since the
// start) and `listedAtUtcSec` the time whose window the index lists.
struct PeriodTiming {
    double durationSec = -1;  // -1 when unknown
    bool live = false;
    double originUtcSec = 0;
    double timeShiftSec = -1;
    double listedAtUtcSec = 0;
};

// Applies the segment elements that are children of `level` to `info`,
// after the availabilityTimeOffset of its BaseURL.
ManifestResult MergeSegmentInfo(const pugi::xml_node& level, SegmentInfo& info);

// Applies the availabilityTimeOffset of `level`'s BaseURL child to `info`:
// the MPD's own level has a BaseURL but no segment elements.
ManifestResult MergeBaseUrlOffset(const pugi::xml_node& level, SegmentInfo& info);

// Fills rep.addressing, timescale, init, index and segments from `info`;
// `baseUrl` is the representation's resolved BaseURL. The segments are an
// index over the document's runs, not a list: the cost is the text's.
ManifestResult BuildSegments(const SegmentInfo& info, const PeriodTiming& timing,
                             const std::string& baseUrl, Representation& rep);

// Local name of an element, without any namespace prefix.
std::string_view LocalName(const pugi::xml_node& node);

// First child element whose local name is `name`.
pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view name);

// Reads an optional unsigned attribute; Malformed when present but not a number.
ManifestResult ReadUintAttribute(const pugi::xml_node& node, const char* name,
                                 std::optional<uint64_t>& out);

#endif
