// The manifest readers of stream-session on server text: the first byte
// picks a reader (ParseManifest, ParseHlsMediaPlaylist, ReadSidx,
// ResolveUri or ReadWebmCues) and the next ones its base URL and
// parameters; the rest is the document. An HLS playlist's keys must say
// which key holds for every segment, with 16-byte IVs and only http(s)
// keys fetched. Whatever the text, a result that is Ok must hold only
// absolute URLs (the base's http(s) unless the text itself names another
// scheme, or a template makes one), byte ranges whose first byte is not
// past the last, segment times that never go back within a
// representation, and paths free of dot segments. Select runs on every
// period read, and its picks must be sets and representations of that
// period.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "HlsKeys.h"
#include "Presentation.h"
#include "WebmCues.h"

namespace {

const char kTarget[] = "manifest readers";
constexpr size_t kMaxBase = 256;
constexpr size_t kMaxId = 32;
constexpr size_t kSelectBytes = 16;
constexpr uint64_t kEdge = 64;  // segments checked at each end of an index

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

constexpr const char* kBases[] = {"http://origin.test/vod/manifest.mpd",
                                  "https://cdn.test/a/b/c/master.m3u8?token=x/y",
                                  "http://[::1]:8080/live/",
                                  "https://h",
                                  "http://origin.test/a/./b/../index.m3u8#frag",
                                  "HTTP://Upper.Test/x.mpd"};
constexpr uint8_t kBaseCount = sizeof kBases / sizeof kBases[0];

// One of the http(s) bases above, or (any other choice) a text from the
// input, which may be anything at all.
std::string Base(fuzz::Input& in, bool& httpBase) {
    const uint8_t choice = in.Byte();
    httpBase = choice < 0x80;
    return httpBase ? kBases[choice % kBaseCount] : in.Text(kMaxBase);
}

// The components of RFC 3986 appendix B that the checks look at.
struct Split {
    std::string_view scheme;  // empty when there is none
    bool authority = false;
    std::string_view path;
};

bool IsSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

Split SplitUri(std::string_view uri) {
    Split s;
    const size_t colon = uri.find_first_of(":/?#");
    if (colon != std::string_view::npos && colon > 0 && uri[colon] == ':') {
        bool valid = true;
        for (size_t i = 0; i < colon && valid; ++i)
            valid = IsSchemeChar(uri[i], i == 0);
        if (valid) {
            s.scheme = uri.substr(0, colon);
            uri.remove_prefix(colon + 1);
        }
    }
    if (uri.substr(0, 2) == "//") {
        s.authority = true;
        uri.remove_prefix(std::min(uri.find_first_of("/?#", 2), uri.size()));
    }
    s.path = uri.substr(0, uri.find_first_of("?#"));
    return s;
}

bool HasDotSegment(std::string_view path) {
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment == "." || segment == "..")
            return true;
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return false;
}

bool IsHttp(std::string_view scheme) {
    std::string lower(scheme);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "http" || lower == "https";
}

// What every URL of an Ok result must be, given the document it came from.
struct UrlRules {
    const std::string& base;
    const std::string& text;
    bool httpBase;
};

void CheckUrl(const std::string& url, const UrlRules& rules) {
    if (!rules.httpBase)
        return;
    const Split s = SplitUri(url);
    Require(!s.scheme.empty(), "a URL of an Ok result is not absolute");
    // A reference may bring its own scheme; XML may spell it with character
    // references, and a template's identifiers may write part of it
    // ("v-$Number$.x:" is "v-1.x:").
    const bool named = rules.text.find(std::string(s.scheme) + ":") != std::string::npos ||
                       rules.text.find("&#") != std::string::npos ||
                       rules.text.find('$') != std::string::npos;
    Require(named || (IsHttp(s.scheme) && s.authority), "a URL is neither http(s) nor named");
    // Only a reference with an empty path keeps the base's path as it is.
    Require(!HasDotSegment(s.path) || s.path == SplitUri(rules.base).path,
            "a URL keeps a dot segment");
}

void CheckRef(const MediaRef& ref, const UrlRules& rules) {
    CheckUrl(ref.url, rules);
    if (ref.range)
        Require(ref.range->first <= ref.range->last, "a byte range ends before it starts");
}

void CheckRepresentation(const Representation& rep, const UrlRules& rules) {
    if (rep.init)
        CheckRef(*rep.init, rules);
    if (rep.index)
        CheckRef(*rep.index, rules);
    if (!rep.playlistUrl.empty())
        CheckUrl(rep.playlistUrl, rules);
    Require(rep.timescale > 0, "a representation has no timescale");
    for (const HlsKey& key : rep.keys) {
        Require(!key.iv || key.iv->size() == kAesBlockBytes, "an IV is not 16 bytes");
        Require(!key.fetchable || IsHttp(SplitUri(key.uri).scheme), "a fetched key is not http");
        Require(key.firstSegment <= rep.segments.size(), "a key starts past the segments");
    }
    for (const HlsMap& map : rep.maps)
        CheckRef(map.media, rules);
    // An index may address billions of segments; its ends are where
    // arithmetic goes wrong, so those are checked.
    const uint64_t n = rep.segments.size();
    for (uint64_t i = 0; i < n; i = (i + 1 == kEdge && n > 2 * kEdge) ? n - kEdge : i + 1) {
        const Segment segment = rep.segments[i];
        CheckRef(segment.media, rules);
        if (i > 0)
            Require(rep.segments[i - 1].time <= segment.time, "segment times go back");
        if (const HlsKey* key = IdentityKeyFor(rep, i))
            Require(key->method != "NONE", "a clear segment has a key");
    }
}

// The id Select is asked for: none, one the period has, or any text.
std::string PickId(const Period& period, fuzz::Input& in) {
    const uint8_t choice = in.Byte();
    if (choice % 4 == 0)
        return {};
    if (choice % 4 == 3)
        return in.Text(kMaxId);
    size_t n = choice / 4;
    for (const AdaptationSet& set : period.sets) {
        if (n < set.representations.size())
            return set.representations[n].id;
        n -= set.representations.size();
    }
    return "absent";
}

bool Owns(const Period& period, const AdaptationSet* set, const Representation* rep) {
    for (const AdaptationSet& s : period.sets) {
        if (&s != set)
            continue;
        for (const Representation& r : s.representations)
            if (&r == rep)
                return true;
    }
    return false;
}

void CheckSelect(const Period& period, fuzz::Input& in) {
    const uint64_t maxBandwidth = in.Byte() % 2 ? 0 : uint64_t{in.U32()} * in.Byte();
    const std::string id = PickId(period, in);
    static const char* const kLanguages[] = {"", "en", "de", "fr-CA", "EN"};
    SelectOptions options;
    options.maxBandwidth = maxBandwidth;
    options.representationId = id;
    options.textLang = kLanguages[in.Byte() % 5];
    options.audioLang = kLanguages[in.Byte() % 5];
    Selection selection;
    const ManifestResult r = Select(period, options, selection);
    bool named = id.empty();
    for (const auto& [set, rep] : selection.picks) {
        Require(Owns(period, set, rep), "a pick is not of the period");
        Require(rep->choice != Choice::Never && set->choice != Choice::Never,
                "a representation that never plays was picked");
        Require(set->contentType != "text" || !options.textLang.empty() || rep->id == id,
                "a text set was picked unasked");
        named = named || rep->id == id;
    }
    if (r.ok())
        Require(!selection.picks.empty() && named, "an Ok selection misses what was asked");
}

void CheckPresentation(const Presentation& p, const ManifestResult& r, const UrlRules& rules,
                       fuzz::Input& in) {
    Require(r.ok() == r.message.empty(), "a result's message disagrees with its status");
    for (const Period& period : p.periods) {
        if (r.ok())
            for (const AdaptationSet& set : period.sets)
                for (const Representation& rep : set.representations)
                    CheckRepresentation(rep, rules);
        CheckSelect(period, in);
    }
}

double Now(fuzz::Input& in) {
    constexpr double kSomeDay = 1.7e9;  // seconds since 1970, in 2023
    switch (in.Byte() % 4) {
        case 0:
            return kSomeDay + in.U32() % 100000;
        case 1:
            return 0;
        case 2: {
            double d = 0;
            const uint32_t hi = in.U32(), lo = in.U32();
            const uint64_t bits = (uint64_t{hi} << 32) | lo;
            memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return in.U32();
    }
}

void FuzzManifest(fuzz::Input& in) {
    bool httpBase = false;
    const std::string base = Base(in, httpBase);
    const double now = Now(in);
    const std::string text = in.Rest();
    Presentation p;
    const ManifestResult r = ParseManifest(text, base, now, p);
    // Select's choices come from the document's last bytes, so they vary
    // with the text.
    const size_t tail = std::min<size_t>(text.size(), kSelectBytes);
    fuzz::Input params(reinterpret_cast<const uint8_t*>(text.data() + text.size() - tail), tail);
    CheckPresentation(p, r, UrlRules{base, text, httpBase}, params);
}

void FuzzMediaPlaylist(fuzz::Input& in) {
    bool httpBase = false;
    const std::string base = Base(in, httpBase);
    const std::string text = in.Rest();
    Representation rep;
    rep.segments = SegmentIndex(FixedSegments({Segment{}, Segment{}}), 0);  // a reload replaces it
    rep.notes.push_back("stale");
    const ManifestResult r = ParseHlsMediaPlaylist(text, base, rep);
    Require(r.ok() == r.message.empty(), "a result's message disagrees with its status");
    if (r.ok())
        CheckRepresentation(rep, UrlRules{base, text, httpBase});
}

uint64_t Wide(fuzz::Input& in) {
    return (uint64_t{in.U32()} << 32) | in.U32();
}

void FuzzSidx(fuzz::Input& in) {
    bool httpBase = false;
    const std::string base = Base(in, httpBase);
    const uint8_t flags = in.Byte();
    Representation rep;
    rep.addressing = Addressing::SegmentBase;
    rep.timescale = flags & 1 ? Wide(in) : in.Byte();
    rep.presentationTimeOffset = flags & 2 ? Wide(in) : in.U32();
    // The index range comes from a manifest, which read it as first <= last.
    ByteRange range;
    range.first = flags & 4 ? Wide(in) : in.U32();
    range.last = range.first + std::min<uint64_t>(in.U32(), UINT64_MAX - range.first);
    if (flags & 8)
        rep.index = MediaRef{base, range};
    else
        rep.init = MediaRef{base, std::nullopt};
    const std::string bytes = in.Rest();
    const ManifestResult r = ReadSidx(bytes, range, rep);
    Require(r.ok() == r.message.empty(), "a result's message disagrees with its status");
    if (!r.ok())
        return;
    CheckRepresentation(rep, UrlRules{base, bytes, httpBase});
    for (uint64_t i = 0; i < rep.segments.size(); ++i) {
        const Segment segment = rep.segments[i];
        Require(segment.media.url == base && segment.media.range, "an index segment lost its file");
    }
}

// The header (EBML, Segment, Info) and the Cues come from the input, split
// where its first byte says; the index range is placed anywhere.
void FuzzCues(fuzz::Input& in) {
    bool httpBase = false;
    const std::string base = Base(in, httpBase);
    const uint8_t flags = in.Byte();
    Representation rep;
    rep.addressing = Addressing::SegmentBase;
    rep.timescale = in.Byte();
    rep.presentationTimeOffset = flags & 1 ? Wide(in) : in.U32();
    rep.periodDurationSec = flags & 2 ? -1 : in.U32() / 16.0;
    ByteRange range;
    range.first = flags & 4 ? Wide(in) : in.U32();
    range.last = range.first + std::min<uint64_t>(in.U32(), UINT64_MAX - range.first);
    const uint64_t headerOffset = flags & 8 ? 0 : in.U32();
    rep.index = MediaRef{base, range};
    const std::string rest = in.Rest();
    const size_t split = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]) % rest.size();
    const std::string header = rest.substr(0, split);
    const std::string cues = rest.substr(split);
    Require(!DescribeIndexStart(cues, range.first).empty(), "an index start without a name");
    if (!LooksLikeWebmCues(cues))
        return;
    const ManifestResult r = ReadWebmCues(header, headerOffset, cues, range, rep);
    Require(r.ok() == r.message.empty(), "a result's message disagrees with its status");
    if (!r.ok())
        return;
    CheckRepresentation(rep, UrlRules{base, rest, httpBase});
    for (uint64_t i = 0; i < rep.segments.size(); ++i)
        Require(rep.segments[i].media.url == base, "a cue segment lost its file");
}

void FuzzResolve(fuzz::Input& in) {
    bool httpBase = false;
    const std::string base = Base(in, httpBase);
    const std::string reference = in.Rest();
    const std::string resolved = ResolveUri(base, reference);
    const Split ref = SplitUri(reference);
    // An empty reference path keeps the base's path as it is.
    if (!ref.path.empty() || !ref.scheme.empty() || ref.authority)
        Require(!HasDotSegment(SplitUri(resolved).path), "a resolved path keeps a dot segment");
    if (httpBase)
        Require(!SplitUri(resolved).scheme.empty(), "a resolved URL is not absolute");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    switch (in.Byte() % 5) {
        case 0:
            FuzzManifest(in);
            break;
        case 1:
            FuzzMediaPlaylist(in);
            break;
        case 2:
            FuzzSidx(in);
            break;
        case 3:
            FuzzResolve(in);
            break;
        default:
            FuzzCues(in);
            break;
    }
    return 0;
}
