// A few attribute searches, not an XML parser: the session reads only
// availabilityStartTime, the segment list's timing and its SegmentURLs.
#include "Manifest.h"

#include <cstdlib>
#include <vector>

#include "StreamSourceTimeUtils.h"
#include "StreamTextUtils.h"

namespace {

// The value of attribute `name` in the element text [begin, end), or "".
std::string Attribute(const std::string& text, size_t begin, size_t end, const std::string& name) {
    // The leading space keeps a name from matching the tail of a longer one, and the "=\"" keeps
    // "media" from matching "mediaRange".
    const std::string key = " " + name + "=\"";
    const size_t at = text.find(key, begin);
    // The search runs through the whole text, so a hit at or past `end` belongs to a later element
    // and counts as absent.
    if (at == std::string::npos || at >= end) {
        return std::string();
    }
    const size_t valueStart = at + key.size();
    const size_t valueEnd = text.find('"', valueStart);
    if (valueEnd == std::string::npos || valueEnd > end) {
        return std::string();
    }
    return text.substr(valueStart, valueEnd - valueStart);
}

size_t ElementEnd(const std::string& text, size_t begin) {
    const size_t end = text.find('>', begin);
    // An element that is never closed extends to the end of the text.
    return end == std::string::npos ? text.size() : end;
}

std::string Resolve(const std::string& manifestUrl, const std::string& media) {
    if (media.find("://") != std::string::npos) {
        return media;
    }
    // Keeps the manifest's URL up to and including its last slash: "/live/manifest.mpd" with
    // "video/seg-1.m4s" gives "/live/video/seg-1.m4s".
    return manifestUrl.substr(0, manifestUrl.rfind('/') + 1) + media;
}

bool ReadSegment(const std::string& text, size_t at, const std::string& manifestUrl,
                 SegmentRef& segment) {
    const size_t end = ElementEnd(text, at);
    const std::string media = Attribute(text, at, end, "media");
    if (media.empty()) {
        return false;
    }
    segment.url = Resolve(manifestUrl, media);
    std::string range = Attribute(text, at, end, "mediaRange");
    if (!range.empty()) {
        // parseByteRange takes a writable, NUL-terminated buffer, hence the copy. Without a
        // mediaRange the segment stays unranged and is fetched whole.
        std::vector<char> writable(range.begin(), range.end());
        writable.push_back('\0');
        parseByteRange(writable.data(), segment.first, segment.last);
        segment.ranged = true;
    }
    return true;
}

}  // namespace

// Segments are appended and numbered from the size of out.segments, so `out` should come in empty.
// After a failure it may hold the part parsed so far.
bool ParseManifest(const std::string& text, const std::string& manifestUrl, Manifest& out,
                   std::string& error) {
    const size_t mpd = text.find("<MPD");
    if (mpd == std::string::npos) {
        error = "no <MPD> element";
        return false;
    }
    const std::string start = Attribute(text, mpd, ElementEnd(text, mpd), "availabilityStartTime");
    if (start.empty() || !StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(
                             start.c_str(), out.availabilityStartMs)) {
        error = "missing or invalid availabilityStartTime '" + start + "'";
        return false;
    }
    const size_t list = text.find("<SegmentList", mpd);
    if (list == std::string::npos) {
        error = "no <SegmentList> element";
        return false;
    }
    const size_t listEnd = ElementEnd(text, list);
    // atoll gives 0 for a missing or non-numeric attribute, so the test below catches those too
    // and keeps the division by timescale valid.
    const long long timescale = std::atoll(Attribute(text, list, listEnd, "timescale").c_str());
    const long long duration = std::atoll(Attribute(text, list, listEnd, "duration").c_str());
    if (timescale <= 0 || duration <= 0) {
        error = "segment list without timescale and duration";
        return false;
    }
    for (size_t at = text.find("<SegmentURL", listEnd); at != std::string::npos;
         at = text.find("<SegmentURL", at + 1)) {
        SegmentRef segment;
        if (!ReadSegment(text, at, manifestUrl, segment)) {
            error = "SegmentURL without media";
            return false;
        }
        segment.index = static_cast<int>(out.segments.size()) + 1;
        // The first segment starts at the availability start itself. With timescale 1000 and
        // duration 2000, segment 3 starts 2 * 2000 * 1000 / 1000 = 4000 ms later. Multiplying
        // before dividing keeps the precision of whole milliseconds.
        segment.startMs = static_cast<uint64_t>(out.availabilityStartMs) +
                          static_cast<uint64_t>((segment.index - 1) * duration * 1000 / timescale);
        out.segments.push_back(segment);
    }
    if (out.segments.empty()) {
        error = "the segment list names no segment";
        return false;
    }
    return true;
}
