// Playlists are read line by line, with CRLF or LF endings. Tags that
// describe the next segment (EXTINF, EXT-X-BYTERANGE, EXT-X-DISCONTINUITY)
// are held until its URI line; tags this reader does not know are skipped,
// as the format asks of clients. Times are kept in seconds while reading and
// rounded to milliseconds per segment from the running total, so durations
// such as 3.003 do not drift.

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "HlsKeys.h"
#include "ManifestReaders.h"
#include "NumberText.h"
#include "UriResolve.h"

namespace {

constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kStreamInf = "#EXT-X-STREAM-INF:";
constexpr std::string_view kMedia = "#EXT-X-MEDIA:";
constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kByteRange = "#EXT-X-BYTERANGE:";
constexpr std::string_view kMap = "#EXT-X-MAP:";
constexpr std::string_view kKey = "#EXT-X-KEY:";
constexpr std::string_view kSessionKey = "#EXT-X-SESSION-KEY:";
constexpr std::string_view kIFrameStreamInf = "#EXT-X-I-FRAME-STREAM-INF:";
constexpr std::string_view kSequence = "#EXT-X-MEDIA-SEQUENCE:";
constexpr std::string_view kTargetDuration = "#EXT-X-TARGETDURATION:";
constexpr std::string_view kPlaylistType = "#EXT-X-PLAYLIST-TYPE:";
constexpr std::string_view kEndList = "#EXT-X-ENDLIST";
constexpr std::string_view kDiscontinuity = "#EXT-X-DISCONTINUITY";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
// Keeps every time exact in milliseconds; no real playlist runs for years.
constexpr double kMaxPlaylistSeconds = 1e9;

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string_view> SplitLines(std::string_view text) {
    if (text.compare(0, 3, kUtf8Bom) == 0) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        size_t lead = line.find_first_not_of(" \t");
        line = lead == std::string_view::npos ? std::string_view() : line.substr(lead);
        if (!line.empty() || !lines.empty()) {  // blank lines before the header are dropped
            lines.push_back(line);
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// NAME=value,NAME="quoted, with commas",... into pairs, quotes removed.
bool ParseAttributes(std::string_view list, Attributes& out) {
    out.clear();
    while (!list.empty()) {
        size_t eq = list.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            return false;
        }
        std::string name(list.substr(0, eq));
        list.remove_prefix(eq + 1);
        size_t end = 0;
        std::string value;
        if (!list.empty() && list[0] == '"') {
            size_t close = list.find('"', 1);
            if (close == std::string_view::npos) {
                return false;
            }
            value = list.substr(1, close - 1);
            end = close + 1;
        } else {
            end = std::min(list.find(','), list.size());
            value = list.substr(0, end);
        }
        if (end < list.size() && list[end] != ',') {
            return false;
        }
        out.emplace_back(std::move(name), std::move(value));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return true;
}

const std::string* Find(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

ManifestResult BadTag(std::string_view line) {
    return Fail(ManifestStatus::Malformed, "bad playlist line \"" + std::string(line) + "\"");
}

ManifestResult ReadAttributes(std::string_view line, std::string_view tag, Attributes& out) {
    return ParseAttributes(line.substr(tag.size()), out) ? ManifestResult() : BadTag(line);
}

// "n[@o]"; without "@o" `offset` is left empty.
bool ParseByteRange(std::string_view text, uint64_t& length, std::optional<uint64_t>& offset) {
    size_t at = text.find('@');
    offset.reset();
    if (at != std::string_view::npos) {
        uint64_t o = 0;
        if (!ParseUint64(text.substr(at + 1), o)) {
            return false;
        }
        offset = o;
    }
    return ParseUint64(text.substr(0, at), length) && length > 0 &&
           offset.value_or(0) <= UINT64_MAX - (length - 1);
}

uint64_t ToMs(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * static_cast<double>(kHlsTimescale)));
}

// What the media playlist reader carries from line to line.
struct MediaState {
    uint64_t sequence = 0;
    double elapsedSec = 0;
    std::optional<double> pendingDuration;
    std::optional<uint64_t> pendingLength;
    std::optional<uint64_t> pendingOffset;
    bool pendingDiscontinuity = false;
    std::string lastUrl;
    std::optional<uint64_t> nextOffset;  // after the last range of `lastUrl`
    bool endList = false;
    bool vod = false;
};

ManifestResult AddSegment(std::string_view line, const std::string& playlistUrl, MediaState& st,
                          Representation& rep) {
    if (!st.pendingDuration) {
        return Fail(ManifestStatus::Malformed,
                    "playlist URI \"" + std::string(line) + "\" without a preceding #EXTINF");
    }
    Segment segment;
    segment.media.url = ResolveUri(playlistUrl, std::string(line));
    if (st.pendingLength) {
        if (!st.pendingOffset && (segment.media.url != st.lastUrl || !st.nextOffset)) {
            return Fail(ManifestStatus::Malformed,
                        "EXT-X-BYTERANGE without an offset does not follow a range of \"" +
                            std::string(line) + "\"");
        }
        uint64_t first = st.pendingOffset ? *st.pendingOffset : *st.nextOffset;
        if (first > UINT64_MAX - *st.pendingLength) {
            return BadTag(line);
        }
        segment.media.range = ByteRange{first, first + *st.pendingLength - 1};
        st.nextOffset = first + *st.pendingLength;
    } else {
        st.nextOffset.reset();
    }
    st.lastUrl = segment.media.url;
    segment.number = st.sequence + rep.segments.size();
    segment.time = ToMs(st.elapsedSec);
    st.elapsedSec += *st.pendingDuration;
    segment.duration = ToMs(st.elapsedSec) - segment.time;
    segment.discontinuity = st.pendingDiscontinuity;
    rep.segments.push_back(std::move(segment));
    st.pendingDuration.reset();
    st.pendingLength.reset();
    st.pendingOffset.reset();
    st.pendingDiscontinuity = false;
    return {};
}

ManifestResult ReadMap(std::string_view line, const std::string& playlistUrl, Representation& rep) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, kMap, attributes); !r.ok()) {
        return r;
    }
    const std::string* uri = Find(attributes, "URI");
    if (!uri) {
        return BadTag(line);
    }
    MediaRef init{ResolveUri(playlistUrl, *uri), std::nullopt};
    if (const std::string* range = Find(attributes, "BYTERANGE")) {
        uint64_t length = 0;
        std::optional<uint64_t> offset;
        if (!ParseByteRange(*range, length, offset)) {
            return BadTag(line);
        }
        init.range = ByteRange{offset.value_or(0), offset.value_or(0) + length - 1};
    }
    bool same = rep.init && rep.init->url == init.url &&
                rep.init->range.has_value() == init.range.has_value() &&
                (!init.range || (rep.init->range->first == init.range->first &&
                                 rep.init->range->last == init.range->last));
    if (rep.init && !same) {
        return Fail(ManifestStatus::Unsupported, "an EXT-X-MAP that changes within the playlist");
    }
    rep.init = std::move(init);
    return {};
}

// EXT-X-KEY and EXT-X-SESSION-KEY share their attributes. A bad IV or a
// missing URI is the tag's fault and fails the playlist; a key this tool
// does not fetch (another scheme or KEYFORMAT) is only noted.
ManifestResult ReadKeyTag(std::string_view line, std::string_view tag,
                          const std::string& playlistUrl, HlsKey& key) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, tag, attributes); !r.ok()) {
        return r;
    }
    const std::string* method = Find(attributes, "METHOD");
    const std::string* uri = Find(attributes, "URI");
    const std::string* iv = Find(attributes, "IV");
    const std::string* format = Find(attributes, "KEYFORMAT");
    if (!method || (*method != "NONE" && !uri)) {
        return BadTag(line);
    }
    key.method = *method;
    key.keyFormat = format ? *format : kIdentityKeyFormat;
    if (iv) {
        std::string raw;
        if (!ParseKeyIv(*iv, raw)) {
            return Fail(ManifestStatus::Malformed, std::string(tag.substr(1, tag.size() - 2)) +
                                                       " IV \"" + *iv +
                                                       "\" is not 0x and 32 hex digits");
        }
        key.iv = raw;
    }
    if (uri) {
        key.uri = ResolveUri(playlistUrl, *uri);
    }
    ClassifyKey(key);
    return {};
}

ManifestResult ReadKey(std::string_view line, const std::string& playlistUrl, Representation& rep) {
    HlsKey key;
    if (ManifestResult r = ReadKeyTag(line, kKey, playlistUrl, key); !r.ok()) {
        return r;
    }
    key.firstSegment = rep.segments.size();
    // A clear playlist that says so needs no note; a return to the clear does.
    if (key.method != "NONE" || IsEncrypted(rep)) {
        rep.notes.push_back(KeyNote(key));
    }
    rep.keys.push_back(std::move(key));
    return {};
}

// Tags with a single value after the colon.
ManifestResult ReadValueTag(std::string_view line, MediaState& st) {
    uint64_t number = 0;
    if (StartsWith(line, kExtinf)) {
        std::string_view value = line.substr(kExtinf.size());
        double seconds = 0;
        if (!ParseDouble(value.substr(0, value.find(',')), seconds) || seconds < 0 ||
            seconds > kMaxPlaylistSeconds - st.elapsedSec) {
            return BadTag(line);
        }
        st.pendingDuration = seconds;
    } else if (StartsWith(line, kByteRange)) {
        uint64_t length = 0;
        if (!ParseByteRange(line.substr(kByteRange.size()), length, st.pendingOffset)) {
            return BadTag(line);
        }
        st.pendingLength = length;
    } else if (StartsWith(line, kSequence)) {
        if (!ParseUint64(line.substr(kSequence.size()), st.sequence)) {
            return BadTag(line);
        }
    } else if (StartsWith(line, kTargetDuration)) {
        if (!ParseUint64(line.substr(kTargetDuration.size()), number)) {
            return BadTag(line);
        }
    } else if (StartsWith(line, kPlaylistType)) {
        std::string_view type = line.substr(kPlaylistType.size());
        if (type != "VOD" && type != "EVENT") {
            return BadTag(line);
        }
        st.vod = type == "VOD";
    }
    return {};
}

ManifestResult ReadMediaLine(std::string_view line, const std::string& playlistUrl, MediaState& st,
                             Representation& rep) {
    if (line.empty()) {
        return {};
    }
    if (line[0] != '#') {
        return AddSegment(line, playlistUrl, st, rep);
    }
    if (StartsWith(line, kStreamInf)) {
        return Fail(ManifestStatus::Unsupported,
                    "a multivariant playlist where a media playlist was expected");
    }
    if (StartsWith(line, kMap)) {
        return ReadMap(line, playlistUrl, rep);
    }
    if (StartsWith(line, kKey)) {
        return ReadKey(line, playlistUrl, rep);
    }
    if (line == kEndList) {
        st.endList = true;
    } else if (line == kDiscontinuity) {
        st.pendingDiscontinuity = true;
    }
    return ReadValueTag(line, st);
}

bool HasHeader(const std::vector<std::string_view>& lines) {
    return !lines.empty() && lines[0] == kHeader;
}

ManifestResult NotAPlaylist() {
    return Fail(ManifestStatus::NotAManifest, "not an HLS playlist: its first line is not #EXTM3U");
}

Representation MakeVariant(const Attributes& attributes) {
    Representation rep;
    rep.addressing = Addressing::HlsMediaPlaylist;
    rep.timescale = kHlsTimescale;
    if (const std::string* codecs = Find(attributes, "CODECS")) {
        rep.codecs = *codecs;
    }
    if (const std::string* audio = Find(attributes, "AUDIO")) {
        rep.audioGroup = *audio;
    }
    if (const std::string* subtitles = Find(attributes, "SUBTITLES")) {
        rep.subtitleGroup = *subtitles;
    }
    return rep;
}

ManifestResult ReadStreamInf(std::string_view line, Representation& rep) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, kStreamInf, attributes); !r.ok()) {
        return r;
    }
    rep = MakeVariant(attributes);
    const std::string* bandwidth = Find(attributes, "BANDWIDTH");
    if (!bandwidth || !ParseUint64(*bandwidth, rep.bandwidth)) {
        return Fail(ManifestStatus::Malformed,
                    "EXT-X-STREAM-INF without a BANDWIDTH number: \"" + std::string(line) + "\"");
    }
    if (const std::string* resolution = Find(attributes, "RESOLUTION")) {
        size_t x = resolution->find('x');
        uint64_t w = 0, h = 0;
        std::string_view text = *resolution;
        if (x == std::string::npos || !ParseUint64(text.substr(0, x), w) ||
            !ParseUint64(text.substr(x + 1), h) || w > INT32_MAX || h > INT32_MAX) {
            return BadTag(line);
        }
        rep.width = static_cast<int>(w);
        rep.height = static_cast<int>(h);
    }
    return {};
}

AdaptationSet& RenditionSet(Period& period, const char* type, const std::string& group) {
    for (AdaptationSet& set : period.sets) {
        if (set.contentType == type && set.id == group) {
            return set;
        }
    }
    period.sets.push_back(AdaptationSet{group, type, "", {}});
    return period.sets.back();
}

// The set an EXT-X-MEDIA TYPE goes to; null for a type not played apart
// (CLOSED-CAPTIONS travel inside the video).
const char* RenditionType(const std::string& type) {
    if (type == "AUDIO") {
        return "audio";
    }
    if (type == "SUBTITLES") {
        return "text";
    }
    return type == "VIDEO" ? "video" : nullptr;
}

// An EXT-X-MEDIA rendition with its own playlist; one without a URI is
// carried in the variants' own streams and is not fetched apart. VIDEO
// renditions are other angles of the variants' video: offered, not played.
ManifestResult ReadMedia(std::string_view line, const std::string& url, Period& period) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, kMedia, attributes); !r.ok()) {
        return r;
    }
    const std::string* type = Find(attributes, "TYPE");
    const std::string* group = Find(attributes, "GROUP-ID");
    const std::string* uri = Find(attributes, "URI");
    if (!type || !group) {
        return BadTag(line);
    }
    const char* contentType = RenditionType(*type);
    if (!contentType || !uri) {
        return {};
    }
    Representation rep = MakeVariant({});
    const std::string* name = Find(attributes, "NAME");
    const std::string* lang = Find(attributes, "LANGUAGE");
    const std::string* isDefault = Find(attributes, "DEFAULT");
    rep.id = name ? *name : *uri;
    rep.lang = lang ? *lang : "";
    rep.isDefault = isDefault && *isDefault == "YES";
    rep.audioGroup = *group;
    rep.playlistUrl = ResolveUri(url, *uri);
    AdaptationSet& set = RenditionSet(period, contentType, *group);
    if (*type == "VIDEO") {
        set.choice = Choice::OnRequest;
        set.choiceNote = "alternative video renditions of group " + *group;
    }
    if (set.lang.empty() || rep.isDefault) {
        set.lang = rep.lang;
    }
    set.representations.push_back(std::move(rep));
    return {};
}

// An I-frame playlist: trick play for the variants, offered on request.
ManifestResult ReadIFrameStream(std::string_view line, const std::string& url, Period& period) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, kIFrameStreamInf, attributes); !r.ok()) {
        return r;
    }
    const std::string* uri = Find(attributes, "URI");
    const std::string* bandwidth = Find(attributes, "BANDWIDTH");
    Representation rep = MakeVariant(attributes);
    if (!uri || !bandwidth || !ParseUint64(*bandwidth, rep.bandwidth)) {
        return BadTag(line);
    }
    rep.id = *uri;
    rep.playlistUrl = ResolveUri(url, *uri);
    AdaptationSet& set = RenditionSet(period, "video", "iframes");
    set.choice = Choice::OnRequest;
    set.choiceNote = "trick play: I-frame playlists of the variants";
    set.representations.push_back(std::move(rep));
    return {};
}

ManifestResult ReadSessionKey(std::string_view line, const std::string& url, Presentation& out) {
    HlsKey key;
    if (ManifestResult r = ReadKeyTag(line, kSessionKey, url, key); !r.ok()) {
        return r;
    }
    out.sessionKeys.push_back(std::move(key));
    return {};
}

ManifestResult ParseMultivariant(const std::vector<std::string_view>& lines, const std::string& url,
                                 Presentation& out) {
    Period period;
    period.sets.push_back(AdaptationSet{"video", "video", "", {}});
    std::optional<Representation> pending;
    for (std::string_view line : lines) {
        ManifestResult r;
        if (StartsWith(line, kStreamInf)) {
            pending.emplace();
            r = ReadStreamInf(line, *pending);
        } else if (StartsWith(line, kMedia)) {
            r = ReadMedia(line, url, period);
        } else if (StartsWith(line, kIFrameStreamInf)) {
            r = ReadIFrameStream(line, url, period);
        } else if (StartsWith(line, kSessionKey)) {
            r = ReadSessionKey(line, url, out);
        } else if (!line.empty() && line[0] != '#' && pending) {
            pending->id = std::string(line);
            pending->playlistUrl = ResolveUri(url, pending->id);
            period.sets[0].representations.push_back(std::move(*pending));
            pending.reset();
        }
        if (!r.ok()) {
            return r;
        }
    }
    if (pending) {
        return Fail(ManifestStatus::Malformed, "EXT-X-STREAM-INF without a playlist URI");
    }
    out.periods.push_back(std::move(period));
    return {};
}

}  // namespace

ManifestResult ParseHlsMediaPlaylist(const std::string& text, const std::string& playlistUrl,
                                     Representation& rep) {
    std::vector<std::string_view> lines = SplitLines(text);
    if (!HasHeader(lines)) {
        return NotAPlaylist();
    }
    rep.addressing = Addressing::HlsMediaPlaylist;
    rep.timescale = kHlsTimescale;
    rep.playlistUrl = playlistUrl;
    rep.segments.clear();
    rep.init.reset();
    rep.notes.clear();
    rep.keys.clear();
    MediaState st;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (ManifestResult r = ReadMediaLine(lines[i], playlistUrl, st, rep); !r.ok()) {
            return r;
        }
    }
    rep.live = !st.endList && !st.vod;
    return {};
}

ManifestResult ParseHls(const std::string& text, const std::string& finalUrl, Presentation& out) {
    out = Presentation();
    out.kind = Presentation::Kind::Hls;
    std::vector<std::string_view> lines = SplitLines(text);
    if (!HasHeader(lines)) {
        return NotAPlaylist();
    }
    for (std::string_view line : lines) {
        if (StartsWith(line, kStreamInf)) {
            return ParseMultivariant(lines, finalUrl, out);
        }
    }
    Representation rep;
    std::string id = finalUrl.substr(0, finalUrl.find_first_of("?#"));
    rep.id = id.substr(id.rfind('/') + 1);
    ManifestResult result = ParseHlsMediaPlaylist(text, finalUrl, rep);
    out.live = rep.live;
    if (!rep.live && !rep.segments.empty()) {
        const Segment& last = rep.segments.back();
        out.durationSec = static_cast<double>(last.time + last.duration) / kHlsTimescale;
    }
    Period period;
    period.durationSec = out.durationSec;
    period.sets.push_back(AdaptationSet{"0", "", "", {std::move(rep)}});
    out.periods.push_back(std::move(period));
    return result;
}
