// The MPD is walked top-down once, each level handing the next its resolved
// BaseURL, its merged segment information and the attributes a
// Representation inherits. Period starts and durations are settled first,
// since a Period without @duration ends where the next one starts.

#include <limits>

#include <pugixml.hpp>

#include "DashDescriptors.h"
#include "DashSegments.h"
#include "ManifestReaders.h"
#include "StreamSourceTimeUtils.h"
#include "UriResolve.h"
#include "XsDuration.h"

namespace {

constexpr double kMsPerSecond = 1000;

// What one level hands to the next. It is passed as const and copied on the way down, so what one
// child merges in does not reach its siblings.
struct Level {
    std::string baseUrl;
    SegmentInfo segments;
};

// The MPD-wide times that ReadPeriod copies into each Period's timing, in seconds. A negative
// timeShiftSec means that no @timeShiftBufferDepth was given.
struct MpdTiming {
    bool live = false;
    double availabilityStartSec = 0;
    double nowSec = 0;
    double timeShiftSec = -1;
};

std::string Trimmed(const char* text) {
    std::string s(text);
    size_t first = s.find_first_not_of(" \t\r\n");
    size_t last = s.find_last_not_of(" \t\r\n");
    // Text of nothing but whitespace has no first character to keep and gives "", which also keeps
    // npos out of the length sum.
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// A level's BaseURL, resolved against the one above it.
Level Descend(const Level& above, const pugi::xml_node& node) {
    // Starts as a copy of the level above, so a node without a BaseURL keeps the inherited one.
    // The segment information is still the parent's here; the caller merges the node's own into
    // it.
    Level level = above;
    if (pugi::xml_node base = ChildNamed(node, "BaseURL")) {
        level.baseUrl = ResolveUri(above.baseUrl, Trimmed(base.child_value()));
    }
    return level;
}

// A missing attribute is not an error and leaves `seconds` as it was, so the caller's initial
// value, often -1, goes on meaning "not given".
ManifestResult ReadDuration(const pugi::xml_node& node, const char* name, double& seconds) {
    pugi::xml_attribute a = node.attribute(name);
    if (a && !ParseXsDuration(a.value(), seconds)) {
        return Fail(ManifestStatus::Malformed, std::string(LocalName(node)) + "@" + name + " \"" +
                                                   a.value() + "\" is not an xs:duration");
    }
    return {};
}

// Like ReadDuration, leaves `out` alone when the attribute is missing, which is how an inherited
// width or height survives. The range is checked before the cast, since a larger value would not
// fit an int.
ManifestResult ReadInt(const pugi::xml_node& node, const char* name, int& out) {
    std::optional<uint64_t> value;
    ManifestResult r = ReadUintAttribute(node, name, value);
    if (r.ok() && value && *value > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        return Fail(ManifestStatus::Malformed,
                    std::string(LocalName(node)) + "@" + name + " is too large");
    }
    if (value) {
        out = static_cast<int>(*value);
    }
    return r;
}

// xlink:href says that the element's content is to be fetched from elsewhere. Nothing here fetches
// it, so the element is refused rather than read as if it were empty.
ManifestResult RefuseRemote(const pugi::xml_node& node) {
    if (node.attribute("xlink:href")) {
        return Fail(ManifestStatus::Unsupported,
                    "a remote " + std::string(LocalName(node)) + " (xlink:href)");
    }
    return {};
}

// Attributes a Representation takes from its AdaptationSet unless it sets them.
ManifestResult ReadCommonAttributes(const pugi::xml_node& node, Representation& rep) {
    // The test is for presence, not content: codecs="" on a Representation does replace the
    // inherited value.
    if (pugi::xml_attribute a = node.attribute("codecs")) {
        rep.codecs = a.value();
    }
    if (pugi::xml_attribute a = node.attribute("mimeType")) {
        rep.mimeType = a.value();
    }
    ManifestResult r = ReadInt(node, "width", rep.width);
    return r.ok() ? ReadInt(node, "height", rep.height) : r;
}

ManifestResult ReadRepresentation(const pugi::xml_node& node, const Level& setLevel,
                                  const Representation& inherited, const PeriodTiming& timing,
                                  size_t position, Representation& rep) {
    // The inherited values go in first and the node's own are laid over them. The id is set before
    // anything can fail, because ReadAdaptationSet names an unreadable Representation by it.
    rep = inherited;
    rep.id = node.attribute("id") ? node.attribute("id").value() : std::to_string(position);
    std::optional<uint64_t> bandwidth;
    rep.protections = ReadProtections(node);
    ReadEssentials(node, rep.choice, rep.choiceNote);
    // Both reads run while the list is built, before the first check; if both fail, the one listed
    // first is reported.
    for (ManifestResult r :
         {ReadCommonAttributes(node, rep), ReadUintAttribute(node, "bandwidth", bandwidth)}) {
        if (!r.ok()) {
            return r;
        }
    }
    rep.bandwidth = bandwidth.value_or(0);
    Level level = Descend(setLevel, node);
    // The Representation's own segment elements are the last to be merged, after those of the
    // Period and the AdaptationSet, so BuildSegments gets the sum of all three levels.
    if (ManifestResult r = MergeSegmentInfo(node, level.segments); !r.ok()) {
        return r;
    }
    return BuildSegments(level.segments, timing, level.baseUrl, rep);
}

// contentType, else the top of the media type; subtitles carried as
// application/mp4 or TTML are text, not "application".
std::string ContentTypeOf(const pugi::xml_node& node, const Representation& inherited) {
    std::string type = node.attribute("contentType").value();
    std::string mime = inherited.mimeType;
    std::string codecs = inherited.codecs;
    // With no mimeType on the set, its first Representation speaks for all of them. A set without
    // one yields empty strings, since pugixml's null nodes and attributes read as "".
    if (mime.empty()) {
        pugi::xml_node first = ChildNamed(node, "Representation");
        mime = first.attribute("mimeType").value();
        codecs = codecs.empty() ? first.attribute("codecs").value() : codecs;
    }
    if (type.empty() && IsTextMedia(mime, codecs)) {
        return "text";
    }
    // "video/mp4" gives "video"; a type without a slash is kept whole, as substr then runs to the
    // end.
    return type.empty() ? mime.substr(0, mime.find('/')) : type;
}

ManifestResult ReadAdaptationSet(const pugi::xml_node& node, const Level& periodLevel,
                                 const PeriodTiming& timing, size_t position, AdaptationSet& set) {
    Representation inherited;
    set.protections = ReadProtections(node);
    ReadEssentials(node, set.choice, set.choiceNote);
    // A failure here or in the set's segment information is returned and ends the whole parse,
    // unlike a failure inside a single Representation.
    for (ManifestResult r : {RefuseRemote(node), ReadCommonAttributes(node, inherited)}) {
        if (!r.ok()) {
            return r;
        }
    }
    // The position among the sets read so far stands in for a missing id, so the first set is "0".
    set.id = node.attribute("id") ? node.attribute("id").value() : std::to_string(position);
    set.contentType = ContentTypeOf(node, inherited);
    set.lang = node.attribute("lang").value();
    ReadSetRanking(node, set);
    Level level = Descend(periodLevel, node);
    if (ManifestResult r = MergeSegmentInfo(node, level.segments); !r.ok()) {
        return r;
    }
    for (pugi::xml_node child : node.children()) {
        if (LocalName(child) != "Representation") {
            continue;
        }
        Representation rep;
        ManifestResult r =
            ReadRepresentation(child, level, inherited, timing, set.representations.size(), rep);
        // This status is passed up through ReadPeriod and ends the parse; turned into a stub, it
        // would let the loop go on to the next Representation.
        if (r.status == ManifestStatus::TimeLimit) {
            return r;
        }
        if (!r.ok()) {
            // A Representation that cannot be read is kept as a stub that
            // says why, naming it, since the same element may repeat in
            // every Representation; the others still play.
            Representation stub;
            // The stub is built afresh, so segments or attributes read before the failure do not
            // stay behind. It is still added to the set, which keeps the positions used as ids for
            // later Representations in step with the document.
            stub.id = rep.id;
            stub.bandwidth = rep.bandwidth;
            stub.choice = Choice::Never;
            stub.unreadable = r.status;
            stub.choiceNote = "Representation id=\"" + rep.id + "\": " + r.message;
            rep = std::move(stub);
        }
        set.representations.push_back(std::move(rep));
    }
    return {};
}

ManifestResult ReadPeriod(const pugi::xml_node& node, const Level& mpdLevel, const MpdTiming& mpd,
                          Period& period) {
    PeriodTiming timing;
    // PlacePeriods has settled start and duration by now; the duration is still negative when
    // nothing in the document gives it.
    timing.durationSec = period.durationSec;
    timing.live = mpd.live;
    // Turns Period time into wall-clock time: an availability start of 1000 s and a Period start
    // of 30 s give 1030. A static MPD without @availabilityStartTime counts from 0.
    timing.originUtcSec = mpd.availabilityStartSec + period.startSec;
    timing.timeShiftSec = mpd.timeShiftSec;
    timing.listedAtUtcSec = mpd.nowSec;
    Level level = Descend(mpdLevel, node);
    if (ManifestResult r = MergeSegmentInfo(node, level.segments); !r.ok()) {
        return r;
    }
    for (pugi::xml_node child : node.children()) {
        if (LocalName(child) != "AdaptationSet") {
            continue;
        }
        AdaptationSet set;
        ManifestResult r = ReadAdaptationSet(child, level, timing, period.sets.size(), set);
        // Unreadable Representations have already become stubs in ReadAdaptationSet, so what
        // arrives here concerns the set as a whole or the time limit.
        if (!r.ok()) {
            return r;
        }
        period.sets.push_back(std::move(set));
    }
    return {};
}

// Starts and durations of all Periods: a missing @start follows the
// previous Period, a missing @duration reaches the next start or the end of
// the presentation.
ManifestResult PlacePeriods(const std::vector<pugi::xml_node>& nodes, double mpdDuration,
                            std::vector<Period>& periods) {
    // One entry for each node, in the same order: ParseDash later pairs nodes[i] with periods[i].
    periods.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        Period& p = periods[i];
        p.id = nodes[i].attribute("id").value();
        // The mark for a missing @start. Every Period that gets through this loop has a start of 0
        // or more.
        p.startSec = -1;
        for (ManifestResult r :
             {RefuseRemote(nodes[i]), ReadDuration(nodes[i], "start", p.startSec),
              ReadDuration(nodes[i], "duration", p.durationSec)}) {
            if (!r.ok()) {
                return r;
            }
        }
        if (p.startSec < 0 && i == 0) {
            p.startSec = 0;
        } else if (p.startSec < 0 && periods[i - 1].durationSec >= 0) {
            // Uses the previous Period's own @duration, as the derived ones are filled in by the
            // second loop: a start of 0 and a duration of 30 put this Period at 30.
            p.startSec = periods[i - 1].startSec + periods[i - 1].durationSec;
        } else if (p.startSec < 0) {
            return Fail(ManifestStatus::Unsupported,
                        "a Period without @start after one of unknown duration");
        }
    }
    // A second pass, because a duration may depend on the start of the Period after it. With
    // starts 0 and 30 and an MPD duration of 100, the Periods last 30 and 70.
    for (size_t i = 0; i < periods.size(); ++i) {
        double end = i + 1 < periods.size() ? periods[i + 1].startSec : mpdDuration;
        // A stated @duration is kept. An unknown MPD duration is negative and so lies before any
        // start, which leaves the last Period's duration unknown; a next start earlier than this
        // one does the same.
        if (periods[i].durationSec < 0 && end >= periods[i].startSec) {
            periods[i].durationSec = end - periods[i].startSec;
        }
    }
    return {};
}

ManifestResult ReadMpdTiming(const pugi::xml_node& mpd, double nowUtcSec, MpdTiming& timing,
                             Presentation& out) {
    // MPD@type may be left out, and its default is "static".
    std::string type = mpd.attribute("type") ? mpd.attribute("type").value() : "static";
    if (type != "static" && type != "dynamic") {
        return Fail(ManifestStatus::Unsupported, "MPD@type \"" + type + "\"");
    }
    timing.live = out.live = type == "dynamic";
    timing.nowSec = nowUtcSec;
    LiveTiming& live = out.timing;
    // All five are read before the first check, and each keeps its initial value when its
    // attribute is missing.
    for (ManifestResult r :
         {ReadDuration(mpd, "mediaPresentationDuration", out.durationSec),
          ReadDuration(mpd, "timeShiftBufferDepth", timing.timeShiftSec),
          ReadDuration(mpd, "minimumUpdatePeriod", live.minimumUpdatePeriodSec),
          ReadDuration(mpd, "suggestedPresentationDelay", live.suggestedPresentationDelaySec),
          ReadDuration(mpd, "minBufferTime", live.minBufferTimeSec)}) {
        if (!r.ok()) {
            return r;
        }
    }
    pugi::xml_attribute ast = mpd.attribute("availabilityStartTime");
    double astMs = 0;
    if (ast && !StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(ast.value(), astMs)) {
        return Fail(ManifestStatus::Malformed, std::string("MPD@availabilityStartTime \"") +
                                                   ast.value() + "\" is not a date-time");
    }
    // Live Periods are placed on the clock by this time, so without it ReadPeriod would have no
    // origin to add their starts to.
    if (timing.live && !ast) {
        return Fail(ManifestStatus::Malformed,
                    "MPD@type=\"dynamic\" without @availabilityStartTime");
    }
    // The time helper works in milliseconds, everything in this walk in seconds.
    timing.availabilityStartSec = live.availabilityStartSec = astMs / kMsPerSecond;
    live.timeShiftBufferDepthSec = timing.timeShiftSec;
    return {};
}

// The MPD's Location and UTCTiming children, for a live player.
void ReadLiveElements(const pugi::xml_node& mpd, const std::string& finalUrl, LiveTiming& live) {
    for (pugi::xml_node child : mpd.children()) {
        // The first Location with text wins; an empty one leaves `location` empty, so a later one
        // can still fill it. It is resolved against the URL the MPD came from, not against a
        // BaseURL.
        if (LocalName(child) == "Location" && live.location.empty()) {
            const std::string text = Trimmed(child.child_value());
            live.location = text.empty() ? std::string() : ResolveUri(finalUrl, text);
        } else if (LocalName(child) == "UTCTiming") {
            // Every UTCTiming is kept, in document order.
            live.utcTimings.push_back(MakeUtcTiming(child.attribute("schemeIdUri").value(),
                                                    child.attribute("value").value()));
        }
    }
}

// The name of the first start tag, past the prolog's declarations,
// comments and doctype; empty when there is none. It tells broken XML that
// meant to be an MPD from another document (an HTML error page).
std::string_view FirstTagName(std::string_view text) {
    // Scans the raw text, because it is asked only when the XML parser has already given up on it.
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        std::string_view rest = text.substr(pos + 1);
        if (rest.substr(0, 3) == "!--") {
            // A comment is skipped as a whole, since it may quote tags. One that is never closed
            // swallows the rest of the text and ends the search.
            size_t end = text.find("-->", pos);
            pos = end == std::string_view::npos ? text.size() : end + 3;
        } else if (!rest.empty() && (rest[0] == '?' || rest[0] == '!')) {
            // Steps past "<?" or "<!" only and lets the next find go on from there. Declarations
            // inside a doctype start with "<!" as well and are passed the same way.
            pos += 2;
        } else {
            size_t end = rest.find_first_of(" \t\r\n/>");
            return rest.substr(0, end);
        }
    }
    return {};
}

bool IsMpdName(std::string_view name) {
    // Drops a namespace prefix, so "mpd:MPD" counts as well as "MPD".
    size_t colon = name.find(':');
    return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "MPD";
}

// `mpd` is only a handle into `doc`, so the caller must keep `doc` alive as long as it uses the
// node or any node reached from it.
ManifestResult LoadMpd(const std::string& text, pugi::xml_document& doc, pugi::xml_node& mpd) {
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    // Broken XML is told apart by its first tag: "<MPD" cut short is a malformed manifest, while
    // an HTML page or an empty body is no manifest at all.
    if (!parsed && !IsMpdName(FirstTagName(text))) {
        return Fail(ManifestStatus::NotAManifest,
                    std::string(kNotAManifest) + " (a document that is not XML)");
    }
    if (!parsed) {
        return Fail(ManifestStatus::Malformed, std::string("MPD is not well-formed XML: ") +
                                                   parsed.description() + " at offset " +
                                                   std::to_string(parsed.offset));
    }
    mpd = doc.document_element();
    if (!IsMpdName(mpd.name())) {
        return Fail(ManifestStatus::NotAManifest,
                    std::string(kNotAManifest) + " (its XML root element is <" + mpd.name() + ">)");
    }
    return {};
}

// A BaseURL, checked once before any is resolved: a control byte would be
// fetched cut or altered, and a huge one repeats in every URL made from it.
ManifestResult CheckBaseUrl(const pugi::xml_node& node) {
    // Trimmed first, so line breaks and tabs around the URL are allowed and only those inside it
    // are refused.
    std::string url = Trimmed(node.child_value());
    if (UriHasControlByte(url)) {
        return Fail(ManifestStatus::Malformed,
                    "BaseURL " + QuotedUri(url) + " holds a control byte");
    }
    if (url.size() > kMaxUriBytes) {
        return Fail(ManifestStatus::Unsupported, "a BaseURL of " + std::to_string(url.size()) +
                                                     " bytes, over the limit of " +
                                                     std::to_string(kMaxUriBytes));
    }
    return {};
}

// One walk over the document before anything is built from it: its BaseURLs,
// and its count of Representations, each of which costs far more to hold
// than its text (a 40 MB MPD of a million would take gigabytes).
ManifestResult CheckDocumentLimits(const pugi::xml_node& root) {
    // Counts over all Periods and sets together, not for each set.
    uint64_t representations = 0;
    // Walks in document order without recursion, so deeply nested elements cost no stack.
    for (pugi::xml_node node = root; node;) {
        if (node.type() == pugi::node_element) {
            const std::string_view name = LocalName(node);
            if (name == "BaseURL") {
                if (ManifestResult r = CheckBaseUrl(node); !r.ok()) {
                    return r;
                }
            } else if (name == "Representation" && ++representations > kMaxRepresentations) {
                return Fail(ManifestStatus::Unsupported,
                            "the MPD holds more than the " + std::to_string(kMaxRepresentations) +
                                " Representations a presentation may have");
            }
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // At a leaf, climbs to the nearest ancestor that has a next sibling, but not above the
        // root. For a root holding A(B) and C the order is root, A, B, C.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
        }
        // Back at the root everything has been visited, and the null node ends the loop.
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
    return {};
}

}  // namespace

ManifestResult ParseDash(const std::string& text, const std::string& finalUrl, double nowUtcSec,
                         Presentation& out) {
    // Clears whatever an earlier parse left. After a failure `out` may be partly filled, so it
    // counts only when the result is ok.
    out = Presentation();
    out.kind = Presentation::Kind::Dash;
    pugi::xml_document doc;
    pugi::xml_node mpd;
    MpdTiming timing;
    if (ManifestResult r = LoadMpd(text, doc, mpd); !r.ok()) {
        return r;
    }
    if (ManifestResult r = ReadMpdTiming(mpd, nowUtcSec, timing, out); !r.ok()) {
        return r;
    }
    ReadLiveElements(mpd, finalUrl, out.timing);
    // Has to come before PlacePeriods and ReadPeriod, which resolve the BaseURLs and build the
    // Representations that these limits are meant to bound.
    if (ManifestResult r = CheckDocumentLimits(mpd); !r.ok()) {
        return r;
    }
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node child : mpd.children()) {
        if (LocalName(child) == "Period") {
            nodes.push_back(child);
        }
    }
    if (ManifestResult r = PlacePeriods(nodes, out.durationSec, out.periods); !r.ok()) {
        return r;
    }
    // The outermost base is the URL the MPD was finally served from; the MPD's own BaseURL is
    // resolved against it.
    Level top = Descend(Level{finalUrl, {}}, mpd);
    if (ManifestResult r = MergeBaseUrlOffset(mpd, top.segments); !r.ok()) {
        return r;
    }
    // Runs only after PlacePeriods has placed all Periods, as each one's segments are built from
    // its start and duration.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (ManifestResult r = ReadPeriod(nodes[i], top, timing, out.periods[i]); !r.ok()) {
            return r;
        }
    }
    // A static MPD without its own duration ends where its last Period ends: a start of 30 and a
    // duration of 60 give 90. A live one stays open-ended, since Periods may still be added.
    if (out.durationSec < 0 && !out.live && !out.periods.empty() &&
        out.periods.back().durationSec >= 0) {
        out.durationSec = out.periods.back().startSec + out.periods.back().durationSec;
    }
    return {};
}
