#ifndef STREAM_SESSION_TESTS_HOSTILEORIGIN_H
#define STREAM_SESSION_TESTS_HOSTILEORIGIN_H

// A test-only origin on 127.0.0.1 that misbehaves on purpose: each route is
// a script writing raw bytes to the socket, so it can send what no
// well-behaved server library would (endless 1xx answers, bodies past their
// Content-Length, a trickle, control bytes in a status line). Every script
// ends when the client hangs up or the origin stops, so no attack outlives
// its test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostileOrigin {
  public:
    // One accepted connection, as a script sees it.
    class Connection {
      public:
        Connection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}
        // The request's head, up to its blank line.
        const std::string& Request() const { return m_request; }
        // False once the client has gone or the origin stops.
        bool Send(const std::string& bytes) {
            size_t sent = 0;
            while (sent < bytes.size() && !m_stopping) {
                const ssize_t n =
                    send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                sent += static_cast<size_t>(n);
            }
            return !m_stopping;
        }
        // Waits `ms`, in steps, so that a stop is not held up; false once stopping.
        bool Pause(int ms) {
            for (int waited = 0; waited < ms && !m_stopping; waited += kStepMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
            }
            return !m_stopping;
        }
        bool ReadRequest() {
            char buffer[4096];
            while (m_request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0 || m_request.size() > kMaxRequest) {
                    return false;
                }
                m_request.append(buffer, static_cast<size_t>(n));
            }
            return true;
        }

      private:
        static constexpr int kStepMs = 10;
        static constexpr size_t kMaxRequest = 1 << 20;
        int m_fd;
        const std::atomic<bool>& m_stopping;
        std::string m_request;
    };
    using Script = std::function<void(Connection&)>;

    ~HostileOrigin() {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        std::vector<std::thread> handlers;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            for (const int fd : m_open) {
                if (fd >= 0) {
                    shutdown(fd, SHUT_RDWR);
                }
            }
            handlers.swap(m_handlers);
        }
        for (std::thread& thread : handlers) {
            thread.join();  // each ends its script at once: sends fail, pauses end
        }
    }

    // The script for every path that starts with `prefix`, from now on.
    void Route(const std::string& prefix, Script script) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_routes[prefix] = std::make_shared<Script>(std::move(script));
    }

    // False when no port could be had.
    bool Start() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, kBacklog) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
        return true;
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Every request head received so far, in order.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_requests;
    }

  private:
    static constexpr int kBacklog = 64;

    void Accept() {
        while (!m_stopping) {
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                return;  // the listener was shut down
            }
            std::lock_guard<std::mutex> hold(m_mutex);
            m_open.push_back(fd);
            m_handlers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd) {
        Connection connection(fd, m_stopping);
        if (connection.ReadRequest()) {
            const std::string& request = connection.Request();
            const size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_requests.push_back(request);
            }
            const std::shared_ptr<Script> script = Find(path);
            if (script != nullptr) {
                (*script)(connection);
            } else {
                connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            }
        }
        shutdown(fd, SHUT_RDWR);
        std::lock_guard<std::mutex> hold(m_mutex);
        for (int& open : m_open) {
            if (open == fd) {
                open = -1;
            }
        }
        close(fd);
    }

    // The longest prefix that matches.
    std::shared_ptr<Script> Find(const std::string& path) {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::shared_ptr<Script> found;
        size_t best = 0;
        for (const auto& route : m_routes) {
            if (path.compare(0, route.first.size(), route.first) == 0 &&
                route.first.size() >= best) {
                found = route.second;
                best = route.first.size();
            }
        }
        return found;
    }

    std::map<std::string, std::shared_ptr<Script>> m_routes;
    std::atomic<bool> m_stopping{false};
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_handlers;
    std::vector<std::string> m_requests;
};

#endif
