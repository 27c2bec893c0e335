/*
 * Start registers two GET handlers, binds a port and hands the serving loop to a thread. Each
 * handler first records what the request carried, then answers with text generated from constants,
 * so every run serves the same manifest and bytes. Handlers may run on several library threads, so
 * one mutex guards both the record and the flag for the one-time segment cookies. ManifestUrl
 * depends on the port that Start finds.
 */
#include "EmbeddedServer.h"

#include <httplib.h>

#include <sstream>

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kExpectedHeaders[] = {"X-Player-Version", "X-Session-Id"};

// Sent with the manifest: one cookie of every kind. The last two are
// refused by the store (a foreign domain, a path the request is not on).
constexpr const char* kManifestCookies[] = {
    "session=s1",
    "cdn=edge7; Domain=.stream.test; Path=/",
    "token=t1; Max-Age=2",
    "pref=hd; Expires=Tue, 01 Jan 2030 00:00:00 GMT",
    "sid=x; Secure",
    "hid=h1; HttpOnly",
    "evil=1; Domain=other.test",
    "bad=1; Path=/vod",
};

// Sent with the first segment: one replaces the session cookie, one is
// scoped to the segments' path.
constexpr const char* kSegmentCookies[] = {"session=s2; Path=/live/",
                                           "region=eu; Path=/live/video"};

std::string ManifestText() {
    std::ostringstream mpd;
    mpd << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
        << " availabilityStartTime=\"2026-01-01T00:00:00.5+01:00\""
        << " mediaPresentationDuration=\"PT8S\">\n"
        << "  <Period id=\"1\" start=\"PT0S\">\n"
        << "    <AdaptationSet mimeType=\"video/mp4\">\n"
        << "      <Representation id=\"v1\" bandwidth=\"500000\">\n"
        << "        <SegmentList timescale=\"1000\" duration=\"2000\">\n";
    // Ranges of each form the byte-range reader knows, and one whole file.
    const char* ranges[EmbeddedServer::kSegmentCount] = {"0-1023", "100-", "", "2048-4095"};
    // The ranges array must hold kSegmentCount strings: a larger count would leave null pointers
    // at its end, which the test in this loop dereferences.
    for (int i = 0; i < EmbeddedServer::kSegmentCount; ++i) {
        mpd << "          <SegmentURL media=\"video/seg-" << i + 1 << ".m4s\"";
        if (ranges[i][0] != '\0') {
            mpd << " mediaRange=\"" << ranges[i] << "\"";
        }
        mpd << "/>\n";
    }
    mpd << "        </SegmentList>\n      </Representation>\n    </AdaptationSet>\n"
        << "  </Period>\n</MPD>\n";
    return mpd.str();
}

// The alphabet, shifted by the segment number: segment 1 starts with "bcd", segment 2 with "cde".
// Offset 100 of segment 1 is (1 + 100) % 26 = 23, an 'x', so a wrongly cut range shows in its
// bytes.
std::string SegmentBody(int index) {
    std::string body(EmbeddedServer::kSegmentSize, '\0');
    for (int i = 0; i < EmbeddedServer::kSegmentSize; ++i) {
        body[i] = static_cast<char>('a' + (index + i) % 26);
    }
    return body;
}

ObservedRequest Observe(const httplib::Request& request) {
    ObservedRequest seen;
    seen.path = request.path;
    seen.cookie = request.get_header_value("Cookie");
    seen.range = request.get_header_value("Range");
    for (const char* name : kExpectedHeaders) {
        if (!request.has_header(name)) {
            // The separator goes before the second name on, so a request lacking both gives
            // "X-Player-Version, X-Session-Id".
            seen.missingHeaders += std::string(seen.missingHeaders.empty() ? "" : ", ") + name;
        }
    }
    return seen;
}

}  // namespace

EmbeddedServer::EmbeddedServer() : m_server(new httplib::Server) {
    // Without it Nagle holds back the last small write of each response
    // until the client's delayed ACK, some 40 ms per exchange.
    m_server->set_tcp_nodelay(true);
}

// The thread has to be joined before the members go: destroying a joinable std::thread ends the
// program, and the loop uses m_server.
EmbeddedServer::~EmbeddedServer() {
    Stop();
}

// Names kHost rather than the loopback address, so the cookies' domain rules have a real host to
// match. The client must be told how to resolve it.
std::string EmbeddedServer::ManifestUrl() const {
    return "http://" + std::string(kHost) + ":" + std::to_string(m_port) + "/live/manifest.mpd";
}

void EmbeddedServer::Record(const ObservedRequest& request) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_observed.push_back(request);
}

// Returns a copy, so the caller can read it while handlers go on appending.
std::vector<ObservedRequest> EmbeddedServer::Observed() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_observed;
}

bool EmbeddedServer::Start() {
    m_server->Get("/live/manifest.mpd",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      Record(Observe(req));
                      for (const char* cookie : kManifestCookies) {
                          res.headers.emplace("Set-Cookie", cookie);
                      }
                      res.set_content(ManifestText(), "application/dash+xml");
                  });
    m_server->Get(R"(/live/video/seg-(\d+)\.m4s)",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      Record(Observe(req));
                      const int index = std::stoi(req.matches[1]);
                      // Numbers are 1-based as in the manifest: seg-4 is served, seg-0 and seg-5
                      // get a 404. A refused request is still on record.
                      if (index < 1 || index > kSegmentCount) {
                          res.status = 404;
                          return;
                      }
                      {
                          // Test and set happen under one hold, so of several requests at once a
                          // single one gets the cookies, whichever segment it asks for. Record
                          // takes the same non-recursive mutex, so it must not be called inside
                          // this block.
                          std::lock_guard<std::mutex> hold(m_mutex);
                          if (!m_segmentServed) {
                              m_segmentServed = true;
                              for (const char* cookie : kSegmentCookies) {
                                  res.headers.emplace("Set-Cookie", cookie);
                              }
                          }
                      }
                      // The whole body is set even for a Range request; httplib cuts out the part
                      // asked for.
                      res.set_content(SegmentBody(index), "video/mp4");
                  });
    // Binding on the caller's thread makes the port known before Start returns.
    m_port = m_server->bind_to_any_port(kLoopback);
    if (m_port <= 0) {
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void EmbeddedServer::Stop() {
    // False after a failed Start or an earlier Stop, so the destructor can follow an explicit
    // Stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}
