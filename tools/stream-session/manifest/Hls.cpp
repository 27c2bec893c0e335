// Playlists are read line by line, with CRLF or LF endings. Tags that
// describe the next segment (EXTINF, EXT-X-BYTERANGE, EXT-X-DISCONTINUITY)
// are held until its URI line; tags this reader does not know are skipped,
// as the format asks of clients. Times are kept in seconds while reading and
// rounded to milliseconds per segment from the running total, so durations
// such as 3.003 do not drift.
//
// A media playlist can be tens of megabytes of segments, so it is read as a
// stream of lines over the text, and each segment is kept as a 32-byte entry
// pointing at its URI in the text (which the index keeps); URIs are resolved
// only when a segment is asked for.

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "HlsKeys.h"
#include "ManifestReaders.h"
#include "Masking.h"
#include "NumberText.h"
#include "UriResolve.h"

namespace {

// Tags that carry a value keep their colon, so a prefix test cannot take one for a longer tag:
// "#EXT-X-MEDIA:" does not match "#EXT-X-MEDIA-SEQUENCE:5". The tags without a colon are compared
// with the whole line instead.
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
constexpr std::string_view kIFramesOnly = "#EXT-X-I-FRAMES-ONLY";
constexpr std::string_view kDiscontinuitySequence = "#EXT-X-DISCONTINUITY-SEQUENCE:";
constexpr std::string_view kStart = "#EXT-X-START:";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
// Keeps every time exact in milliseconds; no real playlist runs for years.
constexpr double kMaxPlaylistSeconds = 1e9;
// Entries point into the text with 32-bit offsets.
constexpr uint64_t kMaxPlaylistBytes = 0xffffffffu;
// How many lines are read between two looks at the caller's deadline.
constexpr size_t kLinesPerDeadlineCheck = 65536;
// Shares HlsEntry::uriLength with the length itself. AddSegment refuses URIs over kMaxUriBytes
// before packing, so a length never reaches this top bit.
constexpr uint32_t kDiscontinuityBit = 0x80000000u;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The playlist's lines, trimmed of surrounding blanks and CR, without a
// leading BOM or blank lines before the header.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : m_text(text) {
        if (m_text.compare(0, 3, kUtf8Bom) == 0) {
            m_text.remove_prefix(3);
        }
    }

    // The returned line is a view into the text given to the constructor, which must outlive it.
    // AddSegment relies on this to turn a line back into an offset. A last line without a line
    // feed is still returned, and a text ending in one gives no extra empty line.
    bool Next(std::string_view& line) {
        while (!m_text.empty()) {
            size_t end = m_text.find('\n');
            line = m_text.substr(0, end);
            m_text.remove_prefix(end == std::string_view::npos ? m_text.size() : end + 1);
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            size_t lead = line.find_first_not_of(" \t");
            line = lead == std::string_view::npos ? std::string_view() : line.substr(lead);
            // Once a non-blank line has been seen, blank lines are returned as empty views, so
            // callers must test for an empty line before looking at its first character.
            if (!line.empty() || m_started) {  // blank lines before the header are dropped
                m_started = true;
                return true;
            }
        }
        return false;
    }

  private:
    std::string_view m_text;
    bool m_started = false;
};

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
        // Only a quoted value can fail here: the closing quote must be followed by a comma or the
        // end of the list.
        if (end < list.size() && list[end] != ',') {
            return false;
        }
        out.emplace_back(std::move(name), std::move(value));
        // The clamp covers the last pair, which has no comma after it. A trailing comma is
        // accepted, since it leaves an empty list.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return true;
}

// With a repeated name the first one wins. The pointer leads into `attributes`, so it holds only
// while that vector lives unchanged.
const std::string* Find(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

ManifestResult BadTag(std::string_view line) {
    return Fail(ManifestStatus::Malformed, "bad playlist line " + QuotedUri(line));
}

// `line` must already be known to start with `tag`, because the tag's length is cut off without a
// check.
ManifestResult ReadAttributes(std::string_view line, std::string_view tag, Attributes& out) {
    return ParseAttributes(line.substr(tag.size()), out) ? ManifestResult() : BadTag(line);
}

// Overflow is kept apart from Bad so that a well-formed number too large for 64 bits gets a
// message of its own.
enum class RangeText { Ok, Bad, Overflow };

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "n[@o]"; without "@o" `offset` is left empty.
RangeText ParseByteRange(std::string_view text, uint64_t& length, std::optional<uint64_t>& offset) {
    // For "1000@500" the length is 1000 and the offset 500, which covers bytes 500 to 1499. For
    // "1000" alone `at` is npos, so the length text is the whole string and `offset` stays empty.
    size_t at = text.find('@');
    offset.reset();
    std::string_view lengthText = text.substr(0, at);
    std::string_view offsetText =
        at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    // An "@" with nothing after it is Bad, not a missing offset. Checking the digits first also
    // means that a failed ParseUint64 below can be reported as an overflow.
    if (!AllDigits(lengthText) || (at != std::string_view::npos && !AllDigits(offsetText))) {
        return RangeText::Bad;
    }
    uint64_t o = 0;
    if (!ParseUint64(lengthText, length) || (!offsetText.empty() && !ParseUint64(offsetText, o))) {
        return RangeText::Overflow;
    }
    if (at != std::string_view::npos) {
        offset = o;
    }
    // A range of no bytes has no last byte to name, and a length of 0 in HlsEntry means no range.
    // It must be refused before the next line, where length - 1 would wrap.
    if (length == 0) {
        return RangeText::Bad;
    }
    // Tests the last byte, offset + length - 1, without computing a sum that could wrap.
    // "1@18446744073709551615" passes, as its only byte is the largest offset, while a length of 2
    // there is an Overflow.
    return o <= UINT64_MAX - (length - 1) ? RangeText::Ok : RangeText::Overflow;
}

ManifestResult RangeOverflow(std::string_view tag, std::string_view text) {
    return Fail(ManifestStatus::Malformed, std::string(tag) + " \"" + std::string(text) +
                                               "\" runs past the largest byte offset (2^64 - 1)");
}

ManifestResult ReadByteRange(std::string_view tag, std::string_view text, std::string_view line,
                             uint64_t& length, std::optional<uint64_t>& offset) {
    switch (ParseByteRange(text, length, offset)) {
        case RangeText::Ok:
            return {};
        case RangeText::Overflow:
            return RangeOverflow(tag, text);
        case RangeText::Bad:
            break;
    }
    return BadTag(line);
}

// ReadValueTag keeps the running total between 0 and kMaxPlaylistSeconds, so the product stays
// near 1e12 at most and fits the integer.
uint64_t ToMs(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * static_cast<double>(kHlsTimescale)));
}

// One segment of a media playlist: 32 bytes, its URI left in the text.
struct HlsEntry {
    // Start of the segment. Its duration is not stored: At() takes it from the start of the next
    // entry.
    uint64_t timeMs;
    uint64_t rangeFirst;
    uint64_t rangeLength;  // 0: no range
    uint32_t uriOffset;
    uint32_t uriLength;  // kDiscontinuityBit: an EXT-X-DISCONTINUITY came before it
};
static_assert(sizeof(HlsEntry) == 32, "an entry stays small");

// Backs a representation's SegmentIndex. The entries hold offsets into `text`, so the two belong
// together and the text must not change once entries exist. AddSegment fills it while reading, and
// At() builds a full Segment on each call.
class HlsSource : public SegmentSource {
  public:
    std::shared_ptr<const std::string> text;
    std::vector<HlsEntry> entries;
    // Rounded end of the last segment, which has no following entry to take its end from.
    uint64_t endMs = 0;
    uint64_t sequence = 0;
    ResolvedBase base;

    std::optional<uint64_t> Count() const override { return entries.size(); }
    // The time is ignored: a playlist lists just the segments it offers, so the window is the
    // whole list, live or not.
    IndexRange Window(double) const override { return IndexRange{0, entries.size()}; }

    // `position` counts from 0 within this playlist and must be below Count(); it is not checked
    // here. The media sequence number is added only to the segment's number.
    Segment At(uint64_t position) const override {
        const HlsEntry& e = entries[position];
        Segment segment;
        const uint32_t length = e.uriLength & ~kDiscontinuityBit;
        segment.media.url = base.Resolve(text->substr(e.uriOffset, length));
        if (e.rangeLength > 0) {
            // The stored length becomes an inclusive last byte: first 500 and length 1000 give 500
            // to 1499.
            segment.media.range = ByteRange{e.rangeFirst, e.rangeFirst + e.rangeLength - 1};
        }
        segment.number = sequence + position;
        segment.time = e.timeMs;
        // Taking the difference of two rounded starts makes each segment end exactly where the
        // next begins. Three durations of 1.0004 s start at 0, 1000 and 2001 ms and end at 3001,
        // so they come out as 1000, 1001 and 1000 ms.
        const uint64_t end = position + 1 < entries.size() ? entries[position + 1].timeMs : endMs;
        segment.duration = end - e.timeMs;
        segment.discontinuity = (e.uriLength & kDiscontinuityBit) != 0;
        return segment;
    }
};

// What the media playlist reader carries from line to line.
struct MediaState {
    // Sum of the durations added so far, unrounded, and so the start of the next segment.
    double elapsedSec = 0;
    // The pending fields describe the next URI line. AddSegment uses and clears them, so none
    // carries over to a second segment; a tag repeated before the URI replaces the earlier value.
    std::optional<double> pendingDuration;
    std::optional<uint64_t> pendingLength;
    std::optional<uint64_t> pendingOffset;
    bool pendingDiscontinuity = false;
    // A view into the source's text, used to check that a byte range without an offset continues
    // the same resource.
    std::string_view lastUri;
    std::optional<uint64_t> nextOffset;  // after the last range of `lastUri`
    bool endList = false;
    bool vod = false;
    uint64_t targetDuration = 0;
    uint64_t discontinuitySequence = 0;
    std::optional<double> startOffset;  // EXT-X-START TIME-OFFSET
    // Borrowed. ParseHlsMediaPlaylist owns the source and must set this before the first line is
    // read.
    HlsSource* source = nullptr;
};

// Turns a URI line and the tags held for it into one entry. The entry is added only after all
// checks have passed, and a failure ends the reading of the playlist.
ManifestResult AddSegment(std::string_view line, MediaState& st) {
    if (!st.pendingDuration) {
        return Fail(ManifestStatus::Malformed,
                    "playlist URI " + QuotedUri(line) + " without a preceding #EXTINF");
    }
    if (line.size() > kMaxUriBytes) {
        return Fail(ManifestStatus::Unsupported,
                    "playlist URI " + QuotedUri(line) + " is longer than 64 KiB");
    }
    if (UriHasControlByte(line)) {
        return Fail(ManifestStatus::Malformed,
                    "playlist URI " + QuotedUri(line) + " holds a control byte");
    }
    HlsSource& source = *st.source;
    HlsEntry entry{};
    if (st.pendingLength) {
        // A range without an offset starts where the previous segment's range ended, which needs
        // the same URI text and a range on that segment. After "1000@500", a plain "200" on the
        // same URI covers bytes 1500 to 1699.
        if (!st.pendingOffset && (line != st.lastUri || !st.nextOffset)) {
            return Fail(
                ManifestStatus::Malformed,
                "EXT-X-BYTERANGE without an offset does not follow a range of " + QuotedUri(line));
        }
        uint64_t first = st.pendingOffset ? *st.pendingOffset : *st.nextOffset;
        // One byte stricter than ParseByteRange, because first + length is itself stored as the
        // next offset and must not wrap. It also covers offsets carried over from the previous
        // segment, which ParseByteRange never saw.
        if (first > UINT64_MAX - *st.pendingLength) {
            return RangeOverflow("EXT-X-BYTERANGE",
                                 std::to_string(*st.pendingLength) + "@" + std::to_string(first));
        }
        entry.rangeFirst = first;
        entry.rangeLength = *st.pendingLength;
        st.nextOffset = first + *st.pendingLength;
    } else {
        // A segment without a range breaks the chain, so a later range on the same URI has to give
        // its offset.
        st.nextOffset.reset();
    }
    // Keeps sequence + position in At() from wrapping for the entry about to be added, whose
    // position is the current size.
    if (source.entries.size() > UINT64_MAX - source.sequence) {
        return Fail(ManifestStatus::Malformed,
                    "EXT-X-MEDIA-SEQUENCE:" + std::to_string(source.sequence) +
                        " leaves no room for the playlist's segment numbers in 64 bits");
    }
    st.lastUri = line;
    // Valid only because `line` is a view into this same text. The cast loses nothing, since
    // ParseHlsMediaPlaylist refuses texts over kMaxPlaylistBytes.
    entry.uriOffset = static_cast<uint32_t>(line.data() - source.text->data());
    entry.uriLength =
        static_cast<uint32_t>(line.size()) | (st.pendingDiscontinuity ? kDiscontinuityBit : 0u);
    // The start is taken before the duration is added and the end after it, so endMs equals the
    // timeMs the next entry will get.
    entry.timeMs = ToMs(st.elapsedSec);
    st.elapsedSec += *st.pendingDuration;
    source.endMs = ToMs(st.elapsedSec);
    source.entries.push_back(entry);
    st.pendingDuration.reset();
    st.pendingLength.reset();
    st.pendingOffset.reset();
    st.pendingDiscontinuity = false;
    return {};
}

ManifestResult ReadMap(std::string_view line, const std::string& playlistUrl, MediaState& st,
                       Representation& rep) {
    Attributes attributes;
    if (ManifestResult r = ReadAttributes(line, kMap, attributes); !r.ok()) {
        return r;
    }
    const std::string* uri = Find(attributes, "URI");
    if (!uri) {
        return BadTag(line);
    }
    if (UriHasControlByte(*uri)) {
        return Fail(ManifestStatus::Malformed,
                    "EXT-X-MAP URI " + QuotedUri(*uri) + " holds a control byte");
    }
    MediaRef init{ResolveUri(playlistUrl, *uri), std::nullopt};
    if (const std::string* range = Find(attributes, "BYTERANGE")) {
        uint64_t length = 0;
        std::optional<uint64_t> offset;
        if (ManifestResult r = ReadByteRange("EXT-X-MAP BYTERANGE", *range, line, length, offset);
            !r.ok()) {
            return r;
        }
        // A map range without an offset starts at byte 0, unlike a segment's, which continues the
        // previous range. "800" alone gives bytes 0 to 799.
        init.range = ByteRange{offset.value_or(0), offset.value_or(0) + length - 1};
    }
    // The first map also serves as the representation's init. It is copied here, before the move
    // into `maps` below empties it.
    if (!rep.init) {
        rep.init = init;
    }
    // The number of segments read so far is the index of the next one, so the map is recorded with
    // the first segment it applies to. A map after 10 segments gets index 10.
    rep.maps.push_back(HlsMap{st.source->entries.size(), std::move(init)});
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
    // METHOD=NONE ends encryption and needs no URI; every other method does.
    if (!method || (*method != "NONE" && !uri)) {
        return BadTag(line);
    }
    key.method = *method;
    key.keyFormat = format ? *format : kIdentityKeyFormat;
    if (iv) {
        std::string raw;
        if (!ParseKeyIv(*iv, raw)) {
            // Cuts the leading "#" and the trailing ":" from the tag, so the message says
            // EXT-X-KEY for "#EXT-X-KEY:".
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

ManifestResult ReadKey(std::string_view line, const std::string& playlistUrl, MediaState& st,
                       Representation& rep) {
    HlsKey key;
    if (ManifestResult r = ReadKeyTag(line, kKey, playlistUrl, key); !r.ok()) {
        return r;
    }
    // As with maps, this is the index of the next segment. Several key tags in a row get the same
    // index and are all kept, in playlist order.
    key.firstSegment = st.source->entries.size();
    rep.keys.push_back(std::move(key));
    return {};
}

// Tags with a single value after the colon.
ManifestResult ReadValueTag(std::string_view line, MediaState& st) {
    uint64_t number = 0;
    if (StartsWith(line, kExtinf)) {
        std::string_view value = line.substr(kExtinf.size());
        double seconds = 0;
        // Only the text before the first comma is the duration; the title after it is ignored. The
        // limit is what remains of kMaxPlaylistSeconds, so it holds for the playlist's total and
        // not just for one segment.
        if (!ParseDouble(value.substr(0, value.find(',')), seconds) || seconds < 0 ||
            seconds > kMaxPlaylistSeconds - st.elapsedSec) {
            return BadTag(line);
        }
        st.pendingDuration = seconds;
    } else if (StartsWith(line, kByteRange)) {
        uint64_t length = 0;
        // The offset goes straight into the state. ParseByteRange clears it first, so a tag
        // without "@" cannot pick up the offset of an earlier one.
        if (ManifestResult r = ReadByteRange("EXT-X-BYTERANGE", line.substr(kByteRange.size()),
                                             line, length, st.pendingOffset);
            !r.ok()) {
            return r;
        }
        st.pendingLength = length;
    } else if (StartsWith(line, kSequence)) {
        std::string_view text = line.substr(kSequence.size());
        if (!ParseUint64(text, st.source->sequence)) {
            return AllDigits(text) ? Fail(ManifestStatus::Malformed,
                                          "EXT-X-MEDIA-SEQUENCE \"" + std::string(text) +
                                              "\" does not fit in 64 bits")
                                   : BadTag(line);
        }
    } else if (StartsWith(line, kTargetDuration)) {
        if (!ParseUint64(line.substr(kTargetDuration.size()), number)) {
            return BadTag(line);
        }
        st.targetDuration = number;
    } else if (StartsWith(line, kDiscontinuitySequence)) {
        if (!ParseUint64(line.substr(kDiscontinuitySequence.size()), st.discontinuitySequence)) {
            return BadTag(line);
        }
    } else if (StartsWith(line, kStart)) {
        Attributes attributes;
        double offset = 0;
        const std::string* text = ParseAttributes(line.substr(kStart.size()), attributes)
                                      ? Find(attributes, "TIME-OFFSET")
                                      : nullptr;
        if (text == nullptr || !ParseDouble(*text, offset)) {  // negative: from the end
            return BadTag(line);
        }
        st.startOffset = offset;
    } else if (StartsWith(line, kPlaylistType)) {
        std::string_view type = line.substr(kPlaylistType.size());
        if (type != "VOD" && type != "EVENT") {
            return BadTag(line);
        }
        // EVENT is valid but may still grow, so without an EXT-X-ENDLIST such a playlist counts as
        // live.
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
        return AddSegment(line, st);
    }
    if (StartsWith(line, kStreamInf)) {
        return Fail(ManifestStatus::Unsupported,
                    "a multivariant playlist where a media playlist was expected");
    }
    if (StartsWith(line, kMap)) {
        return ReadMap(line, playlistUrl, st, rep);
    }
    if (StartsWith(line, kKey)) {
        return ReadKey(line, playlistUrl, st, rep);
    }
    // These three need the whole line to match. A prefix test on "#EXT-X-DISCONTINUITY" would also
    // take "#EXT-X-DISCONTINUITY-SEQUENCE:3" and mark the next segment as discontinuous.
    if (line == kEndList) {
        st.endList = true;
    } else if (line == kDiscontinuity) {
        st.pendingDiscontinuity = true;
    } else if (line == kIFramesOnly) {
        rep.iFramesOnly = true;
    }
    return ReadValueTag(line, st);
}

// Reads the first line, which must be the header.
bool HasHeader(LineReader& reader) {
    std::string_view first;
    return reader.Next(first) && first == kHeader;
}

ManifestResult CheckPlaylistUri(const char* what, std::string_view uri) {
    if (UriHasControlByte(uri)) {
        return Fail(ManifestStatus::Malformed,
                    std::string(what) + " " + QuotedUri(uri) + " holds a control byte");
    }
    return {};
}

ManifestResult NotAPlaylist() {
    return Fail(ManifestStatus::NotAManifest, "not an HLS playlist: its first line is not #EXTM3U");
}

// Sets what every playlist entry has in common. Renditions call it with no attributes and fill in
// their own fields afterwards.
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
                    "EXT-X-STREAM-INF without a BANDWIDTH number: " + QuotedUri(line));
    }
    if (const std::string* resolution = Find(attributes, "RESOLUTION")) {
        size_t x = resolution->find('x');
        uint64_t w = 0, h = 0;
        std::string_view text = *resolution;
        // "1920x1080" splits at index 4 into 1920 and 1080. The INT32_MAX limit makes the casts to
        // int below lossless.
        if (x == std::string::npos || !ParseUint64(text.substr(0, x), w) ||
            !ParseUint64(text.substr(x + 1), h) || w > INT32_MAX || h > INT32_MAX) {
            return BadTag(line);
        }
        rep.width = static_cast<int>(w);
        rep.height = static_cast<int>(h);
    }
    return {};
}

// The multivariant playlist's period, with its rendition sets found by type
// and group id through a hash, so many groups cost their number, not its
// square.
struct Multivariant {
    Period period;
    std::unordered_map<std::string, size_t> renditionSets;  // type + "/" + GROUP-ID to index
};

// The reference leads into the vector of sets, so it must not be used after another call, which
// may add a set and move the others.
AdaptationSet& RenditionSet(Multivariant& mv, const char* type, const std::string& group) {
    auto [it, added] =
        mv.renditionSets.emplace(std::string(type) + "/" + group, mv.period.sets.size());
    // emplace leaves an existing key alone, so the size passed as the new index counts only when
    // the group is new, and it is then the position the set is pushed to.
    if (added) {
        mv.period.sets.push_back(AdaptationSet{group, type, "", {}});
    }
    return mv.period.sets[it->second];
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
ManifestResult ReadMedia(std::string_view line, const std::string& url, Multivariant& mv) {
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
    // Returns success without adding anything, so a type that is not handled or a rendition inside
    // the variants' streams does not fail the playlist.
    if (!contentType || !uri) {
        return {};
    }
    if (ManifestResult r = CheckPlaylistUri("EXT-X-MEDIA URI", *uri); !r.ok()) {
        return r;
    }
    Representation rep = MakeVariant({});
    const std::string* name = Find(attributes, "NAME");
    const std::string* lang = Find(attributes, "LANGUAGE");
    const std::string* isDefault = Find(attributes, "DEFAULT");
    rep.id = name ? *name : MaskUrl(*uri);  // an id is printed everywhere: no token in it
    rep.lang = lang ? *lang : "";
    rep.isDefault = isDefault && *isDefault == "YES";
    rep.audioGroup = *group;
    rep.playlistUrl = ResolveUri(url, *uri);
    AdaptationSet& set = RenditionSet(mv, contentType, *group);
    if (*type == "VIDEO") {
        set.choice = Choice::OnRequest;
        set.choiceNote = "alternative video renditions of group " + *group;
    }
    // The set takes the first language its renditions give, until one marked DEFAULT=YES replaces
    // it: "en" followed by a default "de" leaves "de".
    if (set.lang.empty() || rep.isDefault) {
        set.lang = rep.lang;
    }
    set.representations.push_back(std::move(rep));
    return {};
}

// An I-frame playlist: trick play for the variants, offered on request.
ManifestResult ReadIFrameStream(std::string_view line, const std::string& url, Multivariant& mv) {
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
    rep.id = MaskUrl(*uri);
    rep.playlistUrl = ResolveUri(url, *uri);
    // All I-frame playlists share this one set, created by the first of them, so they stay apart
    // from the variants in set 0.
    AdaptationSet& set = RenditionSet(mv, "video", "iframes");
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

ManifestResult ParseMultivariant(std::string_view text, const std::string& url, Presentation& out) {
    Multivariant mv;
    // Set 0 takes the variants and is not entered in the hash. It must be pushed first, because
    // the URI branch below addresses it by index; rendition sets therefore start at 1.
    mv.period.sets.push_back(AdaptationSet{"video", "video", "", {}});
    // The variant whose EXT-X-STREAM-INF has been read but whose URI line has not. Tags may stand
    // between the two, and a URI line with nothing pending is ignored.
    std::optional<Representation> pending;
    LineReader reader(text);
    std::string_view line;
    uint64_t listed = 0;  // variants and renditions, each held at about a kilobyte
    while (reader.Next(line)) {
        ManifestResult r;
        const bool lists = StartsWith(line, kStreamInf) || StartsWith(line, kMedia) ||
                           StartsWith(line, kIFrameStreamInf);
        // Counted before the line is parsed, so a list that is too long stops at its first excess
        // entry and memory stays bounded.
        if (lists && ++listed > kMaxRepresentations) {
            return Fail(ManifestStatus::Unsupported,
                        "the multivariant playlist lists more than the " +
                            std::to_string(kMaxRepresentations) +
                            " variants and renditions a presentation may have");
        }
        if (StartsWith(line, kStreamInf)) {
            pending.emplace();
            r = ReadStreamInf(line, *pending);
        } else if (StartsWith(line, kMedia)) {
            r = ReadMedia(line, url, mv);
        } else if (StartsWith(line, kIFrameStreamInf)) {
            r = ReadIFrameStream(line, url, mv);
        } else if (StartsWith(line, kSessionKey)) {
            r = ReadSessionKey(line, url, out);
        } else if (!line.empty() && line[0] != '#' && pending) {
            r = CheckPlaylistUri("variant playlist URI", line);
            pending->id = MaskUrl(std::string(line));  // printed everywhere: no token in it
            pending->playlistUrl = ResolveUri(url, std::string(line));
            mv.period.sets[0].representations.push_back(std::move(*pending));
            pending.reset();
        }
        if (!r.ok()) {
            return r;
        }
    }
    if (pending) {
        return Fail(ManifestStatus::Malformed, "EXT-X-STREAM-INF without a playlist URI");
    }
    out.periods.push_back(std::move(mv.period));
    return {};
}

// Segment URI lines: the entries to make room for before reading.
size_t CountUriLines(std::string_view text) {
    LineReader reader(text);
    std::string_view line;
    size_t count = 0;
    while (reader.Next(line)) {
        count += !line.empty() && line[0] != '#';
    }
    return count;
}

ManifestResult ReadMediaLines(const std::string& playlistUrl, const PastDeadline& pastDeadline,
                              MediaState& st, Representation& rep) {
    LineReader reader(*st.source->text);
    std::string_view line;
    // The caller has already checked the header; this call only moves the reader past it.
    HasHeader(reader);
    for (size_t n = 1; reader.Next(line); ++n) {
        // An empty `pastDeadline` means no limit. The callback runs once in 65536 lines, so its
        // cost does not show in the reading time.
        if (pastDeadline && n % kLinesPerDeadlineCheck == 0 && pastDeadline()) {
            return Fail(ManifestStatus::TimeLimit, "reading stopped at line " + std::to_string(n) +
                                                       " by the session's time limit");
        }
        if (ManifestResult r = ReadMediaLine(line, playlistUrl, st, rep); !r.ok()) {
            return r;
        }
    }
    return {};
}

}  // namespace

double HlsPlaylistDurationSec(const Representation& rep) {
    // A live playlist has no final length and an empty one has no last segment to ask for; both
    // give -1 for unknown.
    if (rep.live || rep.segments.empty()) {
        return -1;
    }
    const Segment last = rep.segments.back();
    return static_cast<double>(last.time + last.duration) / kHlsTimescale;
}

ManifestResult ParseHlsMediaPlaylist(std::string text, const std::string& playlistUrl,
                                     Representation& rep, const PastDeadline& pastDeadline) {
    // Checked on the parameter before it is moved away below. The views kept in the entries and
    // the state are taken later, from the source's own copy.
    LineReader header(text);
    if (!HasHeader(header)) {
        return NotAPlaylist();
    }
    if (text.size() > kMaxPlaylistBytes) {
        return Fail(ManifestStatus::Unsupported, "a media playlist of " +
                                                     std::to_string(text.size()) +
                                                     " bytes, over the limit of 4 GiB");
    }
    rep.addressing = Addressing::HlsMediaPlaylist;
    rep.timescale = kHlsTimescale;
    rep.playlistUrl = playlistUrl;
    // Clears what an earlier reading left, so the same representation can be read again. If a line
    // then fails, the segments stay empty, while keys and maps may hold those read before it.
    rep.segments.clear();
    rep.init.reset();
    rep.notes.clear();
    rep.keys.clear();
    rep.maps.clear();
    rep.iFramesOnly = false;
    auto source = std::make_shared<HlsSource>();
    source->text = std::make_shared<const std::string>(std::move(text));
    source->base = ResolvedBase(playlistUrl);
    source->entries.reserve(CountUriLines(*source->text));
    MediaState st;
    st.source = source.get();
    if (ManifestResult r = ReadMediaLines(playlistUrl, pastDeadline, st, rep); !r.ok()) {
        return r;
    }
    // Set only after the whole playlist has been read. The index shares ownership of the source,
    // which keeps the text and entries alive after this function returns.
    rep.segments = SegmentIndex(source, 0);
    // Either an end tag or the VOD type is enough to make the playlist final.
    rep.live = !st.endList && !st.vod;
    rep.targetDurationSec = static_cast<double>(st.targetDuration);
    rep.discontinuitySequence = st.discontinuitySequence;
    rep.startOffsetSec = st.startOffset;
    return {};
}

ManifestResult ParseHls(std::string text, const std::string& finalUrl, Presentation& out,
                        const PastDeadline& pastDeadline) {
    out = Presentation();
    out.kind = Presentation::Kind::Hls;
    LineReader reader(text);
    if (!HasHeader(reader)) {
        return NotAPlaylist();
    }
    std::string_view line;
    // One EXT-X-STREAM-INF anywhere makes it a multivariant playlist, so the kind is settled
    // before any segment is parsed. That reader starts again from the beginning of the text.
    while (reader.Next(line)) {
        if (StartsWith(line, kStreamInf)) {
            return ParseMultivariant(text, finalUrl, out);
        }
    }
    Representation rep;
    std::string id = finalUrl.substr(0, finalUrl.find_first_of("?#"));
    // The id is the last part of the path without query or fragment: "a/b/main.m3u8?x=1" gives
    // "main.m3u8". Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the
    // whole string.
    rep.id = id.substr(id.rfind('/') + 1);
    ManifestResult result = ParseHlsMediaPlaylist(std::move(text), finalUrl, rep, pastDeadline);
    out.live = rep.live;
    out.durationSec = HlsPlaylistDurationSec(rep);
    Period period;
    period.durationSec = out.durationSec;
    // A single media playlist is wrapped in one period with one set, the same shape as a
    // multivariant one. This happens on failure too, so callers must go by the returned result and
    // not by whether `out` has a period.
    period.sets.push_back(AdaptationSet{"0", "", "", {std::move(rep)}});
    out.periods.push_back(std::move(period));
    return result;
}
