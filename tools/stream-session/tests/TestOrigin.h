#ifndef STREAM_SESSION_TESTS_TESTORIGIN_H
#define STREAM_SESSION_TESTS_TESTORIGIN_H

// A cpp-httplib server on 127.0.0.1 for the HTTP tests, recording the path,
// Cookie and Range of every request it answers.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
    std::string path, cookie, range, userAgent, extraHeader;
};

class TestOrigin {
  public:
    TestOrigin() { server.set_tcp_nodelay(true); }
    ~TestOrigin() {
        Release();
        server.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Call after the handlers are set.
    void Start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::yield();
        }
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    void Record(const httplib::Request& request) {
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back({request.path, request.get_header_value("Cookie"),
                        request.get_header_value("Range"), request.get_header_value("User-Agent"),
                        request.get_header_value("X-Test")});
    }
    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> hold(mutex);
        return seen;
    }
    // Holds a handler until Release (called at the latest when the origin
    // goes) or for kHoldMaxMs: an answer that must come only after the
    // client has acted, however slow the machine, rather than after a sleep
    // the client is merely expected to beat.
    void Hold() {
        std::unique_lock<std::mutex> hold(mutex);
        released.wait_for(hold, std::chrono::milliseconds(kHoldMaxMs), [this] { return open; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            open = true;
        }
        released.notify_all();
    }

    httplib::Server server;
    int port = 0;

  private:
    static constexpr int kHoldMaxMs = 30000;  // far beyond any test's own limits
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::vector<SeenRequest> seen;
};

#endif
