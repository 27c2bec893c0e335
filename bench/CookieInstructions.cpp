// Instructions per request for the Cookie header, counted by callgrind where
// timings swing too much to decide (bench/cookie-instructions runs it).
//
// One process, one keep-alive connection to a loopback server in a forked
// child, one libcurl easy handle. Collection is switched on only around the
// counted part of each request, the same way for both sides:
//   library     the store's size query and fill for the request URL (the
//               request itself runs uncounted, with the header passed
//               literally)
//   curl-off    curl_easy_perform with the header passed literally
//   curl-on     curl_easy_perform with libcurl's cookie engine holding the
//               same cookies (CURLOPT_COOKIEFILE "" and CURLOPT_COOKIELIST)
// libcurl's cookie engine costs curl-on minus curl-off per request.
// Two more modes count Set-Cookie intake into a store already holding the
// cookies, each intake a new value for one of the first host's cookies, so
// that both sides stay at the same count (libcurl keeps no limit):
//   store-library  StoreCookie
//   store-curl     CURLOPT_COOKIELIST "Set-Cookie: ..." on a handle whose
//                  engine holds the same cookies (an uncounted local transfer
//                  every 40 intakes restarts libcurl's per-transfer count)
// Two more count intake into a full store (COOKIES at the store's limit, spread
// evenly over HOSTS), each intake a new name for the host of the cookie
// stored longest ago, which the store then evicts for its own limit:
//   evict-library  StoreCookie
//   evict-curl     CURLOPT_COOKIELIST; libcurl keeps no limit, so an
//                  uncounted deletion (Max-Age=0) of the same cookie after
//                  each intake keeps its engine at the same count. libcurl
//                  keeps an expired cookie until its next intake drops it:
//                  an uncounted repeat of the new cookie does that before
//                  the next counted intake
//
// Usage: CookieInstructions MODE REQUESTS COOKIES [HOSTS]
// With HOSTS above 1 the cookies are spread over that many hosts and the
// request goes to the first one, so the store holds cookies the request must
// pass over. The program checks that the server saw the same Cookie header
// in every mode and prints it, so a run that counts the wrong work fails.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HTTPCookieStore.h"
#include "StreamSourceClock.h"

namespace {

class FixedClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return 1.7e12; }
};

// Answers every request on every connection with an empty 200 and writes
// the Cookie header of the last request to `report` when the client goes.
void Serve(int listener, int report) {
    static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    const int connection = accept(listener, nullptr, nullptr);
    std::string pending;
    std::string lastCookie;
    char buffer[16384];
    for (;;) {
        const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 4);
            const size_t at = request.find("\r\nCookie: ");
            lastCookie = at == std::string::npos ? "" : request.substr(at + 10);
            lastCookie = lastCookie.substr(0, lastCookie.find("\r\n"));
            if (send(connection, kReply, sizeof(kReply) - 1, MSG_NOSIGNAL) < 0) {
                break;
            }
        }
    }
    if (write(report, lastCookie.data(), lastCookie.size()) < 0) {
        _exit(1);
    }
    _exit(0);
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct Setup {
    std::string mode;
    int requests = 0;
    int cookies = 0;
    int hosts = 1;
};

std::string Host(int index) {
    return index == 0 ? "127.0.0.1" : "h" + std::to_string(index) + ".example";
}

// The header of one request from the store: a size query and a fill.
void LibraryHeader(HTTPCookieMgr& store, char* url, std::vector<char>& value) {
    char name[8];
    size_t nameSize = sizeof(name);
    size_t valueSize = 0;
    store.GetCookies(url, name, nameSize, nullptr, valueSize, false);
    if (valueSize > value.size()) {
        value.resize(valueSize);
    }
    store.GetCookies(url, name, nameSize, value.data(), valueSize, false);
}

// Set-Cookie intake: the store or libcurl's engine filled with
// `setup.cookies` over `setup.hosts` hosts, then `setup.requests` new
// cookies for the first host, each counted.
int RunIntake(const Setup& setup) {
    const bool curl = setup.mode == "store-curl" || setup.mode == "evict-curl";
    const bool evicting = setup.mode == "evict-library" || setup.mode == "evict-curl";
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_URL, "file:///dev/null");
    FixedClock clock;
    HTTPCookieMgr store;
    store.SetTimeSource(&clock);
    const int kBatch = 40;
    int sinceTransfer = 0;
    auto take = [&](const std::string& text, int host, bool counted) {
        const std::string hostName = host == 0 ? "h0.example" : Host(host);
        if (curl) {
            if (++sinceTransfer == kBatch) {
                curl_easy_perform(handle);
                sinceTransfer = 0;
            }
            const std::string line = "Set-Cookie: " + text + "; Domain=" + hostName;
            const std::string url = "http://" + hostName + "/segment.ts";
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            if (counted) {
                CALLGRIND_START_INSTRUMENTATION;
            }
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
        } else {
            std::string copy = text + "; Domain=" + hostName;
            const std::string url = "http://" + hostName + "/segment.ts";
            if (counted) {
                CALLGRIND_START_INSTRUMENTATION;
            }
            store.StoreCookie(&copy[0], url.c_str(), false);
        }
        if (counted) {
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    };
    for (int i = 0; i < setup.cookies; ++i) {
        take("n" + std::to_string(i) + "=v; Path=/", i % setup.hosts, false);
    }
    if (evicting) {
        for (int i = 0; i < setup.requests; ++i) {
            const int host = i % setup.hosts;
            take("e" + std::to_string(i) + "=v; Path=/", host, true);
            if (curl) {
                const std::string victim = i < setup.cookies
                                               ? "n" + std::to_string(i)
                                               : "e" + std::to_string(i - setup.cookies);
                take(victim + "=; Path=/; Max-Age=0", host, false);
                take("e" + std::to_string(i) + "=v; Path=/", host, false);
            }
        }
        curl_easy_cleanup(handle);
        printf("cookie header seen: intake\n");
        return 0;
    }
    const int onFirst = (setup.cookies + setup.hosts - 1) / setup.hosts;
    for (int i = 0; i < setup.requests; ++i) {
        const int replaced = (i % onFirst) * setup.hosts;
        take("n" + std::to_string(replaced) + "=w" + std::to_string(i) + "; Path=/", 0, true);
    }
    curl_easy_cleanup(handle);
    printf("cookie header seen: intake\n");
    return 0;
}

int Run(const Setup& setup, int port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/segment.ts";
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");

    FixedClock clock;
    HTTPCookieMgr store;
    store.SetTimeSource(&clock);
    std::string literal;
    for (int i = 0; i < setup.cookies; ++i) {
        const int host = i % setup.hosts;
        const std::string name = "n" + std::to_string(i);
        const std::string value = "v" + std::to_string(i);
        std::string text = name + "=" + value + "; Path=/";
        const std::string from = "http://" + Host(host) + "/segment.ts";
        store.StoreCookie(&text[0], from.c_str(), false);
        if (host == 0) {
            literal += (literal.empty() ? "" : "; ") + name + "=" + value;
            if (setup.mode == "curl-on") {
                const std::string line = "127.0.0.1\tFALSE\t/\tFALSE\t0\t" + name + "\t" + value;
                curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
                curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
            }
        }
    }
    if (setup.mode != "curl-on") {
        curl_easy_setopt(handle, CURLOPT_COOKIE, literal.c_str());
    }
    std::vector<char> urlText(url.c_str(), url.c_str() + url.size() + 1);
    std::vector<char> value(1);
    // The connection is open and every cache warm before counting.
    for (int i = 0; i < 3; ++i) {
        LibraryHeader(store, urlText.data(), value);
        curl_easy_perform(handle);
    }
    if (setup.mode == "library" && std::string(value.data()) != literal) {
        fprintf(stderr, "the store's header '%s' is not '%s'\n", value.data(), literal.c_str());
        return 1;
    }
    for (int i = 0; i < setup.requests; ++i) {
        if (setup.mode == "library") {
            CALLGRIND_START_INSTRUMENTATION;
            LibraryHeader(store, urlText.data(), value);
            CALLGRIND_STOP_INSTRUMENTATION;
            curl_easy_perform(handle);
        } else {
            CALLGRIND_START_INSTRUMENTATION;
            curl_easy_perform(handle);
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    }
    curl_easy_cleanup(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    if (argc >= 4) {
        setup.mode = argv[1];
        setup.requests = atoi(argv[2]);
        setup.cookies = atoi(argv[3]);
        setup.hosts = argc >= 5 ? atoi(argv[4]) : 1;
    }
    const bool evicting = setup.mode == "evict-library" || setup.mode == "evict-curl";
    if (setup.mode == "store-library" || setup.mode == "store-curl" || evicting) {
        if (setup.requests < 0 || setup.cookies < 1 || setup.hosts < 1 ||
            (evicting && (setup.cookies != static_cast<int>(HTTPCookieMgr::MAX_COOKIES) ||
                          setup.cookies % setup.hosts != 0))) {
            return 2;
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const int status = RunIntake(setup);
        curl_global_cleanup();
        return status;
    }
    if ((setup.mode != "library" && setup.mode != "curl-on" && setup.mode != "curl-off") ||
        setup.requests < 0 || setup.cookies < 1 || setup.hosts < 1) {
        fprintf(stderr,
                "usage: %s library|curl-on|curl-off|store-library|store-curl|evict-library|"
                "evict-curl REQUESTS COOKIES "
                "[HOSTS]\n",
                argv[0]);
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int report[2];
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        pipe(report) != 0) {
        perror("loopback server");
        return 1;
    }
    const pid_t server = fork();
    if (server == 0) {
        close(report[0]);
        Serve(listener, report[1]);
    }
    close(listener);
    close(report[1]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = Run(setup, ntohs(address.sin_port));
    curl_global_cleanup();
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(report[0], buffer, sizeof(buffer))) > 0;) {
        seen.append(buffer, static_cast<size_t>(got));
    }
    waitpid(server, nullptr, 0);
    printf("cookie header seen: %s\n", seen.c_str());
    return status;
}
