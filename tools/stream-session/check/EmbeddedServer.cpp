#include "EmbeddedServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "FixtureFiles.h"
#include "FragmentedMp4.h"
#include "LiveOrigin.h"
#include "PackagerMedia.h"

// Every request goes through one handler, which records it before it looks
// for a redirect, a file or a fault; the checking mode compares the records
// with what each fixture must produce. Manifests are expanded once at
// start-up, when the port is known.

enum class Fault { None, Status500, CloseMidway, Stall, IgnoreRange, Throttle };

struct EmbeddedServer::File {
    std::string body;
    std::string contentType;
    std::vector<std::string> cookies;      // Set-Cookie on every response
    std::vector<std::string> onceCookies;  // Set-Cookie on the first response of the group
    Fault fault = Fault::None;
    size_t bytesPerSec = 0;      // Throttle: the rate of each response
    std::string requiredCookie;  // "name=value" a request must carry, else 403
};

struct EmbeddedServer::Redirect {
    int status;
    std::string location;
    std::string cookie;
};

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kLivePrefix = "/live/clock/";  // the live origin's documents
// A stalled body sends this much, then nothing until the session gives up or
// the origin stops, but never longer than kStallMaxMs.
constexpr size_t kStallAfterBytes = 512;
constexpr int kStallMaxMs = 10000;
// A throttled body comes at this rate per response (1.5 Mbit/s), a slice
// every kThrottleSliceMs, the first at once; one segment of the abandon
// fixture trickles, so that a player gives it up.
constexpr size_t kThrottleBytesPerSec = 187500;
constexpr size_t kTrickleBytesPerSec = 2000;
constexpr int kThrottleSliceMs = 50;
constexpr int kMsPerSec = 1000;
constexpr uint64_t kUsPerSec = 1000000;
const char* const kThrottledPrefixes[] = {"/vod/throttled/", "/vod/abandon/"};
constexpr const char* kTrickled = "/vod/abandon/500k/seg-3.m4s";

constexpr int kSingleFileFragments = 4;
constexpr uint32_t kSingleFileTimescale = 1000;
constexpr uint32_t kSingleFileFragmentMs = 2000;
constexpr size_t kSingleFilePayload = 400;

// Sent with the default manifest: one cookie of every kind. The last two are
// refused by the store (a foreign domain, a path the request is not on).
const std::vector<std::string> kManifestCookies = {
    "session=s1",
    "cdn=edge7; Domain=.stream.test; Path=/",
    "token=t1; Max-Age=2",
    "pref=hd; Expires=Tue, 01 Jan 2030 00:00:00 GMT",
    "sid=x; Secure",
    "hid=h1; HttpOnly",
    "evil=1; Domain=other.test",
    "bad=1; Path=/vod",
};

// Sent with the first of the default presentation's segments: one replaces
// the session cookie, one is scoped to the segments' path.
const std::vector<std::string> kSegmentCookies = {"session=s2; Path=/live/",
                                                  "region=eu; Path=/live/video"};

// One of them reaches the second host name, the other stays with the first.
const std::vector<std::string> kEdgeCookies = {"edge=all; Domain=stream.test; Path=/",
                                               "origin=only; Path=/"};

// The media the fixtures point at: `pattern` formatted with each number from
// `first` to `last` (a pattern without a number gives one file), each file
// `size` bytes of a pattern of its own.
struct MediaSeries {
    const char* pattern;
    int first;
    int last;
    size_t size;
};
const MediaSeries kMediaSeries[] = {
    {"/live/video/seg-%d.m4s", 1, 4, 4096},
    {"/vod/number/v-low/init.mp4", 0, 0, 300},
    {"/vod/number/v-low/seg-%03d.m4s", 5, 7, 940},
    {"/vod/number/v-high/init.mp4", 0, 0, 320},
    {"/vod/number/v-high/seg-%03d.m4s", 5, 7, 1940},
    {"/vod/number/audio/init-64000.mp4", 0, 0, 200},
    {"/vod/number/audio/64000-%d.m4s", 1, 3, 500},
    {"/vod/timeline/tl$-v-init.m4s", 0, 0, 310},
    {"/vod/timeline/tl$-v-90000.m4s", 0, 0, 1200},
    {"/vod/timeline/tl$-v-270000.m4s", 0, 0, 1201},
    {"/vod/timeline/tl$-v-450000.m4s", 0, 0, 1202},
    {"/vod/timeline/tl-audio-init.m4s", 0, 0, 210},
    {"/vod/timeline/tl-audio-%06d.m4s", 0, 4, 400},
    {"/vod/list/video/v1/media.mp4", 0, 0, 2100},
    {"/vod/list/video/v1/part&3.m4s", 0, 0, 700},
    {"/vod/periods/p1/s%d.m4s", 1, 2, 640},
    {"/vod/periods/p2/ad-%d.m4s", 1, 2, 660},
    {"/live/now/init.m4s", 0, 0, 256},
    {"/live/now/%d.m4s", 1, 20, 800},
    {"/live/tl/init.m4s", 0, 0, 260},
    {"/live/tl/%d.m4s", 0, 40, 820},
    {"/vod/moved/seg-%d.m4s", 1, 2, 1000},
    {"/edge/init.mp4", 0, 0, 180},
    {"/edge/%d.m4s", 1, 2, 750},
    {"/hls/low/seg-%d.ts", 0, 1, 1880},
    {"/hls/audio/a-%d.aac", 1, 3, 330},
    // A second of each bandwidth: 250, 700 and 2400 kbit/s.
    {"/vod/throttled/250k/init.mp4", 0, 0, 300},
    {"/vod/throttled/250k/seg-%d.m4s", 1, 6, 31250},
    {"/vod/throttled/700k/init.mp4", 0, 0, 310},
    {"/vod/throttled/700k/seg-%d.m4s", 1, 6, 87500},
    {"/vod/throttled/2400k/init.mp4", 0, 0, 320},
    {"/vod/throttled/2400k/seg-%d.m4s", 1, 6, 300000},
    {"/vod/abandon/150k/init.mp4", 0, 0, 300},
    {"/vod/abandon/150k/seg-%d.m4s", 1, 5, 18750},
    {"/vod/abandon/500k/init.mp4", 0, 0, 310},
    {"/vod/abandon/500k/seg-%d.m4s", 1, 5, 62500},
    {"/faults/ok-%d.m4s", 1, 3, 600},
    {"/faults/error.m4s", 0, 0, 600},
    {"/faults/cut.m4s", 0, 0, 3000},
    {"/faults/stall.m4s", 0, 0, 3000},
    {"/faults/norange.mp4", 0, 0, 2000},
};

// `pattern` with its "%d" or "%0<width>d" replaced by `n`.
std::string NumberedPath(const std::string& pattern, int n) {
    const size_t at = pattern.find('%');
    if (at == std::string::npos) {
        return pattern;
    }
    const size_t end = pattern.find('d', at);
    const size_t width = static_cast<size_t>(atoi(pattern.c_str() + at + 1));
    std::string number = std::to_string(n);
    if (number.size() < width) {
        number.insert(0, width - number.size(), '0');
    }
    return pattern.substr(0, at) + number + pattern.substr(end + 1);
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

const char* ContentType(const std::string& path) {
    if (EndsWith(path, ".mpd")) {
        return "application/dash+xml";
    }
    if (EndsWith(path, ".m3u8")) {
        return "application/vnd.apple.mpegurl";
    }
    if (EndsWith(path, ".html")) {
        return "text/html";
    }
    if (EndsWith(path, ".ts")) {
        return "video/mp2t";
    }
    return EndsWith(path, ".aac") ? "audio/aac" : "video/mp4";
}

// Bytes of a pattern of their own for each seed, so a body served for the
// wrong request shows.
std::string Pattern(size_t size, unsigned seed) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (seed + i) % 26);
    }
    return body;
}

std::string Range(const FileSpan& span) {
    return std::to_string(span.offset) + "-" + std::to_string(span.Last());
}

std::string ByteRange(const FileSpan& span) {
    return std::to_string(span.size) + "@" + std::to_string(span.offset);
}

std::map<std::string, std::string> MediaVars(const FragmentedMp4& mp4) {
    std::map<std::string, std::string> vars;
    vars["SB_INIT_RANGE"] = Range(mp4.init);
    vars["SB_INDEX_RANGE"] = Range(mp4.index);
    vars["SB_INIT_BYTERANGE"] = ByteRange(mp4.init);
    for (size_t i = 0; i < mp4.fragments.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        vars["SB_FRAG" + n + "_BYTERANGE"] = ByteRange(mp4.fragments[i]);
        vars["SB_FRAG" + n + "_RANGE"] = Range(mp4.fragments[i]);
        vars["SB_FRAG" + n + "_LENGTH"] = std::to_string(mp4.fragments[i].size);
    }
    return vars;
}

ObservedRequest Observe(const httplib::Request& request) {
    ObservedRequest seen;
    seen.host = request.get_header_value("Host");
    seen.target = request.target;
    seen.range = request.get_header_value("Range");
    seen.cookie = request.get_header_value("Cookie");
    seen.userAgent = request.get_header_value("User-Agent");
    for (const auto& header : request.headers) {
        if (header.first.size() > 2 && (header.first[0] == 'X' || header.first[0] == 'x') &&
            header.first[1] == '-') {
            seen.extras.push_back(header.first + ": " + header.second);
        }
    }
    std::sort(seen.extras.begin(), seen.extras.end());
    return seen;
}

}  // namespace

EmbeddedServer::EmbeddedServer() : m_server(new httplib::Server) {
    // Without it Nagle holds back the last small write of each response
    // until the client's delayed ACK, some 40 ms per exchange.
    m_server->set_tcp_nodelay(true);
}

EmbeddedServer::~EmbeddedServer() {
    Stop();
}

std::string EmbeddedServer::Url(const std::string& target, const char* host) const {
    return "http://" + std::string(host) + ":" + std::to_string(m_port) + target;
}

std::vector<std::string> EmbeddedServer::ResolveEntries() const {
    const std::string tail = ":" + std::to_string(m_port) + ":" + kLoopback;
    return {kHost + tail, kSecondHost + tail};
}

std::string EmbeddedServer::Expand(const std::string& text) const {
    std::string out;
    size_t at = 0;
    for (size_t open; (open = text.find("{{", at)) != std::string::npos;) {
        const size_t close = text.find("}}", open + 2);
        if (close == std::string::npos) {
            break;
        }
        const auto var = m_vars.find(text.substr(open + 2, close - open - 2));
        out.append(text, at, open - at);
        out += var != m_vars.end() ? var->second : text.substr(open, close + 2 - open);
        at = close + 2;
    }
    return out + text.substr(at);
}

size_t EmbeddedServer::FileSize(const std::string& path) const {
    const auto file = m_files.find(path);
    return file == m_files.end() ? 0 : file->second.body.size();
}

void EmbeddedServer::SetLiveClock(std::function<double()> nowMs) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_liveClock = std::move(nowMs);
}

void EmbeddedServer::Reset() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_observed.clear();
    m_onceCookiesSent = false;
}

std::vector<ObservedRequest> EmbeddedServer::Observed() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_observed;
}

void EmbeddedServer::AddFixtures() {
    for (size_t i = 0; i < kFixtureFileCount; ++i) {
        const FixtureFile& fixture = kFixtureFiles[i];
        File& file = m_files[fixture.path];
        file.body = Expand(std::string(reinterpret_cast<const char*>(fixture.data), fixture.size));
        file.contentType = ContentType(fixture.path);
    }
    m_files[kDefaultManifest].cookies = kManifestCookies;
    m_files["/vod/edge/manifest.mpd"].cookies = kEdgeCookies;
    m_files["/vod/moved/manifest.mpd"].cookies = {"moved=4"};
}

void EmbeddedServer::AddMedia(const FragmentedMp4& mp4) {
    unsigned seed = 0;
    for (const MediaSeries& series : kMediaSeries) {
        for (int n = series.first; n <= series.last; ++n) {
            const std::string path = NumberedPath(series.pattern, n);
            File& file = m_files[path];
            file.body = Pattern(series.size, seed++);
            file.contentType = ContentType(path);
            for (const char* prefix : kThrottledPrefixes) {
                if (path.rfind(prefix, 0) == 0) {
                    file.fault = Fault::Throttle;
                    file.bytesPerSec =
                        path == kTrickled ? kTrickleBytesPerSec : kThrottleBytesPerSec;
                }
            }
        }
    }
    for (const char* path : {"/vod/base/single.mp4", "/hls/media/single.mp4"}) {
        m_files[path].body = mp4.bytes;
        m_files[path].contentType = "video/mp4";
    }
    for (int n = 1; n <= 4; ++n) {
        m_files["/live/video/seg-" + std::to_string(n) + ".m4s"].onceCookies = kSegmentCookies;
    }
    m_files["/faults/error.m4s"].fault = Fault::Status500;
    m_files["/faults/cut.m4s"].fault = Fault::CloseMidway;
    m_files["/faults/stall.m4s"].fault = Fault::Stall;
    m_files["/faults/norange.mp4"].fault = Fault::IgnoreRange;
}

void EmbeddedServer::BuildCatalogue() {
    const FragmentedMp4 mp4 = MakeFragmentedMp4(kSingleFileFragments, kSingleFileTimescale,
                                                kSingleFileFragmentMs, kSingleFilePayload);
    m_vars = MediaVars(mp4);
    m_vars["PORT"] = std::to_string(m_port);
    const std::vector<MadeFile> packaged = MakePackagerMedia(m_vars);
    AddFixtures();
    AddMedia(mp4);
    for (const MadeFile& made : packaged) {
        File& file = m_files[made.path];
        file.body = made.body;
        file.contentType = made.contentType;
        file.requiredCookie = made.requiredCookie;
    }
    for (const auto& [path, cookie] : PackagerCookies()) {
        m_files[path].cookies.push_back(cookie);
    }
    m_redirects["/redirect/start"] = {301, "next", "hop=1; Path=/redirect"};
    m_redirects["/redirect/next"] = {302, Url("/redirect/last"), "trail=2; Path=/"};
    m_redirects["/redirect/last"] = {307, "/vod/moved/manifest.mpd", "wrong=3; Path=/vod/moved"};
}

bool EmbeddedServer::Redirected(const std::string& path, httplib::Response& response) {
    const auto hop = m_redirects.find(path);
    if (hop == m_redirects.end()) {
        return false;
    }
    response.status = hop->second.status;
    response.set_header("Location", hop->second.location);
    response.headers.emplace("Set-Cookie", hop->second.cookie);
    return true;
}

void EmbeddedServer::AwaitStop(int maxMs) {
    AwaitStop(std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs));
}

void EmbeddedServer::AwaitStop(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_stopped.wait_until(hold, until, [this] { return m_stopping; });
}

// Each slice is due when the bytes before it have taken their time at the
// rate: a wake-up that comes late on a loaded machine is made up by the
// next, so the link keeps its rate instead of slowing.
void EmbeddedServer::Throttle(std::shared_ptr<const std::string> body,
                              const std::string& contentType, size_t bytesPerSec,
                              httplib::Response& response) {
    struct Pace {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        size_t sent = 0;
    };
    const size_t size = body->size();
    response.set_content_provider(
        size, contentType,
        [this, body = std::move(body), rate = bytesPerSec, pace = std::make_shared<Pace>()](
            size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t slice = std::min(length, rate * kThrottleSliceMs / kMsPerSec);
            if (!sink.write(body->data() + offset, slice)) {
                return false;  // the client went away
            }
            pace->sent += slice;
            AwaitStop(pace->start + std::chrono::microseconds(pace->sent * kUsPerSec / rate));
            std::lock_guard<std::mutex> hold(m_mutex);
            return !m_stopping;
        });
}

// Cut and stalled bodies announce their full length and then fall short,
// the way a failing origin or a broken connection behaves.
void EmbeddedServer::ServeFault(const File& file, const httplib::Request& request,
                                httplib::Response& response) {
    if (file.fault == Fault::Status500) {
        response.status = 500;
        response.set_content("origin failure\n", "text/plain");
        return;
    }
    if (file.fault == Fault::IgnoreRange) {
        // The handler may not change the request, but the server owns it and
        // applies its ranges after the handler: forgetting them sends a 200.
        const_cast<httplib::Request&>(request).ranges.clear();
        response.set_content(file.body, file.contentType);
        return;
    }
    const std::string* body = &file.body;
    if (file.fault == Fault::Throttle) {
        // The file outlives every response: it is shared without a copy.
        Throttle(std::shared_ptr<const std::string>(std::shared_ptr<void>(), body),
                 file.contentType, file.bytesPerSec, response);
        return;
    }
    const bool stall = file.fault == Fault::Stall;
    response.set_content_provider(
        body->size(), file.contentType,
        [this, body, stall](size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t part = stall ? std::min(length, kStallAfterBytes) : length / 2;
            sink.write(body->data() + offset, part);
            if (stall) {
                AwaitStop(kStallMaxMs);
            }
            return false;
        });
}

void EmbeddedServer::Handle(const httplib::Request& request, httplib::Response& response) {
    std::function<double()> liveClock;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        liveClock = m_liveClock;
    }
    LiveAnswer live;
    const bool answeredLive =
        liveClock && ServeLive(request.path, liveClock(),
                               std::string(kHost) + ":" + std::to_string(m_port), live);
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // A live request that arrives with no live clock set is a transfer
        // aborted at the end of a live case, reaching the server late: it
        // belongs to no case, so the next one does not count it.
        if (liveClock || request.path.rfind(kLivePrefix, 0) != 0) {
            m_observed.push_back(Observe(request));
            m_observed.back().staleAnswer = answeredLive && live.stale;
        }
    }
    if (Redirected(request.path, response)) {
        return;
    }
    if (answeredLive) {
        response.status = live.status;
        if (live.bytesPerSec > 0 && live.status == 200) {
            Throttle(std::make_shared<const std::string>(std::move(live.body)), live.contentType,
                     live.bytesPerSec, response);
        } else {
            response.set_content(live.body, live.contentType);
        }
        return;
    }
    const auto found = m_files.find(request.path);
    if (found == m_files.end()) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    const File& file = found->second;
    if (!file.requiredCookie.empty() &&
        request.get_header_value("Cookie").find(file.requiredCookie) == std::string::npos) {
        response.status = 403;
        response.set_content("no " + file.requiredCookie + " cookie\n", "text/plain");
        return;
    }
    for (const std::string& cookie : file.cookies) {
        response.headers.emplace("Set-Cookie", cookie);
    }
    if (!file.onceCookies.empty()) {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_onceCookiesSent) {
            m_onceCookiesSent = true;
            for (const std::string& cookie : file.onceCookies) {
                response.headers.emplace("Set-Cookie", cookie);
            }
        }
    }
    if (file.fault != Fault::None) {
        ServeFault(file, request, response);
        return;
    }
    response.set_content(file.body, file.contentType);
}

bool EmbeddedServer::Start() {
    m_port = m_server->bind_to_any_port(kLoopback);
    if (m_port <= 0) {
        return false;
    }
    BuildCatalogue();
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Handle(request, response);
    });
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void EmbeddedServer::Stop() {
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        m_server->stop();
        m_thread.join();
    }
}
