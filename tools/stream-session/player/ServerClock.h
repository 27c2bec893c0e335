#ifndef STREAM_SESSION_SERVERCLOCK_H
#define STREAM_SESSION_SERVERCLOCK_H

// The server's UTC as a live player needs it: this device's UTC (the
// library's StreamSourceUTCClock) plus an offset measured once from the
// clock sources the presentation names, else from the Date header of the
// manifest's response, and measured again as a live session goes on. Segment availability is
// computed against it, so a device clock that is off does not turn into requests known to 404.

#include <functional>
#include <string>
#include <vector>

#include "StreamSourceClock.h"
#include "UtcTiming.h"

// xs:dateTime text (surrounding blanks allowed) to UTC milliseconds, with
// the library's XML date-time reader; false when it is not one.
bool ReadXsDateTime(const std::string& text, double& utcMs);

// An HTTP Date value (IMF-fixdate and the two older layouts) to UTC
// milliseconds, with the cookie store's date reader; false when unreadable.
bool ReadHttpDate(const std::string& text, double& utcMs);

// One clock read over HTTP: the body (GET) or the Date header (HEAD), and
// the device's UTC when the request went out and when the answer came.
struct ClockFetch {
    bool ok = false;
    std::string body, date;
    double sentMs = 0, receivedMs = 0;
    std::string error;  // when !ok
};
using ClockFetcher = std::function<ClockFetch(const std::string& url, bool head)>;

class ServerClock {
  public:
    explicit ServerClock(StreamSourceUTCClock& device) : m_device(device) {}

    // This device's UTC in milliseconds.
    double DeviceMs() { return m_device.GetUTCTimeInMsec(); }
    // The server's UTC in seconds: the device's plus the offset.
    double ServerNowSec() { return (DeviceMs() + m_offsetMs) / 1000.0; }

    // Tries `timings` in order (ntp and unknown schemes are noted as not
    // supported and passed over), URLs resolved against `baseUrl`; falls back
    // to `manifestDate`, the manifest response's Date header, read at
    // `manifestMs`. Each source that failed gives one note. The offset stays
    // 0 when nothing could be read. True when an offset was measured.
    bool Sync(const std::vector<UtcTiming>& timings, const std::string& baseUrl,
              const std::string& manifestDate, double manifestMs, const ClockFetcher& fetch,
              std::vector<std::string>& notes);

    // What the offset was measured from: a refresh re-reads it when that
    // is cheap (the Date header and a direct value come with the MPD).
    enum class From { Nothing, DateHeader, Direct, HttpHead, HttpBody };
    From Measured() const { return m_from; }
    // The UTCTiming the offset came from (Direct, HttpHead, HttpBody).
    const UtcTiming& Timing() const { return m_timing; }

    // A new reading of the same source: the server's UTC `serverMs` seen
    // at the device's `deviceMs`, give or take `spreadMs` (half the round
    // trip that carried it). The offset is taken, and true returned, only
    // when it moved by more than the source's resolution: smaller changes
    // are the noise of measuring, not a clock that moved.
    bool Resync(double serverMs, double deviceMs, double spreadMs = 0);
    // The same, from a new read of the HttpHead or HttpBody source (its
    // Date header, or its body); `note` says why a reading was not usable.
    bool Resync(const ClockFetch& got, std::string& note);
    // The URL of the HttpHead or HttpBody source, resolved against `baseUrl`.
    std::string TimingUrl(const std::string& baseUrl) const;

    // Server minus device, in milliseconds; 0 until Sync measured it.
    double OffsetMs() const { return m_offsetMs; }
    // How far the offset may be from the truth, in device milliseconds: half
    // the round trip of the reading it came from, since the server wrote its
    // time somewhere within it. 0 where that is not known (a direct value
    // or a Date header of the first manifest).
    double SpreadMs() const { return m_spreadMs; }
    bool Known() const { return !m_source.empty(); }
    // "UTCTiming http-xsdate", "the manifest's Date header", "" when unknown.
    const std::string& Source() const { return m_source; }

    // "* clock: server is 20.013 s behind this device (UTCTiming http-xsdate)".
    std::string Line() const;

  private:
    bool TryOne(const UtcTiming& timing, const std::string& baseUrl, const ClockFetcher& fetch,
                std::string& note);

    StreamSourceUTCClock& m_device;
    double m_offsetMs = 0;
    double m_spreadMs = 0;
    std::string m_source;
    From m_from = From::Nothing;
    UtcTiming m_timing;
};

#endif
