#include "LiveOrigin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "HlsKeys.h"
#include "SegmentCipher.h"

namespace {

constexpr const char* kPrefix = "/live/clock/";
constexpr double kSegmentSec = 2;
constexpr double kSecondPeriodSec = 30;  // where the Period a refresh adds starts
constexpr double kAnnounceSec = 24;      // from when the MPD lists it
constexpr double kShiftSec = 10;         // timeShiftBufferDepth
constexpr int kHlsWindow = 5;
constexpr long kHlsLast = 14;          // the playlist ends with this segment
constexpr long kHlsDiscontinuity = 8;  // a discontinuity comes before it
constexpr size_t kSegmentBytes = 800;
constexpr size_t kInitBytes = 256;
constexpr double kFutureSec = 3600;  // future.mpd starts this far ahead
constexpr double kStepAtSec = 26;    // stepped.mpd's clock steps back here
constexpr double kStepMs = 3000;
// hls-back.m3u8 counts its discontinuities from here, except between these
// times, when it answers as it did before it restarted.
constexpr long kRestartDiscontinuities = 10;
constexpr double kStaleFromSec = 26.5;
constexpr double kStaleToSec = 30;
// gone.mpd (and its segments) and hls-gone.m3u8 answer 404 from here on,
// as a packager's do once it deleted them on its way out.
constexpr double kGoneAtSec = 27;
constexpr double kJumpAtSec = 25;  // hls-jump.m3u8's window leaps ahead here
constexpr long kJumpNumbers = 100;
// hls-keys.m3u8 rotates its AES-128 key every kKeyPeriod segments (an odd
// period's tag gives an IV, an even one's leaves it to the media sequence),
// never answers the key of kFailingKeyPeriod, and is in the clear from
// kClearFrom on.
constexpr long kKeyPeriod = 2;
constexpr long kFailingKeyPeriod = 5;
constexpr long kClearFrom = 12;
// abr.mpd's representations, in kbit/s, as named in their paths.
const char* const kAbrRates[] = {"250", "700", "1500"};
constexpr size_t kBitsPerKbit = 1000;

// UTC milliseconds (from 1970 on) as xs:dateTime, by the civil calendar
// (days since 1970 to year, month, day in 400-year eras).
std::string XsDateTime(double ms) {
    const long long total = static_cast<long long>(std::floor(ms));
    const long long days = total / 86400000, inDay = total % 86400000;
    const long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", year, month,
             day, inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
    return text;
}

// `early`: the segments are announced 1.5 s before their end, as a
// low-latency packager's are, though the origin has each only once whole.
std::string NumberPeriod(const char* id, double startSec, const char* dir, bool ends,
                         bool early = false) {
    char text[700];
    snprintf(text, sizeof text,
             "  <Period id=\"%s\" start=\"PT%.0fS\"%s>\n"
             "    <AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">\n"
             "      <SegmentTemplate timescale=\"1\" duration=\"2\" startNumber=\"1\"%s\n"
             "        initialization=\"%s/init.m4s\" media=\"%s/$Number$.m4s\"/>\n"
             "      <Representation id=\"cam\" bandwidth=\"200000\"/>\n"
             "    </AdaptationSet>\n"
             "  </Period>\n",
             id, startSec, ends ? " duration=\"PT30S\"" : "",
             early ? " availabilityTimeOffset=\"1.5\"" : "", dir, dir);
    return text;
}

// The clock sources of number.mpd: one passed over, then the origin's time.
std::string TimeSources(const std::string& authority) {
    return "  <UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:ntp:2014\" value=\"pool.ntp.test\"/>\n"
           "  <UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:http-xsdate:2014\" value=\"http://" +
           authority + kPrefix + "time\"/>\n";
}

// stepped.mpd's clock: the time written into each MPD, which steps back
// by kStepMs at kStepAtSec, as a server whose clock was corrected would.
std::string SteppedSource(double nowMs, double elapsedSec) {
    const double ms = nowMs - (elapsedSec >= kStepAtSec ? kStepMs : 0);
    return "  <UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:direct:2014\" value=\"" + XsDateTime(ms) +
           "\"/>\n";
}

std::string NumberMpd(double elapsedSec, const std::string& authority, bool future,
                      const std::string& location, const std::string& clock,
                      const char* dir = "v") {
    const bool second = !future && elapsedSec >= kAnnounceSec;
    const double start = kLiveOriginStartMs + (future ? (elapsedSec + kFutureSec) * 1000 : 0);
    std::string mpd =
        "<?xml version=\"1.0\"?>\n"
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\"\n"
        "  availabilityStartTime=\"" +
        XsDateTime(start) +
        "\" minimumUpdatePeriod=\"PT4S\"\n"
        "  timeShiftBufferDepth=\"PT10S\" suggestedPresentationDelay=\"PT4S\" "
        "minBufferTime=\"PT2S\">\n"
        "  <Location>http://" +
        authority + kPrefix + location + "</Location>\n" +
        NumberPeriod("p0", 0, dir, second, std::string(dir) == "e") +
        (second ? NumberPeriod("p1", kSecondPeriodSec, "p1", false) : std::string()) + clock +
        "</MPD>\n";
    return mpd;
}

// Segment n (from 1) of a $Number$ period starting at `periodSec` exists
// from its end on, while it is inside the time-shift buffer.
bool NumberSegmentExists(long n, double periodSec, double elapsedSec) {
    const double end = periodSec + n * kSegmentSec;
    return n >= 1 && elapsedSec >= end && end >= elapsedSec - kShiftSec - kSegmentSec;
}

// The newest complete HLS segment at `elapsedSec`, -1 before the first.
long HlsNewest(double elapsedSec) {
    const long newest = static_cast<long>(std::floor(elapsedSec / kSegmentSec)) - 1;
    return newest > kHlsLast ? kHlsLast : newest;
}

std::string PeriodKey(long period) {
    return std::string(kAesBlockBytes, static_cast<char>('A' + period));
}

std::string PeriodIvText(long period) {
    char text[40];
    snprintf(text, sizeof text, "0x%032lX", static_cast<unsigned long>(period) * 0x1111UL);
    return text;
}

// The IV segment n is encrypted with: its period's tag's, or its number.
std::string SegmentIv(long n) {
    const long period = n / kKeyPeriod;
    std::string iv;
    if (period % 2 == 0 || !ParseKeyIv(PeriodIvText(period), iv)) {
        return SequenceIv(static_cast<uint64_t>(n));
    }
    return iv;
}

// The key tag that goes before segment n of a window starting at `first`:
// one where the key changes, and the one in effect at the window's top.
std::string KeyTag(long n, long first) {
    if (n != first && n % kKeyPeriod != 0) {
        return "";
    }
    if (n >= kClearFrom) {
        return n == kClearFrom || n == first ? "#EXT-X-KEY:METHOD=NONE\n" : "";
    }
    const long period = n / kKeyPeriod;
    return "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/" + std::to_string(period) + ".key\"" +
           (period % 2 == 1 ? ",IV=" + PeriodIvText(period) : std::string()) + "\n";
}

// `discontinuityBase` is added to the discontinuity sequence, `numberBase`
// to each media sequence number; `dir` holds the segments, `start` is an
// EXT-X-START line or ""; `keyed` adds hls-keys.m3u8's key tags.
// `forgetful`: the discontinuity's tag stays while its segment is listed,
// first or not, and EXT-X-DISCONTINUITY-SEQUENCE is never raised when it
// leaves, as a packager appending to an old list writes it.
std::string HlsPlaylist(double elapsedSec, long discontinuityBase = 0, const char* dir = "h",
                        long numberBase = 0, const std::string& start = "", bool keyed = false,
                        bool forgetful = false) {
    const long newest = HlsNewest(elapsedSec);
    const long first = newest - kHlsWindow + 1 < 0 ? 0 : newest - kHlsWindow + 1;
    const bool raised = !forgetful && first >= kHlsDiscontinuity;
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n" + start +
        "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(numberBase + first) +
        "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(discontinuityBase + (raised ? 1 : 0)) +
        "\n";
    for (long n = first; n <= newest; ++n) {
        if (n == kHlsDiscontinuity && (n != first || forgetful)) {
            text += "#EXT-X-DISCONTINUITY\n";
        }
        text += keyed ? KeyTag(n, first) : std::string();
        text +=
            "#EXTINF:2.000,\n" + std::string(dir) + "/" + std::to_string(numberBase + n) + ".ts\n";
    }
    if (newest >= kHlsLast) {
        text += "#EXT-X-ENDLIST\n";
    }
    return text;
}

bool ReadNumber(const std::string& text, long& out) {
    char* end = nullptr;
    out = strtol(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

void SegmentAnswer(LiveAnswer& out, bool exists, size_t bytes, const char* type) {
    out.status = exists ? 200 : 404;
    out.body = exists ? std::string(bytes, 'x') : "not available\n";
    out.contentType = exists ? type : "text/plain";
}

// "v/7.m4s" -> dir "v", number 7, suffix ".m4s".
bool SplitSegment(const std::string& rest, std::string& dir, long& number, std::string& suffix) {
    const size_t slash = rest.find('/');
    const size_t dot = rest.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) {
        return false;
    }
    dir = rest.substr(0, slash);
    suffix = rest.substr(dot);
    return ReadNumber(rest.substr(slash + 1, dot - slash - 1), number);
}

// One set of three representations, 2 s segments, 8 s behind the edge.
std::string AbrMpd() {
    std::string reps;
    for (const char* rate : kAbrRates) {
        reps += std::string("      <Representation id=\"") + rate + "k\" bandwidth=\"" + rate +
                "000\"/>\n";
    }
    return "<?xml version=\"1.0\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\"\n"
           "  availabilityStartTime=\"" +
           XsDateTime(kLiveOriginStartMs) +
           "\" minimumUpdatePeriod=\"PT30S\"\n"
           "  timeShiftBufferDepth=\"PT20S\" suggestedPresentationDelay=\"PT8S\" "
           "minBufferTime=\"PT2S\">\n"
           "  <Period id=\"p0\" start=\"PT0S\">\n"
           "    <AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">\n"
           "      <SegmentTemplate timescale=\"1\" duration=\"2\" startNumber=\"1\"\n"
           "        initialization=\"a/$RepresentationID$/init.m4s\" "
           "media=\"a/$RepresentationID$/$Number$.m4s\"/>\n" +
           reps +
           "    </AdaptationSet>\n"
           "  </Period>\n"
           "</MPD>\n";
}

// abr.m3u8: the three as HLS variants, each a media playlist that slides
// and never ends, its segments numbered as hls.m3u8's.
std::string AbrMultivariant() {
    std::string text = "#EXTM3U\n";
    for (const char* rate : kAbrRates) {
        text += std::string("#EXT-X-STREAM-INF:BANDWIDTH=") + rate +
                "000,CODECS=\"avc1.42e00a\"\nabr-" + rate + ".m3u8\n";
    }
    return text;
}

long AbrHlsNewest(double elapsedSec) {
    return static_cast<long>(std::floor(elapsedSec / kSegmentSec)) - 1;
}

std::string AbrMediaPlaylist(double elapsedSec, const char* rate) {
    const long newest = AbrHlsNewest(elapsedSec);
    const long first = std::max(0L, newest - kHlsWindow + 1);
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
        "#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string(first) + "\n";
    for (long n = first; n <= newest; ++n) {
        text += std::string("#EXTINF:2.000,\nha/") + rate + "k/" + std::to_string(n) + ".ts\n";
    }
    return text;
}

// "a/700k/7.m4s" at `elapsedSec`: the segment, at the link's rate then.
// "ha/700k/7.ts" too, from abr-700.m3u8.
bool AbrSegment(const std::string& rest, double elapsedSec, LiveAnswer& out) {
    const bool hls = rest.rfind("ha/", 0) == 0;
    const char* const suffix = hls ? ".ts" : ".m4s";
    const size_t suffixSize = strlen(suffix);
    for (const char* rate : kAbrRates) {
        const std::string dir = std::string(hls ? "ha/" : "a/") + rate + "k/";
        if (rest.rfind(dir, 0) != 0) {
            continue;
        }
        const std::string file = rest.substr(dir.size());
        long n = 0;
        const bool init = !hls && file == "init.m4s";
        const bool numbered = file.size() > suffixSize &&
                              file.compare(file.size() - suffixSize, suffixSize, suffix) == 0 &&
                              ReadNumber(file.substr(0, file.size() - suffixSize), n);
        const long newest = AbrHlsNewest(elapsedSec);
        const bool exists = hls ? numbered && n >= 0 && n <= newest && n > newest - kHlsWindow - 1
                                : init || (numbered && NumberSegmentExists(n, 0, elapsedSec));
        const size_t bytes =
            init ? kInitBytes
                 : static_cast<size_t>(strtoul(rate, nullptr, 10) * kBitsPerKbit * kSegmentSec / 8);
        SegmentAnswer(out, exists, bytes, hls ? "video/mp2t" : "video/mp4");
        out.bytesPerSec = elapsedSec < kAbrSlowFromSec ? kAbrFastBytesPerSec : kAbrSlowBytesPerSec;
        return true;
    }
    return false;
}

}  // namespace

bool ServeLive(const std::string& path, double nowMs, const std::string& authority,
               LiveAnswer& out) {
    if (path.rfind(kPrefix, 0) != 0) {
        return false;
    }
    const std::string rest = path.substr(std::string(kPrefix).size());
    const double elapsed = (nowMs - kLiveOriginStartMs) / 1000;
    out = LiveAnswer();
    if (rest == "time") {
        out.body = XsDateTime(nowMs);
        out.contentType = "text/plain";
    } else if (rest == "number.mpd" || rest == "moved.mpd" || rest == "future.mpd") {
        out.body = NumberMpd(elapsed, authority, rest == "future.mpd", "moved.mpd",
                             TimeSources(authority));
        out.contentType = "application/dash+xml";
    } else if ((rest == "gone.mpd" || rest == "hls-gone.m3u8") && elapsed >= kGoneAtSec) {
        SegmentAnswer(out, false, 0, "");
    } else if (rest == "gone.mpd") {
        out.body = NumberMpd(elapsed, authority, false, rest, TimeSources(authority), "g");
        out.contentType = "application/dash+xml";
    } else if (rest == "early.mpd") {
        out.body = NumberMpd(elapsed, authority, false, rest, TimeSources(authority), "e");
        out.contentType = "application/dash+xml";
    } else if (rest == "stepped.mpd") {
        out.body = NumberMpd(elapsed, authority, false, rest, SteppedSource(nowMs, elapsed));
        out.contentType = "application/dash+xml";
    } else if (rest == "hls.m3u8" || rest == "hls-gone.m3u8") {
        out.body = HlsPlaylist(elapsed);
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest == "hls-start-back.m3u8" || rest == "hls-start-on.m3u8") {
        out.body = HlsPlaylist(elapsed, 0, "h", 0,
                               rest == "hls-start-back.m3u8" ? "#EXT-X-START:TIME-OFFSET=-7\n"
                                                             : "#EXT-X-START:TIME-OFFSET=1.5\n");
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest == "hls-jump.m3u8") {
        // From kJumpAtSec on, the window is one far ahead: none of it was
        // ever listed before.
        out.body = elapsed >= kJumpAtSec ? HlsPlaylist(elapsed, 0, "j", kJumpNumbers)
                                         : HlsPlaylist(elapsed);
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest == "hls-back.m3u8") {
        // A stale edge answers for a while with the discontinuity sequence
        // it had before a restart, and segments of its own (x/, all 404).
        const bool stale = elapsed >= kStaleFromSec && elapsed < kStaleToSec;
        out.body =
            stale ? HlsPlaylist(elapsed, 0, "x") : HlsPlaylist(elapsed, kRestartDiscontinuities);
        out.contentType = "application/vnd.apple.mpegurl";
        out.stale = stale;
    } else if (rest == "hls-forgetful.m3u8") {
        out.body = HlsPlaylist(elapsed, 0, "f", 0, "", false, true);
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest == "hls-keys.m3u8") {
        out.body = HlsPlaylist(elapsed, 0, "k", 0, "", true);
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest.rfind("keys/", 0) == 0) {
        long period = 0;
        const bool named = rest.size() > 9 && rest.compare(rest.size() - 4, 4, ".key") == 0;
        const bool known = named && ReadNumber(rest.substr(5, rest.size() - 9), period);
        SegmentAnswer(out, known && period >= 0 && period != kFailingKeyPeriod, 0, "");
        out.body = out.status == 200 ? PeriodKey(period) : out.body;
        out.contentType = out.status == 200 ? "application/octet-stream" : out.contentType;
    } else if (rest == "abr.mpd") {
        out.body = AbrMpd();
        out.contentType = "application/dash+xml";
    } else if (rest == "abr.m3u8") {
        out.body = AbrMultivariant();
        out.contentType = "application/vnd.apple.mpegurl";
    } else if (rest.rfind("abr-", 0) == 0) {
        const std::string rate = rest.substr(4, rest.find('.') - 4);
        const bool known = std::any_of(std::begin(kAbrRates), std::end(kAbrRates),
                                       [&rate](const char* each) { return rate == each; });
        SegmentAnswer(out, known, 0, "");
        out.body = known ? AbrMediaPlaylist(elapsed, rate.c_str()) : out.body;
        out.contentType = known ? "application/vnd.apple.mpegurl" : out.contentType;
    } else if (rest.rfind("a/", 0) == 0 || rest.rfind("ha/", 0) == 0) {
        if (!AbrSegment(rest, elapsed, out)) {
            SegmentAnswer(out, false, 0, "");
        }
    } else if (rest == "v/init.m4s" || rest == "e/init.m4s" || rest == "g/init.m4s" ||
               rest == "p1/init.m4s") {
        SegmentAnswer(out, true, kInitBytes, "video/mp4");
    } else {
        std::string dir, suffix;
        long n = 0;
        if (!SplitSegment(rest, dir, n, suffix)) {
            SegmentAnswer(out, false, 0, "");
        } else if ((dir == "h" || dir == "j" || dir == "k" || dir == "f") && suffix == ".ts") {
            const long newest = HlsNewest(elapsed);
            n -= dir == "j" ? kJumpNumbers : 0;
            SegmentAnswer(out, n >= 0 && n <= newest && n > newest - kHlsWindow - 1, kSegmentBytes,
                          "video/mp2t");
            if (dir == "k" && out.status == 200 && n < kClearFrom) {
                out.body = EncryptAes128(out.body, PeriodKey(n / kKeyPeriod), SegmentIv(n));
            }
        } else if ((dir == "v" || dir == "e" || dir == "p1" ||
                    (dir == "g" && elapsed < kGoneAtSec)) &&
                   suffix == ".m4s") {
            const double period = dir == "p1" ? kSecondPeriodSec : 0;
            const bool inPeriod =
                dir == "p1" || n * kSegmentSec <= kSecondPeriodSec || elapsed < kAnnounceSec;
            SegmentAnswer(out, inPeriod && NumberSegmentExists(n, period, elapsed), kSegmentBytes,
                          "video/mp4");
        } else {
            SegmentAnswer(out, false, 0, "");
        }
    }
    return true;
}
