#ifndef STREAM_SESSION_TESTS_TESTORIGIN_H
#define STREAM_SESSION_TESTS_TESTORIGIN_H

// A cpp-httplib server on 127.0.0.1 for the HTTP tests, recording the path,
// Cookie and Range of every request it answers.

#include <httplib.h>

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

    httplib::Server server;
    int port = 0;

  private:
    std::thread thread;
    std::mutex mutex;
    std::vector<SeenRequest> seen;
};

#endif
