// The offset is taken against the middle of the request's round trip: the
// server wrote its time somewhere between sending and receiving, and the
// middle is the best guess without more samples.
#include "ServerClock.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "HTTPCookieStore.h"
#include "StreamSourceTimeUtils.h"
#include "UriResolve.h"

namespace {

// Below this the clocks are said to agree (the transcript prints ms).
constexpr double kInStepMs = 0.5;
// A new reading moves the offset only past these: a Date header counts
// whole seconds; the other sources carry fractions and a round trip.
constexpr double kDateResolutionMs = 1000;
constexpr double kReadingNoiseMs = 500;

// Text of blanks alone gives an empty string: the first search then finds nothing, and the length
// sum is never evaluated.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

bool ReadXsDateTime(const std::string& text, double& utcMs) {
    const std::string value = Trim(text);
    // The library's reader takes a missing field for 0; a clock value must
    // at least carry a date and a time.
    if (value.size() < 19 || value.find('T') == std::string::npos) {
        // Nineteen characters is the length of "2024-05-01T12:00:00", so a bare date of ten stops
        // here, with `utcMs` left as it was.
        return false;
    }
    return StreamSourceTimeUtils::GetUTCTimeInMsecsFromXMLDateTime(value.c_str(), utcMs);
}

bool ReadHttpDate(const std::string& text, double& utcMs) {
    std::vector<char> writable(text.begin(), text.end());  // the reader cuts its input
    writable.push_back('\0');
    const double ms = HTTPCookieMgr::ParseCookieDate(writable.data());
    // The reader's 0 is taken as failure, so a date at the epoch itself also counts as unreadable.
    if (ms == 0.0) {
        return false;
    }
    utcMs = ms;
    return true;
}

// Tries one source. The members are written only after the switch, so a source that fails leaves
// the offset, spread and source name untouched and only fills `note`.
bool ServerClock::TryOne(const UtcTiming& timing, const std::string& baseUrl,
                         const ClockFetcher& fetch, std::string& note) {
    const std::string name = "UTCTiming " + UtcTimingName(timing);
    double serverMs = 0;
    double deviceMs = 0;
    double spreadMs = 0;
    switch (timing.scheme) {
        case UtcTiming::Scheme::Direct:
            // No request is made here, so there is no round trip to halve and the spread stays 0.
            deviceMs = DeviceMs();
            if (!ReadXsDateTime(timing.value, serverMs)) {
                note = name + " value \"" + timing.value + "\" is not an xs:dateTime";
                return false;
            }
            break;
        case UtcTiming::Scheme::HttpXsdate:
        case UtcTiming::Scheme::HttpIso:
        case UtcTiming::Scheme::HttpHead: {
            const bool head = timing.scheme == UtcTiming::Scheme::HttpHead;
            const ClockFetch got = fetch(ResolveUri(baseUrl, Trim(timing.value)), head);
            if (!got.ok) {
                note = name + " " + timing.value + ": " + got.error;
                return false;
            }
            // Sent at 1000 and received at 1200 gives a device time of 1100 and a spread of 100; a
            // server time of 5100 then makes the offset 4000, give or take 100.
            deviceMs = (got.sentMs + got.receivedMs) / 2;
            spreadMs = (got.receivedMs - got.sentMs) / 2;
            const bool read =
                head ? ReadHttpDate(got.date, serverMs) : ReadXsDateTime(got.body, serverMs);
            if (!read) {
                note = name + " " + timing.value + ": the answer \"" +
                       Trim(head ? got.date : got.body).substr(0, 64) + "\" is not a time";
                return false;
            }
            break;
        }
        case UtcTiming::Scheme::Ntp:
        case UtcTiming::Scheme::Other:
            note = name + ": not supported, passed over";
            return false;
    }
    // Positive when the server is ahead; `ServerNowSec` adds it to the device's time.
    m_offsetMs = serverMs - deviceMs;
    m_spreadMs = spreadMs;
    m_source = name;
    // Kept so that `Resync` and `TimingUrl` can go back to the same source later.
    m_timing = timing;
    m_from = timing.scheme == UtcTiming::Scheme::Direct     ? From::Direct
             : timing.scheme == UtcTiming::Scheme::HttpHead ? From::HttpHead
                                                            : From::HttpBody;
    return true;
}

// The comparison is with the offset in use, not with the last reading, so slow drift adds up until
// it counts. With a body source at 4000, readings of 4300 and 4500 are dropped and 4501 is taken.
// A dropped reading leaves the spread alone too.
bool ServerClock::Resync(double serverMs, double deviceMs, double spreadMs) {
    const double offset = serverMs - deviceMs;
    const bool wholeSeconds = m_from == From::DateHeader || m_from == From::HttpHead;
    const double noise = wholeSeconds ? kDateResolutionMs : kReadingNoiseMs;
    // Written as a negation so that a NaN difference is also turned away.
    if (!(std::fabs(offset - m_offsetMs) > noise)) {
        return false;
    }
    m_offsetMs = offset;
    m_spreadMs = spreadMs;
    return true;
}

// False means either an unusable reading or one that moved too little; only the first sets `note`,
// so a caller must clear it beforehand to tell them apart.
bool ServerClock::Resync(const ClockFetch& got, std::string& note) {
    const std::string name = "UTCTiming " + UtcTimingName(m_timing);
    if (!got.ok) {
        note = name + " " + m_timing.value + ": " + got.error;
        return false;
    }
    const bool head = m_from == From::HttpHead;
    double serverMs = 0;
    if (!(head ? ReadHttpDate(got.date, serverMs) : ReadXsDateTime(got.body, serverMs))) {
        note = name + " " + m_timing.value + ": the answer \"" +
               Trim(head ? got.date : got.body).substr(0, 64) + "\" is not a time";
        return false;
    }
    return Resync(serverMs, (got.sentMs + got.receivedMs) / 2, (got.receivedMs - got.sentMs) / 2);
}

std::string ServerClock::TimingUrl(const std::string& baseUrl) const {
    return ResolveUri(baseUrl, Trim(m_timing.value));
}

// The first source that can be read wins and later ones are not asked. Notes are appended even
// when a later source succeeds, so a true result can come with notes.
bool ServerClock::Sync(const std::vector<UtcTiming>& timings, const std::string& baseUrl,
                       const std::string& manifestDate, double manifestMs,
                       const ClockFetcher& fetch, std::vector<std::string>& notes) {
    for (const UtcTiming& timing : timings) {
        std::string note;
        if (TryOne(timing, baseUrl, fetch, note)) {
            return true;
        }
        notes.push_back(note);
    }
    double serverMs = 0;
    if (!manifestDate.empty() && ReadHttpDate(manifestDate, serverMs)) {
        // The header's time is set against the single moment the caller passes in; with no send
        // time to go with it, the spread is recorded as 0.
        m_offsetMs = serverMs - manifestMs;
        m_spreadMs = 0;
        m_source = "the manifest's Date header";
        m_from = From::DateHeader;
        return true;
    }
    notes.push_back(manifestDate.empty()
                        ? "the manifest's response has no Date header: this device's clock is used"
                        : "the manifest's Date header \"" + manifestDate +
                              "\" is unreadable: this device's clock is used");
    return false;
}

std::string ServerClock::Line() const {
    char seconds[64];
    // The sign is dropped here and told in words below: an offset of -20013 reads "20.013 s
    // behind".
    snprintf(seconds, sizeof seconds, "%.3f", std::fabs(m_offsetMs) / 1000.0);
    const std::string relation = std::fabs(m_offsetMs) < kInStepMs
                                     ? "in step with this device"
                                     : std::string(seconds) + " s " +
                                           (m_offsetMs < 0 ? "behind" : "ahead of") +
                                           " this device";
    // Before any measurement the offset is 0, so the line reads "in step with this device (not
    // measured)".
    return "* clock: server is " + relation + " (" + (Known() ? m_source : "not measured") + ")";
}
