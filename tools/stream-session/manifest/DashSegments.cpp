// Every addressing mode is reduced to runs of equal-length slots (a
// SegmentTimeline S element, or the whole period for @duration), kept as
// they are: the index answers "segment n" from its run arithmetically, and a
// live window is applied to a run the same way, so a live MPD that started
// in 1970 or an S@r of a billion costs only its text. Ticks are in the
// representation's timescale and still include presentationTimeOffset until
// a Segment is made.

#include "DashSegments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ManifestReaders.h"
#include "NumberText.h"
#include "PeriodWindow.h"
#include "UriResolve.h"

namespace {

// S@r above this is refused before any multiplication by @d.
constexpr uint64_t kMaxRepeat = uint64_t{1} << 40;
// The most segments one representation may address: beyond it a count
// computed in doubles from Period@duration / @duration is no longer exact.
constexpr double kMaxSegmentCount = 9007199254740992.0;  // 2^53
constexpr uint64_t kMaxTemplateWidth = 32;
constexpr uint64_t kDefaultStartNumber = 1;
// A period length computed in doubles may miss a whole count by rounding.
constexpr double kCountSlack = 1e-9;
constexpr double kMaxTicks = 9.0e18;
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// `count` slots of `duration` from `ticks`, numbered from `number`, the
// first of which is at index position `position`.
struct Run {
    uint64_t ticks;
    uint64_t duration;
    uint64_t count;
    uint64_t number;
    uint64_t position;
};

uint64_t SecondsToTicks(double seconds, uint64_t timescale) {
    double ticks = seconds * static_cast<double>(timescale);
    if (!(ticks > 0)) {
        return 0;
    }
    return ticks >= kMaxTicks ? static_cast<uint64_t>(kMaxTicks) : static_cast<uint64_t>(ticks);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > kMaxU64 - b ? kMaxU64 : a + b;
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

// A SegmentURL as written: its media reference (empty: the base) and range.
struct ListRef {
    std::optional<std::string> media;
    std::optional<ByteRange> range;
};

// When segments of the index are available: ticks in (lo, hi] end inside
// the window at `nowUtcSec`.
struct Availability {
    bool live = false;
    double originUtcSec = 0;  // availabilityStartTime + Period@start
    double timeShiftSec = -1;
    double offsetSec = 0;  // availabilityTimeOffset: this much before its end; may be infinite
};

// The index of a SegmentTemplate or a SegmentList: runs of slots, and how a
// slot becomes a URL. The base is split once, not per segment.
class RunSource : public SegmentSource {
  public:
    std::vector<Run> runs;
    bool open = false;  // the last run reaches as far as the window does
    uint64_t timescale = 1;
    uint64_t pto = 0;
    Availability availability;
    ResolvedBase base;
    std::optional<std::string> media;  // a template; else `refs`
    std::vector<ListRef> refs;
    uint64_t refsOffset = 0;  // refs[position + refsOffset]: a Period's part of a shared list
    std::string id;
    uint64_t bandwidth = 0;

    bool Timed() const override { return availability.live; }

    // An infinite offset cannot make an open run's segments exist before
    // they start: there it counts as the length of one segment.
    double FiniteOffset() const {
        if (!std::isinf(availability.offsetSec)) {
            return availability.offsetSec;
        }
        const uint64_t longest = runs.empty() ? 0 : runs.back().duration;
        return static_cast<double>(longest) / static_cast<double>(std::max<uint64_t>(timescale, 1));
    }

    std::optional<uint64_t> Count() const override {
        if (open) {
            return std::nullopt;
        }
        return Total();
    }

    IndexRange Window(double nowUtcSec) const override {
        if (!availability.live) {
            return IndexRange{0, Total()};
        }
        const double elapsed = nowUtcSec - availability.originUtcSec;
        const uint64_t hi = SaturatingAdd(pto, SecondsToTicks(elapsed + FiniteOffset(), timescale));
        const uint64_t lo =
            availability.timeShiftSec < 0
                ? 0
                : SaturatingAdd(pto,
                                SecondsToTicks(elapsed - availability.timeShiftSec, timescale));
        IndexRange range;
        bool found = false;
        for (const Run& run : runs) {
            if (run.duration == 0) {  // a single SegmentURL for a Period of unknown length
                return IndexRange{0, Total()};
            }
            uint64_t first = lo > run.ticks ? (lo - run.ticks) / run.duration : 0;
            uint64_t end = hi >= run.ticks ? (hi - run.ticks) / run.duration : 0;
            if (std::isinf(availability.offsetSec) && !(open && &run == &runs.back())) {
                end = run.count;  // "INF": every segment the document lists
            }
            end = std::min(end, run.count);
            if (first >= end) {
                continue;
            }
            if (!found) {
                range.first = run.position + first;
                found = true;
            }
            range.end = run.position + end;
        }
        range.end = std::min(range.end, Total());  // a SegmentList ends with its references
        range.first = std::min(range.first, range.end);
        return range;
    }

    Segment At(uint64_t position) const override {
        auto it = std::upper_bound(runs.begin(), runs.end(), position,
                                   [](uint64_t p, const Run& run) { return p < run.position; });
        const Run& run = *(it - 1);
        const uint64_t j = position - run.position;
        Segment segment;
        segment.number = run.number + j;
        const uint64_t ticks = run.ticks + j * run.duration;
        segment.time = ticks > pto ? ticks - pto : 0;
        segment.duration = run.duration;
        if (media) {
            std::string url;
            TemplateValues values{id, bandwidth, segment.number, ticks};
            ExpandTemplate(*media, values, url);  // checked when the index was built
            segment.media.url = base.Resolve(url);
        } else {
            const ListRef& ref = refs[position + refsOffset];
            segment.media.url = ref.media ? base.Resolve(*ref.media) : base.Url();
            segment.media.range = ref.range;
        }
        return segment;
    }

  private:
    uint64_t Total() const {
        uint64_t total = runs.empty() ? 0 : runs.back().position + runs.back().count;
        const uint64_t listed = refs.size() > refsOffset ? refs.size() - refsOffset : 0;
        return media ? total : std::min<uint64_t>(total, listed);
    }
};

ManifestResult TooMany(const std::string& what) {
    return Fail(ManifestStatus::Unsupported,
                what + " gives more than the 2^53 segments one representation may have");
}

// Appends a run; refuses numbers or times that would not fit 64 bits.
ManifestResult AddRun(uint64_t ticks, uint64_t duration, uint64_t count, uint64_t& number,
                      RunSource& source) {
    if (count == 0) {
        return {};
    }
    if (count - 1 > kMaxU64 - number) {
        return Fail(ManifestStatus::Malformed,
                    "@startNumber \"" + std::to_string(number) + "\" leaves no room for " +
                        std::to_string(count) + " segment numbers in 64 bits");
    }
    if (count > (kMaxU64 - ticks) / duration) {
        return Fail(ManifestStatus::Malformed,
                    "segment times from " + std::to_string(ticks) +
                        " (@presentationTimeOffset or S@t) run past the largest time");
    }
    uint64_t position =
        source.runs.empty() ? 0 : source.runs.back().position + source.runs.back().count;
    if (position > kMaxU64 - count) {
        return TooMany("SegmentTimeline");
    }
    source.runs.push_back(Run{ticks, duration, count, number, position});
    number += count - 1;
    number = number == kMaxU64 ? kMaxU64 : number + 1;
    return {};
}

// The tick where an open run (S@r="-1") stops: the next S@t, else the end
// of the period; false when neither is known (a live run then stays open).
bool OpenRunEnd(const pugi::xml_node& s, uint64_t pto, uint64_t timescale,
                const PeriodTiming& timing, uint64_t& end) {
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
    if (timing.durationSec < 0) {
        return false;
    }
    end = SaturatingAdd(pto, SecondsToTicks(timing.durationSec, timescale));
    return true;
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
                    "S@r \"" + std::string(text) + "\" is not a repeat count (0 to 2^40, or -1)");
    }
    return {};
}

// An open run's count, which the window ends long before: 2^62 at most,
// so positions after any earlier runs still fit, and as many as keep the
// numbers and times in 64 bits.
constexpr uint64_t kMaxOpenCount = uint64_t{1} << 62;

uint64_t OpenCount(uint64_t ticks, uint64_t duration, uint64_t number) {
    return std::min({(kMaxU64 - ticks) / duration, kMaxU64 - number, kMaxOpenCount});
}

ManifestResult TimelineRuns(const SegmentInfo& info, const PeriodTiming& timing,
                            RunSource& source) {
    uint64_t number = info.startNumber.value_or(kDefaultStartNumber);
    uint64_t ticks = 0;
    std::optional<uint64_t> lastStart;
    for (pugi::xml_node s = info.timeline.first_child(); s; s = s.next_sibling()) {
        if (LocalName(s) != "S") {
            continue;
        }
        if (source.open) {
            break;  // an open run without a next S@t ends the timeline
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
            if (OpenRunEnd(s, source.pto, source.timescale, timing, end)) {
                uint64_t span = end > ticks ? end - ticks : 0;
                count = span / *d + (span % *d != 0);
            } else if (timing.live) {
                count = OpenCount(ticks, *d, number);
                source.open = true;
            } else {
                return Fail(ManifestStatus::Malformed,
                            "S@r=\"-1\" without a next S@t or a period end");
            }
        }
        if (count > (kMaxU64 - ticks) / *d) {
            return Fail(ManifestStatus::Malformed, "SegmentTimeline runs past the largest time");
        }
        if (ManifestResult r = AddRun(ticks, *d, count, number, source); !r.ok()) {
            return r;
        }
        if (count > 0) {
            lastStart = ticks + (count - 1) * *d;
        }
        ticks += count * *d;
    }
    return {};
}

ManifestResult DurationRuns(const SegmentInfo& info, const PeriodTiming& timing,
                            std::optional<uint64_t> listLength, RunSource& source) {
    uint64_t duration = *info.duration;
    uint64_t number = info.startNumber.value_or(kDefaultStartNumber);
    uint64_t count = 0;
    if (listLength) {
        count = *listLength;
    } else if (timing.durationSec >= 0) {
        double exact = timing.durationSec * static_cast<double>(source.timescale) /
                       static_cast<double>(duration);
        if (exact > kMaxSegmentCount) {
            return TooMany("@duration " + std::to_string(duration) + " over a Period of " +
                           std::to_string(timing.durationSec) + " s");
        }
        // A segment longer than the whole Period is still its one segment,
        // however small the fraction it leaves under the slack.
        count = exact > 0
                    ? std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(exact - kCountSlack)))
                    : 0;
    } else if (timing.live) {
        count = OpenCount(source.pto, duration, number);
        source.open = true;
        return AddRun(source.pto, duration, count, number, source);
    } else {
        return Fail(ManifestStatus::Malformed,
                    "segment @duration without a Period@duration or "
                    "MPD@mediaPresentationDuration to end it");
    }
    if (count > 0 && count - 1 > kMaxU64 - number) {
        return Fail(ManifestStatus::Malformed,
                    "@startNumber \"" + std::to_string(number) + "\" leaves no room for " +
                        std::to_string(count) + " segment numbers in 64 bits");
    }
    if (count > 0 && count > (kMaxU64 - source.pto) / duration) {
        return Fail(ManifestStatus::Malformed,
                    "@presentationTimeOffset \"" + std::to_string(source.pto) +
                        "\" leaves no room for the period's segments in 64 bits");
    }
    return AddRun(source.pto, duration, count, number, source);
}

ManifestResult RunsFor(const SegmentInfo& info, const PeriodTiming& timing,
                       std::optional<uint64_t> listLength, RunSource& source) {
    if (info.timeline) {
        return TimelineRuns(info, timing, source);
    }
    if (info.duration && *info.duration > 0) {
        return DurationRuns(info, timing, listLength, source);
    }
    return Fail(ManifestStatus::Malformed,
                info.kind == SegmentInfo::Kind::Template
                    ? "SegmentTemplate without @duration or SegmentTimeline"
                    : "SegmentList of several segments without @duration or SegmentTimeline");
}

// A document URI with a control byte would be fetched cut or altered.
ManifestResult CheckUri(const char* what, std::string_view uri) {
    if (UriHasControlByte(uri)) {
        return Fail(ManifestStatus::Malformed,
                    std::string(what) + " " + QuotedUri(uri) + " holds a control byte");
    }
    if (uri.size() > kMaxUriBytes) {
        return Fail(ManifestStatus::Unsupported,
                    std::string(what) + " of " + std::to_string(uri.size()) +
                        " bytes, over the limit of " + std::to_string(kMaxUriBytes));
    }
    return {};
}

// A URL attribute and its optional range attribute (Initialization
// sourceURL/range, SegmentURL media/mediaRange), unresolved.
ManifestResult ReadListRef(const pugi::xml_node& node, const char* urlName, const char* rangeName,
                           ListRef& ref) {
    if (pugi::xml_attribute url = node.attribute(urlName)) {
        std::string what = std::string(LocalName(node)) + "@" + urlName;
        if (ManifestResult r = CheckUri(what.c_str(), url.value()); !r.ok()) {
            return r;
        }
        ref.media = url.value();
    }
    pugi::xml_attribute range = node.attribute(rangeName);
    if (range) {
        ref.range.emplace();
        return ParseRange(range.value(), *ref.range);
    }
    return {};
}

ManifestResult ReadInit(const SegmentInfo& info, const ResolvedBase& base, Representation& rep) {
    if (info.kind == SegmentInfo::Kind::Template && info.initialization) {
        std::string url;
        TemplateValues values{rep.id, rep.bandwidth, std::nullopt, std::nullopt};
        if (ManifestResult r = ExpandTemplate(*info.initialization, values, url); !r.ok()) {
            return r;
        }
        if (ManifestResult r = CheckUri("SegmentTemplate@initialization", url); !r.ok()) {
            return r;
        }
        rep.init = MediaRef{base.Resolve(url), std::nullopt};
    } else if (info.initElement) {
        ListRef ref;
        if (ManifestResult r = ReadListRef(info.initElement, "sourceURL", "range", ref); !r.ok()) {
            return r;
        }
        rep.init = MediaRef{ref.media ? base.Resolve(*ref.media) : base.Url(), ref.range};
    }
    return {};
}

std::shared_ptr<RunSource> NewSource(const PeriodTiming& timing, const std::string& baseUrl,
                                     const Representation& rep) {
    auto source = std::make_shared<RunSource>();
    source->timescale = rep.timescale;
    source->pto = rep.presentationTimeOffset;
    source->availability = Availability{timing.live, timing.originUtcSec, timing.timeShiftSec,
                                        rep.availabilityTimeOffsetSec};
    source->base = ResolvedBase(baseUrl);
    source->id = rep.id;
    source->bandwidth = rep.bandwidth;
    return source;
}

// SegmentTemplate@endNumber is the last segment's number, inclusive: runs
// past it are cut, and an open live run closes there.
ManifestResult EndAtNumber(const SegmentInfo& info, RunSource& source) {
    if (!info.endNumber) {
        return {};
    }
    const uint64_t start = info.startNumber.value_or(kDefaultStartNumber);
    if (*info.endNumber < start) {
        return Fail(ManifestStatus::Malformed,
                    "SegmentTemplate@endNumber \"" + std::to_string(*info.endNumber) +
                        "\" is below @startNumber \"" + std::to_string(start) + "\"");
    }
    std::vector<Run> kept;
    for (Run run : source.runs) {
        if (run.number > *info.endNumber) {
            break;
        }
        // Numbers run up from run.number, so this difference cannot wrap.
        run.count = std::min(run.count, *info.endNumber - run.number + 1);
        kept.push_back(run);
    }
    const bool cut = kept.size() < source.runs.size() ||
                     (!kept.empty() && kept.back().count < source.runs[kept.size() - 1].count);
    source.open = source.open && !cut;
    source.runs = std::move(kept);
    return {};
}

ManifestResult BuildTemplate(const SegmentInfo& info, const PeriodTiming& timing,
                             const std::string& baseUrl, Representation& rep) {
    rep.addressing = info.timeline ? Addressing::TemplateTimeline : Addressing::TemplateNumber;
    if (!info.media) {
        return Fail(ManifestStatus::Malformed, "SegmentTemplate without @media");
    }
    if (ManifestResult r = CheckUri("SegmentTemplate@media", *info.media); !r.ok()) {
        return r;
    }
    // Expanding once with the widest numbers finds a bad identifier here,
    // so the index never meets one.
    std::string url;
    TemplateValues widest{rep.id, rep.bandwidth, kMaxU64, kMaxU64};
    if (ManifestResult r = ExpandTemplate(*info.media, widest, url); !r.ok()) {
        return r;
    }
    std::shared_ptr<RunSource> source = NewSource(timing, baseUrl, rep);
    source->media = info.media;
    if (ManifestResult r = RunsFor(info, timing, std::nullopt, *source); !r.ok()) {
        return r;
    }
    if (ManifestResult r = EndAtNumber(info, *source); !r.ok()) {
        return r;
    }
    rep.segments = SegmentIndex(source, timing.listedAtUtcSec);
    return {};
}

// A SegmentList whose timeline several Periods share: each Period keeps the
// segments that overlap [presentationTimeOffset, + its duration). Runs are
// in time order and the window is one span, so what is kept is one stretch
// of positions, and the references it starts at are remembered.
void KeepPeriodsPart(const PeriodTiming& timing, RunSource& source) {
    const PeriodWindow window = PeriodWindow::Of(source.pto, timing.durationSec, source.timescale);
    std::vector<Run> kept;
    uint64_t position = 0;
    for (const Run& run : source.runs) {
        // Slot j spans [ticks + j*d, ticks + (j+1)*d); AddRun checked that
        // ticks + count*d fits, so none of these overflow.
        const uint64_t d = run.duration;
        const uint64_t first = window.first > run.ticks ? (window.first - run.ticks) / d : 0;
        uint64_t end = run.count;
        if (window.end != UINT64_MAX) {
            end = window.end <= run.ticks
                      ? 0
                      : std::min(run.count, (window.end - run.ticks - 1) / d + 1);
        }
        if (first >= end) {
            continue;
        }
        if (kept.empty()) {
            source.refsOffset = run.position + first;
        }
        kept.push_back(Run{run.ticks + first * d, d, end - first, run.number + first, position});
        position += end - first;
    }
    source.runs = std::move(kept);
}

ManifestResult BuildList(const SegmentInfo& info, const PeriodTiming& timing,
                         const std::string& baseUrl, Representation& rep) {
    rep.addressing = Addressing::SegmentList;
    std::shared_ptr<RunSource> source = NewSource(timing, baseUrl, rep);
    source->refs.resize(info.segmentUrls.size());
    for (size_t i = 0; i < info.segmentUrls.size(); ++i) {
        if (ManifestResult r =
                ReadListRef(info.segmentUrls[i], "media", "mediaRange", source->refs[i]);
            !r.ok()) {
            return r;
        }
    }
    uint64_t number = info.startNumber.value_or(kDefaultStartNumber);
    ManifestResult r;
    if (info.segmentUrls.size() == 1 && !info.timeline && !info.duration) {
        uint64_t whole = SecondsToTicks(std::max(timing.durationSec, 0.0), rep.timescale);
        r = AddRun(rep.presentationTimeOffset, std::max<uint64_t>(whole, 1), 1, number, *source);
        if (r.ok()) {
            source->runs.back().duration = whole;
        }
    } else {
        r = RunsFor(info, timing, info.segmentUrls.size(), *source);
        if (r.ok() && info.timeline && !timing.live) {
            KeepPeriodsPart(timing, *source);
        }
    }
    if (!r.ok()) {
        return r;
    }
    rep.segments = SegmentIndex(source, timing.listedAtUtcSec);
    return {};
}

// SegmentBase, or a Representation with only a BaseURL: the whole file, or
// its index to be read once fetched.
ManifestResult BuildBase(const SegmentInfo& info, const PeriodTiming& timing,
                         const std::string& baseUrl, Representation& rep) {
    rep.addressing = Addressing::SegmentBase;
    if (info.indexElement) {
        // The index may live in a file of its own; without @range it is all
        // of that file.
        ListRef ref;
        if (ManifestResult r = ReadListRef(info.indexElement, "sourceURL", "range", ref); !r.ok()) {
            return r;
        }
        ResolvedBase base(baseUrl);
        rep.index = MediaRef{ref.media ? base.Resolve(*ref.media) : base.Url(), ref.range};
        if (!ref.range && info.indexRange && !ref.media) {
            rep.index->range.emplace();
            return ParseRange(*info.indexRange, *rep.index->range);
        }
        return {};
    }
    if (info.indexRange) {
        rep.index = MediaRef{baseUrl, ByteRange{}};
        return ParseRange(*info.indexRange, *rep.index->range);
    }
    Segment whole;
    whole.media.url = baseUrl;
    whole.number = kDefaultStartNumber;
    whole.duration = SecondsToTicks(std::max(timing.durationSec, 0.0), rep.timescale);
    rep.segments = SegmentIndex(FixedSegments({whole}), 0);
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

// availabilityTimeOffset is an xs:double that is not negative; "INF"
// makes every segment available at once.
ManifestResult ApplyOffset(const pugi::xml_node& node, SegmentInfo& info) {
    pugi::xml_attribute a = node.attribute("availabilityTimeOffset");
    if (!a) {
        return {};
    }
    double value = 0;
    if (std::string_view(a.value()) == "INF") {
        value = std::numeric_limits<double>::infinity();
    } else if (!ParseDouble(a.value(), value) || value < 0) {
        return Fail(ManifestStatus::Malformed, std::string(LocalName(node)) +
                                                   "@availabilityTimeOffset \"" + a.value() +
                                                   "\" is not a number of seconds");
    }
    info.availabilityTimeOffsetSec = value;
    return {};
}

ManifestResult ApplyElement(const pugi::xml_node& node, SegmentInfo& info) {
    if (ManifestResult r = ApplyOffset(node, info); !r.ok()) {
        return r;
    }
    using Field = std::optional<uint64_t> SegmentInfo::*;
    constexpr std::pair<const char*, Field> kNumbers[] = {
        {"timescale", &SegmentInfo::timescale},
        {"presentationTimeOffset", &SegmentInfo::presentationTimeOffset},
        {"duration", &SegmentInfo::duration},
        {"startNumber", &SegmentInfo::startNumber},
        {"endNumber", &SegmentInfo::endNumber}};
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
    if (pugi::xml_node index = ChildNamed(node, "RepresentationIndex")) {
        info.indexElement = index;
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
        std::string_view text = a.value();
        bool digits = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
        return Fail(ManifestStatus::Malformed,
                    std::string(LocalName(node)) + "@" + name + " \"" + a.value() +
                        (digits ? "\" does not fit in 64 bits" : "\" is not a number"));
    }
    out = value;
    return {};
}

ManifestResult MergeBaseUrlOffset(const pugi::xml_node& level, SegmentInfo& info) {
    pugi::xml_node base = ChildNamed(level, "BaseURL");
    return base ? ApplyOffset(base, info) : ManifestResult{};
}

ManifestResult MergeSegmentInfo(const pugi::xml_node& level, SegmentInfo& info) {
    if (ManifestResult r = MergeBaseUrlOffset(level, info); !r.ok()) {
        return r;
    }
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
    rep.periodDurationSec = timing.durationSec;
    rep.availabilityTimeOffsetSec = info.availabilityTimeOffsetSec.value_or(0);
    if (ManifestResult r = ReadInit(info, ResolvedBase(baseUrl), rep); !r.ok()) {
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
