#ifndef STREAM_SESSION_EMBEDDEDSERVER_H
#define STREAM_SESSION_EMBEDDEDSERVER_H

// An HTTP server on 127.0.0.1 that plays the origin of a small live stream:
// a manifest and its segments (answering Range requests), cookies of every
// kind the store handles, and a record of what each request carried.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct ObservedRequest {
    std::string path;
    std::string cookie;          // the Cookie header, "" when none was sent
    std::string range;           // the Range header, "" when none
    std::string missingHeaders;  // extra headers expected and not received
};

class EmbeddedServer {
  public:
    static constexpr int kSegmentCount = 4;
    static constexpr int kSegmentSize = 4096;
    // The host name the session uses; it is pinned to 127.0.0.1.
    static constexpr const char* kHost = "media.stream.test";

    EmbeddedServer();
    ~EmbeddedServer();

    // Binds an ephemeral port on 127.0.0.1 and serves on a thread of its
    // own. False when no port could be bound.
    bool Start();
    void Stop();

    int Port() const { return m_port; }
    std::string ManifestUrl() const;
    std::vector<ObservedRequest> Observed();

  private:
    void Record(const ObservedRequest& request);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<ObservedRequest> m_observed;
    bool m_segmentServed = false;
};

#endif
