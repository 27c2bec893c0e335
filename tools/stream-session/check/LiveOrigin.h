#ifndef STREAM_SESSION_LIVEORIGIN_H
#define STREAM_SESSION_LIVEORIGIN_H

// The origin's live mode: documents and segments under /live/clock/ that
// move with a clock the check controls, as a live packager's would. A
// $Number$ MPD (with a Location, a clock source, and a second Period that
// appears later), one whose availabilityStartTime lies in the future, one
// that announces segments before the origin has them whole, and an
// HLS media playlist that slides, deletes, has a discontinuity (also one
// whose EXT-X-DISCONTINUITY-SEQUENCE is never raised) and ends
// (also with AES-128 keys that rotate, one of them never answered), and an
// MPD and a playlist deleted while they are followed.
// Segments answer 404 until they are available and after they left the
// window, so a request made too early or too late shows. abr.mpd offers
// three representations behind a link that slows down: its segments come
// at a rate per response that falls from kAbrSlowFromSec on.

#include <cstddef>
#include <string>

struct LiveAnswer {
    int status = 200;
    std::string body;
    std::string contentType;
    bool stale = false;      // answered as the origin did before it restarted
    size_t bytesPerSec = 0;  // the body's rate; 0: at once
};

// abr.mpd's link: this fast (about 3.3 Mbit/s) until the presentation's
// kAbrSlowFromSec, then this slow (1.2 Mbit/s): the top representation
// (1500 kbit/s) fits the first and not the second, the middle one (700)
// both. The lowest segment is three of the throttle's slices, so that it
// is measured.
constexpr size_t kAbrFastBytesPerSec = 416000;
constexpr size_t kAbrSlowBytesPerSec = 150000;
constexpr double kAbrSlowFromSec = 28;

// The presentations' availabilityStartTime, in UTC milliseconds.
constexpr double kLiveOriginStartMs = 1767225600000.0;  // 2026-01-01T00:00:00Z

// Fills `out` for a /live/clock/ path at the origin's time `nowMs`; false
// for any other path. `authority` is "host:port" for absolute URLs.
bool ServeLive(const std::string& path, double nowMs, const std::string& authority,
               LiveAnswer& out);

#endif
