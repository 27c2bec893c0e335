// Every addressing mode is reduced to runs of equal-length slots (a
// SegmentTimeline S element, or the whole period for @duration), and a live
// window is applied to a run arithmetically, so a live MPD that started in
// 1970 or an S@r of a billion costs only the segments actually listed.
// Ticks are in the representation's timescale and still include
// presentationTimeOffset until a Segment is made.

#include "DashSegments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ManifestReaders.h"
#include "NumberText.h"
#include "UriResolve.h"

namespace {

constexpr uint64_t kMaxSegments = 100000;  // per representation
// S@r above this is refused before any multiplication by @d.
constexpr uint64_t kMaxRepeat = uint64_t{1} << 40;
constexpr uint64_t kMaxTemplateWidth = 32;
constexpr uint64_t kDefaultStartNumber = 1;
// A period length computed in doubles may miss a whole count by rounding.
constexpr double kCountSlack = 1e-9;
constexpr double kMaxTicks = 9.0e18;

struct Slot {
    uint64_t number;
    uint64_t ticks;  // start, presentationTimeOffset included
    uint64_t duration;
};

// Slots ending in (lo, hi] are available; a static MPD has them all.
struct Window {
    bool live = false;
    uint64_t lo = 0;
    uint64_t hi = std::numeric_limits<uint64_t>::max();
};

uint64_t SecondsToTicks(double seconds, uint64_t timescale) {
    double ticks = seconds * static_cast<double>(timescale);
    if (!(ticks > 0)) {
        return 0;
    }
    return ticks >= kMaxTicks ? static_cast<uint64_t>(kMaxTicks) : static_cast<uint64_t>(ticks);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

Window MakeWindow(const PeriodTiming& timing, uint64_t timescale, uint64_t pto) {
    Window window;
    if (!timing.live) {
        return window;
    }
    window.live = true;
    window.hi = SaturatingAdd(pto, SecondsToTicks(timing.elapsedSec, timescale));
    if (timing.timeShiftSec >= 0) {
        window.lo =
            SaturatingAdd(pto, SecondsToTicks(timing.elapsedSec - timing.timeShiftSec, timescale));
    }
    return window;
}

ManifestResult TooMany() {
    return Fail(ManifestStatus::Unsupported,
                "a representation with more than " + std::to_string(kMaxSegments) + " segments");
}

// Appends the slots j in [0, count) of the run starting at `ticks`, numbered
// from `number`, that the window lets through. A live window keeps the
// newest slots when there are too many; a static list refuses them.
ManifestResult EmitRun(uint64_t ticks, uint64_t duration, uint64_t count, uint64_t number,
                       const Window& window, std::vector<Slot>& slots) {
    uint64_t first = window.lo > ticks ? (window.lo - ticks) / duration : 0;
    uint64_t end = window.hi >= ticks ? (window.hi - ticks) / duration : 0;
    end = std::min(end, count);
    if (first >= end) {
        return {};
    }
    if (end - first > kMaxSegments - slots.size()) {
        if (!window.live) {
            return TooMany();
        }
        first = std::max(first, end - std::min<uint64_t>(end, kMaxSegments));
    }
    for (uint64_t j = first; j < end; ++j) {
        slots.push_back(Slot{number + j, ticks + j * duration, duration});
    }
    if (slots.size() > kMaxSegments) {
        slots.erase(slots.begin(), slots.end() - kMaxSegments);
    }
    return {};
}

// The tick where an open run (S@r="-1") stops: the next S@t, else the end
// of the period, else (live) now.
bool OpenRunEnd(const pugi::xml_node& s, uint64_t pto, uint64_t timescale,
                const PeriodTiming& timing, const Window& window, uint64_t& end) {
    for (pugi::xml_node next = s.next_sibling(); next; next = next.next_sibling()) {
        if (LocalName(next) == "S") {
            uint64_t t = 0;
            if (ParseUint64(next.attribute("t").value(), t)) {
                end = t;
                return true;
            }
            break;
        }
    }
    bool known = timing.durationSec >= 0;
    end = known ? SaturatingAdd(pto, SecondsToTicks(timing.durationSec, timescale)) : 0;
    if (window.live) {
        end = known ? std::min(end, window.hi) : window.hi;
        return true;
    }
    return known;
}

ManifestResult ReadRepeat(const pugi::xml_node& s, int64_t& repeat) {
    repeat = 0;
    pugi::xml_attribute r = s.attribute("r");
    if (!r) {
        return {};
    }
    std::string_view text = r.value();
    uint64_t value = 0;
    if (text == "-1") {
        repeat = -1;
    } else if (ParseUint64(text, value) && value <= kMaxRepeat) {
        repeat = static_cast<int64_t>(value);
    } else {
        return Fail(ManifestStatus::Malformed,
                    "S@r \"" + std::string(text) + "\" is not a repeat count");
    }
    return {};
}

ManifestResult TimelineSlots(const SegmentInfo& info, const PeriodTiming& timing,
                             const Window& window, std::vector<Slot>& slots) {
    uint64_t timescale = info.timescale.value_or(1);
    uint64_t pto = info.presentationTimeOffset.value_or(0);
    uint64_t number = info.startNumber.value_or(kDefaultStartNumber);
    uint64_t ticks = 0;
    std::optional<uint64_t> lastStart;
    for (pugi::xml_node s = info.timeline.first_child(); s; s = s.next_sibling()) {
        if (LocalName(s) != "S") {
            continue;
        }
        std::optional<uint64_t> t, d;
        int64_t repeat = 0;
        for (ManifestResult r :
             {ReadUintAttribute(s, "t", t), ReadUintAttribute(s, "d", d), ReadRepeat(s, repeat)}) {
            if (!r.ok()) {
                return r;
            }
        }
        if (!d || *d == 0) {
            return Fail(ManifestStatus::Malformed, "SegmentTimeline S without a duration (@d)");
        }
        // Overlap by rounding is common, but a start before the previous
        // segment's would put the list out of time order.
        if (t && lastStart && *t < *lastStart) {
            return Fail(ManifestStatus::Malformed, "SegmentTimeline S@t=\"" + std::to_string(*t) +
                                                       "\" goes back before the previous segment");
        }
        ticks = t.value_or(ticks);
        uint64_t count = static_cast<uint64_t>(repeat) + 1;
        if (repeat < 0) {
            uint64_t end = 0;
            if (!OpenRunEnd(s, pto, timescale, timing, window, end)) {
                return Fail(ManifestStatus::Malformed,
                            "S@r=\"-1\" without a next S@t or a period end");
            }
            uint64_t span = end > ticks ? end - ticks : 0;
            count = span / *d + (span % *d != 0);
        }
        if (count > (std::numeric_limits<uint64_t>::max() - ticks) / *d) {
            return Fail(ManifestStatus::Malformed, "SegmentTimeline runs past the largest time");
        }
        if (ManifestResult r = EmitRun(ticks, *d, count, number, window, slots); !r.ok()) {
            return r;
        }
        if (count > 0) {
            lastStart = ticks + (count - 1) * *d;
        }
        ticks += count * *d;
        number += count;
    }
    return {};
}

ManifestResult DurationSlots(const SegmentInfo& info, const PeriodTiming& timing,
                             const Window& window, std::optional<uint64_t> listLength,
                             std::vector<Slot>& slots) {
    uint64_t timescale = info.timescale.value_or(1);
    uint64_t duration = *info.duration;
    uint64_t count = std::numeric_limits<uint64_t>::max();  // live: the window ends it
    if (listLength) {
        count = *listLength;
    } else if (timing.durationSec >= 0) {
        double exact =
            timing.durationSec * static_cast<double>(timescale) / static_cast<double>(duration);
        if (exact > static_cast<double>(kMaxSegments)) {
            return TooMany();
        }
        count = static_cast<uint64_t>(std::ceil(exact - kCountSlack));
    } else if (!window.live) {
        return Fail(ManifestStatus::Malformed,
                    "segment @duration without a Period@duration or "
                    "MPD@mediaPresentationDuration to end it");
    }
    return EmitRun(info.presentationTimeOffset.value_or(0), duration, count,
                   info.startNumber.value_or(kDefaultStartNumber), window, slots);
}

ManifestResult ParseRange(std::string_view text, ByteRange& range) {
    size_t dash = text.find('-');
    if (dash + 1 == text.size() && ParseUint64(text.substr(0, dash), range.first)) {
        return Fail(ManifestStatus::Unsupported,
                    "an open-ended byte range \"" + std::string(text) + "\"");
    }
    if (dash == std::string_view::npos || !ParseUint64(text.substr(0, dash), range.first) ||
        !ParseUint64(text.substr(dash + 1), range.last) || range.first > range.last) {
        return Fail(ManifestStatus::Malformed,
                    "byte range \"" + std::string(text) + "\" is not \"first-last\"");
    }
    return {};
}

// A URL attribute and its optional range attribute (Initialization
// sourceURL/range, SegmentURL media/mediaRange); a missing URL is the base.
ManifestResult ReadMediaRef(const pugi::xml_node& node, const char* urlName, const char* rangeName,
                            const std::string& baseUrl, MediaRef& ref) {
    pugi::xml_attribute url = node.attribute(urlName);
    ref.url = url ? ResolveUri(baseUrl, url.value()) : baseUrl;
    pugi::xml_attribute range = node.attribute(rangeName);
    if (range) {
        ref.range.emplace();
        return ParseRange(range.value(), *ref.range);
    }
    return {};
}

struct TemplateValues {
    const std::string& id;
    uint64_t bandwidth;
    std::optional<uint64_t> number;
    std::optional<uint64_t> time;
};

// "%0Nd" (or "%d") after an identifier: the zero-padded width.
bool ReadWidth(std::string_view format, uint64_t& width) {
    width = 0;
    if (format.empty()) {
        return true;
    }
    if (format.size() < 2 || format[0] != '%' || format.back() != 'd') {
        return false;
    }
    format = format.substr(1, format.size() - 2);
    if (format.empty()) {
        return true;
    }
    return format[0] == '0' && ParseUint64(format.substr(1), width) && width <= kMaxTemplateWidth;
}

ManifestResult ExpandIdentifier(std::string_view ident, const TemplateValues& values,
                                std::string& out) {
    size_t percent = ident.find('%');
    std::string_view name = ident.substr(0, percent);
    uint64_t width = 0;
    bool formatted = percent != std::string_view::npos;
    if (!ReadWidth(formatted ? ident.substr(percent) : std::string_view(), width) ||
        (formatted && name == "RepresentationID")) {
        return Fail(ManifestStatus::Malformed,
                    "SegmentTemplate identifier $" + std::string(ident) + "$ has a bad format");
    }
    std::optional<uint64_t> number;
    if (name == "RepresentationID") {
        out += values.id;
        return {};
    } else if (name == "Bandwidth") {
        number = values.bandwidth;
    } else if (name == "Number" || name == "Time") {
        number = name == "Number" ? values.number : values.time;
        if (!number) {
            return Fail(ManifestStatus::Malformed,
                        "SegmentTemplate@initialization uses $" + std::string(name) + "$");
        }
    } else {
        return Fail(ManifestStatus::Malformed,
                    "SegmentTemplate identifier $" + std::string(ident) + "$ is unknown");
    }
    std::string digits = std::to_string(*number);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
    return {};
}

ManifestResult ExpandTemplate(std::string_view text, const TemplateValues& values,
                              std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('$', pos);
        out.append(text.substr(pos, open - pos));
        if (open == std::string_view::npos) {
            break;
        }
        size_t close = text.find('$', open + 1);
        if (close == std::string_view::npos) {
            return Fail(ManifestStatus::Malformed,
                        "SegmentTemplate \"" + std::string(text) + "\" has an unclosed $");
        }
        std::string_view ident = text.substr(open + 1, close - open - 1);
        if (ident.empty()) {
            out += '$';
        } else if (ManifestResult r = ExpandIdentifier(ident, values, out); !r.ok()) {
            return r;
        }
        pos = close + 1;
    }
    return {};
}

ManifestResult ReadInit(const SegmentInfo& info, const std::string& baseUrl, Representation& rep) {
    if (info.kind == SegmentInfo::Kind::Template && info.initialization) {
        std::string url;
        TemplateValues values{rep.id, rep.bandwidth, std::nullopt, std::nullopt};
        if (ManifestResult r = ExpandTemplate(*info.initialization, values, url); !r.ok()) {
            return r;
        }
        rep.init = MediaRef{ResolveUri(baseUrl, url), std::nullopt};
    } else if (info.initElement) {
        rep.init.emplace();
        return ReadMediaRef(info.initElement, "sourceURL", "range", baseUrl, *rep.init);
    }
    return {};
}

Segment MakeSegment(const Slot& slot, uint64_t pto, MediaRef media) {
    Segment segment;
    segment.media = std::move(media);
    segment.number = slot.number;
    segment.time = slot.ticks > pto ? slot.ticks - pto : 0;
    segment.duration = slot.duration;
    return segment;
}

ManifestResult SlotsFor(const SegmentInfo& info, const PeriodTiming& timing,
                        std::optional<uint64_t> listLength, std::vector<Slot>& slots) {
    Window window =
        MakeWindow(timing, info.timescale.value_or(1), info.presentationTimeOffset.value_or(0));
    if (info.timeline) {
        return TimelineSlots(info, timing, window, slots);
    }
    if (info.duration && *info.duration > 0) {
        return DurationSlots(info, timing, window, listLength, slots);
    }
    return Fail(ManifestStatus::Malformed,
                info.kind == SegmentInfo::Kind::Template
                    ? "SegmentTemplate without @duration or SegmentTimeline"
                    : "SegmentList of several segments without @duration or SegmentTimeline");
}

ManifestResult BuildTemplate(const SegmentInfo& info, const PeriodTiming& timing,
                             const std::string& baseUrl, Representation& rep) {
    rep.addressing = info.timeline ? Addressing::TemplateTimeline : Addressing::TemplateNumber;
    if (!info.media) {
        return Fail(ManifestStatus::Malformed, "SegmentTemplate without @media");
    }
    std::vector<Slot> slots;
    if (ManifestResult r = SlotsFor(info, timing, std::nullopt, slots); !r.ok()) {
        return r;
    }
    for (const Slot& slot : slots) {
        std::string url;
        TemplateValues values{rep.id, rep.bandwidth, slot.number, slot.ticks};
        if (ManifestResult r = ExpandTemplate(*info.media, values, url); !r.ok()) {
            return r;
        }
        MediaRef media{ResolveUri(baseUrl, url), std::nullopt};
        rep.segments.push_back(MakeSegment(slot, rep.presentationTimeOffset, std::move(media)));
    }
    return {};
}

ManifestResult BuildList(const SegmentInfo& info, const PeriodTiming& timing,
                         const std::string& baseUrl, Representation& rep) {
    rep.addressing = Addressing::SegmentList;
    std::vector<Slot> slots;
    uint64_t startNumber = info.startNumber.value_or(kDefaultStartNumber);
    if (info.segmentUrls.size() == 1 && !info.timeline && !info.duration) {
        uint64_t whole = SecondsToTicks(std::max(timing.durationSec, 0.0), rep.timescale);
        slots.push_back(Slot{startNumber, rep.presentationTimeOffset, whole});
    } else if (ManifestResult r = SlotsFor(info, timing, info.segmentUrls.size(), slots); !r.ok()) {
        return r;
    }
    for (const Slot& slot : slots) {
        uint64_t index = slot.number - startNumber;
        if (index >= info.segmentUrls.size()) {
            break;
        }
        MediaRef media;
        if (ManifestResult r =
                ReadMediaRef(info.segmentUrls[index], "media", "mediaRange", baseUrl, media);
            !r.ok()) {
            return r;
        }
        rep.segments.push_back(MakeSegment(slot, rep.presentationTimeOffset, std::move(media)));
    }
    return {};
}

// SegmentBase, or a Representation with only a BaseURL: the whole file, or
// its index to be read once fetched.
ManifestResult BuildBase(const SegmentInfo& info, const PeriodTiming& timing,
                         const std::string& baseUrl, Representation& rep) {
    rep.addressing = Addressing::SegmentBase;
    if (info.indexRange) {
        rep.index = MediaRef{baseUrl, ByteRange{}};
        return ParseRange(*info.indexRange, *rep.index->range);
    }
    Segment whole;
    whole.media.url = baseUrl;
    whole.number = kDefaultStartNumber;
    whole.duration = SecondsToTicks(std::max(timing.durationSec, 0.0), rep.timescale);
    rep.segments.push_back(whole);
    return {};
}

ManifestResult ApplyUint(const pugi::xml_node& node, const char* name,
                         std::optional<uint64_t>& field) {
    std::optional<uint64_t> value;
    ManifestResult r = ReadUintAttribute(node, name, value);
    if (value) {
        field = value;
    }
    return r;
}

ManifestResult ApplyElement(const pugi::xml_node& node, SegmentInfo& info) {
    using Field = std::optional<uint64_t> SegmentInfo::*;
    constexpr std::pair<const char*, Field> kNumbers[] = {
        {"timescale", &SegmentInfo::timescale},
        {"presentationTimeOffset", &SegmentInfo::presentationTimeOffset},
        {"duration", &SegmentInfo::duration},
        {"startNumber", &SegmentInfo::startNumber}};
    for (auto [name, field] : kNumbers) {
        if (ManifestResult r = ApplyUint(node, name, info.*field); !r.ok()) {
            return r;
        }
    }
    if (info.timescale && *info.timescale == 0) {
        return Fail(ManifestStatus::Malformed, std::string(LocalName(node)) + "@timescale is 0");
    }
    for (auto [name, field] : {std::pair{"media", &info.media},
                               {"initialization", &info.initialization},
                               {"indexRange", &info.indexRange}}) {
        if (pugi::xml_attribute a = node.attribute(name)) {
            *field = a.value();
        }
    }
    if (pugi::xml_node init = ChildNamed(node, "Initialization")) {
        info.initElement = init;
    }
    if (pugi::xml_node timeline = ChildNamed(node, "SegmentTimeline")) {
        info.timeline = timeline;
    }
    std::vector<pugi::xml_node> urls;
    for (pugi::xml_node child : node.children()) {
        if (LocalName(child) == "SegmentURL") {
            urls.push_back(child);
        }
    }
    if (!urls.empty()) {
        info.segmentUrls = std::move(urls);
    }
    return {};
}

}  // namespace

std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element && LocalName(child) == name) {
            return child;
        }
    }
    return pugi::xml_node();
}

ManifestResult ReadUintAttribute(const pugi::xml_node& node, const char* name,
                                 std::optional<uint64_t>& out) {
    out.reset();
    pugi::xml_attribute a = node.attribute(name);
    if (!a) {
        return {};
    }
    uint64_t value = 0;
    if (!ParseUint64(a.value(), value)) {
        return Fail(ManifestStatus::Malformed, std::string(LocalName(node)) + "@" + name + " \"" +
                                                   a.value() + "\" is not a number");
    }
    out = value;
    return {};
}

ManifestResult MergeSegmentInfo(const pugi::xml_node& level, SegmentInfo& info) {
    // One level should carry at most one of these; if it carries several,
    // the most specific addressing wins.
    constexpr std::pair<const char*, SegmentInfo::Kind> kElements[] = {
        {"SegmentBase", SegmentInfo::Kind::Base},
        {"SegmentList", SegmentInfo::Kind::List},
        {"SegmentTemplate", SegmentInfo::Kind::Template}};
    for (auto [name, kind] : kElements) {
        if (pugi::xml_node node = ChildNamed(level, name)) {
            if (ManifestResult r = ApplyElement(node, info); !r.ok()) {
                return r;
            }
            info.kind = kind;
        }
    }
    return {};
}

ManifestResult BuildSegments(const SegmentInfo& info, const PeriodTiming& timing,
                             const std::string& baseUrl, Representation& rep) {
    rep.timescale = info.timescale.value_or(1);
    rep.presentationTimeOffset = info.presentationTimeOffset.value_or(0);
    if (ManifestResult r = ReadInit(info, baseUrl, rep); !r.ok()) {
        return r;
    }
    switch (info.kind) {
        case SegmentInfo::Kind::Template:
            return BuildTemplate(info, timing, baseUrl, rep);
        case SegmentInfo::Kind::List:
            return BuildList(info, timing, baseUrl, rep);
        case SegmentInfo::Kind::Base:
        case SegmentInfo::Kind::None:
            break;
    }
    return BuildBase(info, timing, baseUrl, rep);
}
