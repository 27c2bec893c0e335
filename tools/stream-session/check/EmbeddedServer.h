#ifndef STREAM_SESSION_EMBEDDEDSERVER_H
#define STREAM_SESSION_EMBEDDEDSERVER_H

// An HTTP origin on 127.0.0.1 for the tool's own sessions: the manifests of
// fixtures/ in the shapes packagers write, media made at start-up (a
// fragmented MP4 with a sidx among them), cookies of every kind the store
// handles, a redirect chain, and faults (404, 500, a connection closed in
// mid-body, a stalled body, a server that ignores Range). Two host names,
// kHost and kSecondHost, are meant to be pinned to 127.0.0.1 by the client.
// It records what each request carried.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FragmentedMp4;

namespace httplib {
class Request;
class Response;
class Server;
}  // namespace httplib

struct ObservedRequest {
    std::string host;                 // the Host header
    std::string target;               // path, and "?query" when there is one
    std::string range;                // the Range header, "" when none
    std::string cookie;               // the Cookie header, "" when none
    std::string userAgent;            // the User-Agent header, "" when none
    std::vector<std::string> extras;  // every "X-..." header as "Name: value", sorted
    bool staleAnswer = false;         // the live origin answered as before its restart
};

class EmbeddedServer {
  public:
    static constexpr const char* kHost = "media.stream.test";
    static constexpr const char* kSecondHost = "cdn2.stream.test";
    // The presentation played when the tool is given no URL.
    static constexpr const char* kDefaultManifest = "/live/manifest.mpd";

    EmbeddedServer();
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Binds an ephemeral port on 127.0.0.1 and serves on threads of its own.
    // False when no port could be bound.
    bool Start();
    // Ends stalled responses at once and joins the server's threads.
    void Stop();

    int Port() const { return m_port; }
    // "http://<host>:<port><target>".
    std::string Url(const std::string& target, const char* host = kHost) const;
    std::string ManifestUrl() const { return Url(kDefaultManifest); }
    // --resolve entries pinning both host names to 127.0.0.1.
    std::vector<std::string> ResolveEntries() const;

    // Replaces each "{{NAME}}" of `text` with the origin's value: PORT, and
    // for the generated MP4 SB_INIT_RANGE, SB_INDEX_RANGE ("first-last"),
    // SB_INIT_BYTERANGE, SB_FRAG<n>_BYTERANGE ("length@offset"),
    // SB_FRAG<n>_RANGE and SB_FRAG<n>_LENGTH (n from 1). Unknown names stay.
    std::string Expand(const std::string& text) const;
    // The size of the file served at `path`; 0 when there is none.
    size_t FileSize(const std::string& path) const;

    // Serves the live mode's /live/clock/ documents at the time `nowMs`
    // gives (UTC milliseconds); an empty function turns it off.
    void SetLiveClock(std::function<double()> nowMs);

    // Forgets the requests seen and re-arms the cookies sent only once.
    void Reset();
    std::vector<ObservedRequest> Observed();

  private:
    struct File;
    struct Redirect;
    void BuildCatalogue();
    void AddFixtures();
    void AddMedia(const FragmentedMp4& mp4);
    void Handle(const httplib::Request& request, httplib::Response& response);
    bool Redirected(const std::string& path, httplib::Response& response);
    void ServeFault(const File& file, const httplib::Request& request, httplib::Response& response);
    void AwaitStop(int maxMs);
    void AwaitStop(std::chrono::steady_clock::time_point until);
    // Sends `body` a slice every few milliseconds, at `bytesPerSec`.
    void Throttle(std::shared_ptr<const std::string> body, const std::string& contentType,
                  size_t bytesPerSec, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::map<std::string, std::string> m_vars;
    std::map<std::string, File> m_files;
    std::map<std::string, Redirect> m_redirects;

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_stopped;
    bool m_stopping = false;
    bool m_onceCookiesSent = false;
    std::vector<ObservedRequest> m_observed;
    std::function<double()> m_liveClock;
};

#endif
