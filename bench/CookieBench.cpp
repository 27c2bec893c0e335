// The cookie store against libcurl's cookie engine: cookie dates against
// curl_getdate, Set-Cookie intake against CURLOPT_COOKIELIST, and the Cookie
// header for a request against the extra time libcurl spends per keep-alive
// request on 127.0.0.1 with the cookies stored rather than the same header
// passed literally. The library's header is timed as a client makes it,
// inside the same keep-alive request loop: size query, allocation, fill. The
// hot loop with a buffer allocated beforehand is kept beside it, and a store
// filled to its limits records the cost of intake and assembly at the cap.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "HTTPCookieStore.h"
#include "StreamSourceClock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// Cookie dates.

struct DateCase {
    const char* name;
    const char* text;
};

const DateCase kDates[] = {
    {"RFC 1123", "Sun, 06 Nov 1994 08:49:37 GMT"},
    {"asctime", "Sun Nov  6 08:49:37 1994"},
    {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT"},
};

constexpr size_t kDateBuffer = 64;

double ViaLibrary(const char* text) {
    char copy[kDateBuffer];
    strncpy(copy, text, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = '\0';
    return HTTPCookieMgr::ParseCookieDate(copy);
}

void DateLibrary(benchmark::State& state, const DateCase& date) {
    if (!bench::Agree(state, ViaLibrary(date.text) != 0.0, date.text)) {
        return;
    }
    const size_t length = strlen(date.text) + 1;
    char copy[kDateBuffer];
    for (auto _ : state) {
        // The parser cuts its text, so each round works on a fresh copy.
        memcpy(copy, date.text, length);
        benchmark::DoNotOptimize(HTTPCookieMgr::ParseCookieDate(copy));
    }
}

void DateCurl(benchmark::State& state, const DateCase& date) {
    const double seconds = static_cast<double>(curl_getdate(date.text, nullptr));
    if (!bench::Agree(state, seconds * 1000.0 == ViaLibrary(date.text), date.text)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(curl_getdate(date.text, nullptr));
    }
}

// A clock that never moves, so that no cookie expires while timed.
class FixedClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return 1.7e12; }
};

FixedClock& TheClock() {
    static FixedClock clock;
    return clock;
}

// Set-Cookie intake. The counter "per_cookie" is in seconds.

constexpr const char* kIntakeUrl = "http://example.com/index.html";
// libcurl takes at most this many Set-Cookie lines between two transfers.
constexpr int kCurlBatch = 50;

std::string SetCookieText(int i) {
    return "n" + std::to_string(i) + "=v" + std::to_string(i) + "; Domain=example.com; Path=/";
}

std::vector<std::string> SetCookieTexts(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back(SetCookieText(i));
    }
    return texts;
}

size_t LibraryCookieCount(HTTPCookieMgr& store, const char* url) {
    std::vector<char> urlCopy(url, url + strlen(url) + 1);
    char name[16];
    size_t nameSize = sizeof(name);
    size_t valueSize = 0;
    if (!store.GetCookies(urlCopy.data(), name, nameSize, nullptr, valueSize, false)) {
        return 0;
    }
    std::vector<char> value(valueSize);
    store.GetCookies(urlCopy.data(), name, nameSize, value.data(), valueSize, false);
    return static_cast<size_t>(std::count(value.begin(), value.end(), '='));
}

void IntakeLibrary(benchmark::State& state, int count) {
    std::vector<std::string> texts = SetCookieTexts(count);
    {
        HTTPCookieMgr store;
        store.SetTimeSource(&TheClock());
        for (std::string& text : texts) {
            store.StoreCookie(&text[0], kIntakeUrl, false);
        }
        if (!bench::Agree(state, LibraryCookieCount(store, kIntakeUrl) == texts.size(),
                          "every cookie stored")) {
            return;
        }
    }
    double timed = 0;
    for (auto _ : state) {
        HTTPCookieMgr store;
        store.SetTimeSource(&TheClock());
        const Clock::time_point start = Clock::now();
        for (std::string& text : texts) {
            store.StoreCookie(&text[0], kIntakeUrl, false);
        }
        const Clock::duration span = Clock::now() - start;
        timed += Seconds(span);
        state.SetIterationTime(Seconds(span));
    }
    state.counters["per_cookie"] = timed / (static_cast<double>(state.iterations()) * count);
}

size_t CurlCookieCount(CURL* handle) {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies);
    size_t count = 0;
    for (curl_slist* item = cookies; item != nullptr; item = item->next) {
        ++count;
    }
    curl_slist_free_all(cookies);
    return count;
}

void IntakeCurl(benchmark::State& state, int count) {
    std::vector<std::string> lines;
    for (const std::string& text : SetCookieTexts(count)) {
        lines.push_back("Set-Cookie: " + text);
    }
    double timed = 0;
    for (auto _ : state) {
        // A fresh handle per batch, so that its Set-Cookie count starts over.
        std::vector<CURL*> handles;
        double span = 0;
        for (size_t first = 0; first < lines.size(); first += kCurlBatch) {
            CURL* handle = curl_easy_init();
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
            const size_t last = std::min(lines.size(), first + kCurlBatch);
            const Clock::time_point start = Clock::now();
            for (size_t i = first; i < last; ++i) {
                curl_easy_setopt(handle, CURLOPT_COOKIELIST, lines[i].c_str());
            }
            span += Seconds(Clock::now() - start);
            handles.push_back(handle);
        }
        timed += span;
        state.SetIterationTime(span);
        size_t stored = 0;
        for (CURL* handle : handles) {
            stored += CurlCookieCount(handle);
            curl_easy_cleanup(handle);
        }
        if (!bench::Agree(state, stored == lines.size(), "every cookie stored")) {
            return;
        }
    }
    state.counters["per_cookie"] = timed / (static_cast<double>(state.iterations()) * count);
}

// The Cookie header. A small HTTP/1.1 server on 127.0.0.1 answers every
// request with an empty 200 on a kept-alive connection and remembers the
// last Cookie header it saw. It serves only this process and stops with it.

class LoopbackServer {
  public:
    LoopbackServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }

    ~LoopbackServer() {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        for (int connection : m_connections) {
            shutdown(connection, SHUT_RDWR);
        }
        for (std::thread& worker : m_workers) {
            worker.join();
        }
        for (int connection : m_connections) {
            close(connection);
        }
    }

    int Port() const { return m_port; }

    std::string LastCookieHeader() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_lastCookie;
    }

  private:
    void Accept() {
        while (!m_stopping) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::lock_guard<std::mutex> hold(m_mutex);
            m_connections.push_back(connection);
            m_workers.emplace_back([this, connection] { Serve(connection); });
        }
    }

    void Serve(int connection) {
        static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        std::string pending;
        char buffer[16384];
        for (;;) {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                return;
            }
            pending.append(buffer, static_cast<size_t>(got));
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                Remember(pending.substr(0, end));
                pending.erase(0, end + 4);
                if (send(connection, kReply, sizeof(kReply) - 1, MSG_NOSIGNAL) < 0) {
                    return;
                }
            }
        }
    }

    void Remember(const std::string& request) {
        const size_t at = request.find("\r\nCookie: ");
        if (at == std::string::npos) {
            return;
        }
        const size_t begin = at + strlen("\r\nCookie: ");
        const size_t end = request.find("\r\n", begin);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lastCookie = request.substr(begin, end == std::string::npos ? end : end - begin);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_workers;
    std::string m_lastCookie;
};

std::set<std::string> Pairs(const std::string& header) {
    std::set<std::string> pairs;
    std::stringstream in(header);
    std::string pair;
    while (std::getline(in, pair, ';')) {
        pair.erase(0, pair.find_first_not_of(' '));
        if (!pair.empty()) {
            pairs.insert(pair);
        }
    }
    return pairs;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

CURL* RequestHandle(const std::string& url) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    return handle;
}

double TimedRequest(CURL* handle) {
    const Clock::time_point start = Clock::now();
    curl_easy_perform(handle);
    return Seconds(Clock::now() - start);
}

std::string RequestUrl(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/segment.ts";
}

// Builds the header the library gives for `url`, as a size query and a fill.
std::string LibraryHeader(HTTPCookieMgr& store, std::vector<char>& url) {
    char name[16];
    size_t nameSize = sizeof(name);
    size_t valueSize = 0;
    if (!store.GetCookies(url.data(), name, nameSize, nullptr, valueSize, false)) {
        return "";
    }
    std::vector<char> value(valueSize);
    store.GetCookies(url.data(), name, nameSize, value.data(), valueSize, false);
    return value.data();
}

// Another host's URL for cookie i of a store spread over hosts; host 0 is
// the request's own.
std::string SpreadUrl(const std::string& url, int i, int hosts) {
    const int host = i % hosts;
    return host == 0 ? url : "http://h" + std::to_string(host) + ".example/segment.ts";
}

// Cookie i goes to host i % hosts, so the request's host holds every
// hosts-th one.
void StoreHeaderCookies(HTTPCookieMgr& store, const std::string& url, int count, int hosts = 1) {
    store.SetTimeSource(&TheClock());
    int i = 0;
    for (std::string& text : SetCookieTexts(count)) {
        text = text.substr(0, text.find(';')) + "; Path=/";
        store.StoreCookie(&text[0], SpreadUrl(url, i++, hosts).c_str(), false);
    }
}

std::vector<char> Writable(const std::string& text) {
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// The header with a value buffer allocated beforehand, in a tight loop.
void HeaderLibraryHot(benchmark::State& state, int count) {
    HTTPCookieMgr store;
    const std::string url = RequestUrl(8080);
    StoreHeaderCookies(store, url, count);
    std::vector<char> urlText = Writable(url);
    if (!bench::Agree(state,
                      Pairs(LibraryHeader(store, urlText)).size() == static_cast<size_t>(count),
                      "every cookie in the header")) {
        return;
    }
    char name[16];
    std::vector<char> value(64 * static_cast<size_t>(count) + 64);
    double timed = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        size_t nameSize = sizeof(name);
        size_t valueSize = 0;
        store.GetCookies(urlText.data(), name, nameSize, nullptr, valueSize, false);
        store.GetCookies(urlText.data(), name, nameSize, value.data(), valueSize, false);
        const double span = Seconds(Clock::now() - start);
        timed += span;
        state.SetIterationTime(span);
    }
    state.counters["per_request"] = timed / static_cast<double>(state.iterations());
}

// Requests per side in one run; the two sides alternate so that drift of
// the machine falls on both alike.
constexpr int kRequestPairs = 400;

// The header as a client makes it before each request on a kept-alive
// connection: a size query, a buffer of that size, a fill. Only those are
// timed; the request runs between two rounds, so the store meets the caches
// and the allocator the way a client leaves them.
void HeaderLibrary(benchmark::State& state, int count, int hosts) {
    LoopbackServer server;
    if (!bench::Agree(state, server.Port() != 0, "loopback server listening")) {
        return;
    }
    const std::string url = RequestUrl(server.Port());
    HTTPCookieMgr store;
    StoreHeaderCookies(store, url, count, hosts);
    std::vector<char> urlText = Writable(url);
    CURL* handle = RequestHandle(url);
    double timed = 0;
    for (auto _ : state) {
        double span = 0;
        for (int i = 0; i < kRequestPairs; ++i) {
            const Clock::time_point start = Clock::now();
            char name[8];
            size_t nameSize = sizeof(name);
            size_t valueSize = 0;
            store.GetCookies(urlText.data(), name, nameSize, nullptr, valueSize, false);
            std::vector<char> value(valueSize);
            store.GetCookies(urlText.data(), name, nameSize, value.data(), valueSize, false);
            span += Seconds(Clock::now() - start);
            curl_easy_setopt(handle, CURLOPT_COOKIE, value.data());
            curl_easy_perform(handle);
        }
        timed += span / kRequestPairs;
        state.SetIterationTime(span / kRequestPairs);
    }
    bench::Agree(
        state,
        Pairs(server.LastCookieHeader()).size() == static_cast<size_t>((count + hosts - 1) / hosts),
        "every cookie of the host in the header the server saw");
    state.counters["per_request"] = timed / static_cast<double>(state.iterations());
    curl_easy_cleanup(handle);
}

void HeaderCurl(benchmark::State& state, int count, int hosts) {
    LoopbackServer server;
    if (!bench::Agree(state, server.Port() != 0, "loopback server listening")) {
        return;
    }
    const std::string url = RequestUrl(server.Port());
    CURL* stored = RequestHandle(url);
    curl_easy_setopt(stored, CURLOPT_COOKIEFILE, "");
    std::string literal;
    for (int i = 0; i < count; ++i) {
        const int host = i % hosts;
        const std::string domain =
            host == 0 ? "127.0.0.1" : "h" + std::to_string(host) + ".example";
        const std::string line =
            domain + "\tFALSE\t/\tFALSE\t0\tn" + std::to_string(i) + "\tv" + std::to_string(i);
        curl_easy_setopt(stored, CURLOPT_COOKIELIST, line.c_str());
        if (host == 0) {
            literal += (literal.empty() ? "" : "; ") +
                       ("n" + std::to_string(i) + "=v" + std::to_string(i));
        }
    }
    // libcurl sends at most 150 cookies in one header: the literal header is
    // what it sends, so that both requests carry the same bytes.
    curl_easy_perform(stored);
    const std::set<std::string> storedPairs = Pairs(server.LastCookieHeader());
    if (storedPairs.size() != Pairs(literal).size()) {
        literal = server.LastCookieHeader();
    }
    CURL* plain = RequestHandle(url);
    curl_easy_setopt(plain, CURLOPT_COOKIE, literal.c_str());
    // Both connections are open and warm before timing.
    curl_easy_perform(plain);
    const std::set<std::string> literalPairs = Pairs(server.LastCookieHeader());
    curl_easy_perform(stored);
    const bool same = Pairs(server.LastCookieHeader()) == literalPairs && !literalPairs.empty();
    if (bench::Agree(state, same, "libcurl sends the stored cookies as the literal header")) {
        double extra = 0;
        for (auto _ : state) {
            double withStore = 0;
            double withLiteral = 0;
            for (int i = 0; i < kRequestPairs; ++i) {
                withStore += TimedRequest(stored);
                withLiteral += TimedRequest(plain);
            }
            const double perRequest = (withStore - withLiteral) / kRequestPairs;
            extra += perRequest;
            state.SetIterationTime(std::max(perRequest, 0.0));
        }
        state.counters["per_request"] = extra / static_cast<double>(state.iterations());
    }
    curl_easy_cleanup(stored);
    curl_easy_cleanup(plain);
}

// Set-Cookie intake into a store that already holds `count` cookies over
// `hosts` hosts: kFilledIntakes cookies per round for the first host, each
// with a new value for one of its names, so that both sides stay at `count`
// (libcurl keeps no limit, and new names would grow its list round after
// round). libcurl's handle holds the same cookies; an untimed local
// transfer after every batch restarts its Set-Cookie count.

constexpr int kFilledIntakes = 100;

std::string FilledHost(int host) {
    return "h" + std::to_string(host) + ".example";
}

std::string FilledText(const std::string& name, int host, int serial = 0) {
    return name + "=v" + std::to_string(serial) + "; Domain=" + FilledHost(host) + "; Path=/";
}

// The name of the first host's cookie that intake number `serial` replaces.
std::string FilledName(int serial, int count, int hosts) {
    const int onFirst = (count + hosts - 1) / hosts;
    return "f" + std::to_string((serial % onFirst) * hosts);
}

void FilledLibrary(benchmark::State& state, int count, int hosts) {
    HTTPCookieMgr store;
    store.SetTimeSource(&TheClock());
    std::vector<std::string> urls;
    for (int host = 0; host < hosts; ++host) {
        urls.push_back("http://" + FilledHost(host) + "/segment.ts");
    }
    for (int i = 0; i < count; ++i) {
        std::string text = FilledText("f" + std::to_string(i), i % hosts);
        store.StoreCookie(&text[0], urls[static_cast<size_t>(i % hosts)].c_str(), false);
    }
    const size_t onHost = LibraryCookieCount(store, urls[0].c_str());
    if (!bench::Agree(state, onHost == static_cast<size_t>((count + hosts - 1) / hosts),
                      "the store filled")) {
        return;
    }
    int serial = 0;
    double timed = 0;
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (int i = 0; i < kFilledIntakes; ++i, ++serial) {
            texts.push_back(FilledText(FilledName(serial, count, hosts), 0, serial));
        }
        const Clock::time_point start = Clock::now();
        for (std::string& text : texts) {
            store.StoreCookie(&text[0], urls[0].c_str(), false);
        }
        const double span = Seconds(Clock::now() - start);
        timed += span;
        state.SetIterationTime(span);
    }
    state.counters["per_cookie"] =
        timed / (static_cast<double>(state.iterations()) * kFilledIntakes);
}

void FilledCurl(benchmark::State& state, int count, int hosts) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_URL, "file:///dev/null");
    int sinceTransfer = 0;
    for (int i = 0; i < count; ++i) {
        if (++sinceTransfer == kCurlBatch) {
            curl_easy_perform(handle);
            sinceTransfer = 1;
        }
        const std::string line = "Set-Cookie: " + FilledText("f" + std::to_string(i), i % hosts);
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
    if (!bench::Agree(state, CurlCookieCount(handle) == static_cast<size_t>(count),
                      "the handle filled")) {
        curl_easy_cleanup(handle);
        return;
    }
    int serial = 0;
    double timed = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        for (int i = 0; i < kFilledIntakes; ++i, ++serial) {
            lines.push_back("Set-Cookie: " +
                            FilledText(FilledName(serial, count, hosts), 0, serial));
        }
        double span = 0;
        for (const std::string& line : lines) {
            if (++sinceTransfer == kCurlBatch) {
                curl_easy_perform(handle);
                sinceTransfer = 1;
            }
            const Clock::time_point start = Clock::now();
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
            span += Seconds(Clock::now() - start);
        }
        timed += span;
        state.SetIterationTime(span);
    }
    state.counters["per_cookie"] =
        timed / (static_cast<double>(state.iterations()) * kFilledIntakes);
    curl_easy_cleanup(handle);
}

// Set-Cookie intake into a full store: MAX_COOKIES over kFullHosts hosts,
// each intake a new name for the host of the cookie stored longest ago, so
// that the store evicts that cookie for its own limit while every domain
// stays at the same count. libcurl keeps no limit: an untimed deletion
// (Max-Age=0) of the same cookie after each intake keeps its handle at the
// same count, and an untimed repeat of the new cookie makes libcurl drop
// the expired one, which it keeps until its next intake, before the next
// timed one.

constexpr int kFullHosts = 100;

// The name of the cookie that the intake `serial` pushes out: the fill's
// cookies first, then the intakes' own, each on host `serial % kFullHosts`.
std::string FullVictim(int serial) {
    const int most = static_cast<int>(HTTPCookieMgr::MAX_COOKIES);
    return serial < most ? "f" + std::to_string(serial) : "e" + std::to_string(serial - most);
}

void FullLibrary(benchmark::State& state) {
    HTTPCookieMgr store;
    store.SetTimeSource(&TheClock());
    std::vector<std::string> urls;
    for (int host = 0; host < kFullHosts; ++host) {
        urls.push_back("http://" + FilledHost(host) + "/segment.ts");
    }
    const int most = static_cast<int>(HTTPCookieMgr::MAX_COOKIES);
    for (int i = 0; i < most; ++i) {
        std::string text = FilledText("f" + std::to_string(i), i % kFullHosts);
        store.StoreCookie(&text[0], urls[static_cast<size_t>(i % kFullHosts)].c_str(), false);
    }
    int serial = 0;
    double timed = 0;
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (int i = 0; i < kFilledIntakes; ++i) {
            texts.push_back(
                FilledText("e" + std::to_string(serial + i), (serial + i) % kFullHosts));
        }
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kFilledIntakes; ++i) {
            store.StoreCookie(&texts[static_cast<size_t>(i)][0],
                              urls[static_cast<size_t>((serial + i) % kFullHosts)].c_str(), false);
        }
        const double span = Seconds(Clock::now() - start);
        serial += kFilledIntakes;
        timed += span;
        state.SetIterationTime(span);
    }
    bench::Agree(
        state, LibraryCookieCount(store, urls[0].c_str()) == static_cast<size_t>(most / kFullHosts),
        "every domain keeps its count");
    state.counters["per_cookie"] =
        timed / (static_cast<double>(state.iterations()) * kFilledIntakes);
}

void FullCurl(benchmark::State& state) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_URL, "file:///dev/null");
    int sinceTransfer = 0;
    auto take = [&](const std::string& line) {
        if (++sinceTransfer == kCurlBatch) {
            curl_easy_perform(handle);
            sinceTransfer = 1;
        }
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    };
    const int most = static_cast<int>(HTTPCookieMgr::MAX_COOKIES);
    for (int i = 0; i < most; ++i) {
        take("Set-Cookie: " + FilledText("f" + std::to_string(i), i % kFullHosts));
    }
    int serial = 0;
    double timed = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::vector<std::string> deletions;
        for (int i = 0; i < kFilledIntakes; ++i) {
            const int host = (serial + i) % kFullHosts;
            lines.push_back("Set-Cookie: " + FilledText("e" + std::to_string(serial + i), host));
            deletions.push_back("Set-Cookie: " + FullVictim(serial + i) +
                                "=; Domain=" + FilledHost(host) + "; Path=/; Max-Age=0");
        }
        double span = 0;
        for (int i = 0; i < kFilledIntakes; ++i) {
            if (++sinceTransfer == kCurlBatch) {
                curl_easy_perform(handle);
                sinceTransfer = 1;
            }
            const Clock::time_point start = Clock::now();
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, lines[static_cast<size_t>(i)].c_str());
            span += Seconds(Clock::now() - start);
            take(deletions[static_cast<size_t>(i)]);
            take(lines[static_cast<size_t>(i)]);
        }
        serial += kFilledIntakes;
        timed += span;
        state.SetIterationTime(span);
    }
    bench::Agree(state, CurlCookieCount(handle) == static_cast<size_t>(most),
                 "the handle keeps its count");
    state.counters["per_cookie"] =
        timed / (static_cast<double>(state.iterations()) * kFilledIntakes);
    curl_easy_cleanup(handle);
}

// Set-Cookie intake spread over many sites: each cookie comes from a host of
// its own and names that site in its Domain, as a client meets them when it
// plays from one CDN after another.

constexpr int kSites = 100;

std::string SiteHost(int i) {
    return "www.site" + std::to_string(i) + ".example.com";
}

std::string SiteUrl(int i) {
    return "http://" + SiteHost(i) + "/index.html";
}

std::string SiteSetCookie(int i) {
    return "n" + std::to_string(i) + "=v" + std::to_string(i) + "; Domain=site" +
           std::to_string(i) + ".example.com; Path=/";
}

void SitesLibrary(benchmark::State& state) {
    std::vector<std::string> texts;
    std::vector<std::string> urls;
    for (int i = 0; i < kSites; ++i) {
        texts.push_back(SiteSetCookie(i));
        urls.push_back(SiteUrl(i));
    }
    {
        HTTPCookieMgr store;
        store.SetTimeSource(&TheClock());
        size_t stored = 0;
        for (int i = 0; i < kSites; ++i) {
            store.StoreCookie(&texts[i][0], urls[i].c_str(), false);
        }
        for (int i = 0; i < kSites; ++i) {
            stored += LibraryCookieCount(store, urls[i].c_str());
        }
        if (!bench::Agree(state, stored == static_cast<size_t>(kSites), "one cookie per site")) {
            return;
        }
    }
    double timed = 0;
    for (auto _ : state) {
        HTTPCookieMgr store;
        store.SetTimeSource(&TheClock());
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kSites; ++i) {
            store.StoreCookie(&texts[i][0], urls[i].c_str(), false);
        }
        const Clock::duration span = Clock::now() - start;
        timed += Seconds(span);
        state.SetIterationTime(Seconds(span));
    }
    state.counters["per_cookie"] = timed / (static_cast<double>(state.iterations()) * kSites);
}

// libcurl keeps one handle that grows to all the sites' cookies. An untimed
// local transfer after every batch starts its Set-Cookie count over.
void SitesCurl(benchmark::State& state) {
    std::vector<std::string> lines;
    for (int i = 0; i < kSites; ++i) {
        lines.push_back("Set-Cookie: " + SiteSetCookie(i));
    }
    double timed = 0;
    for (auto _ : state) {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(handle, CURLOPT_URL, "file:///dev/null");
        double span = 0;
        for (size_t first = 0; first < lines.size(); first += kCurlBatch) {
            if (first > 0) {
                curl_easy_perform(handle);
            }
            const size_t last = std::min(lines.size(), first + kCurlBatch);
            const Clock::time_point start = Clock::now();
            for (size_t i = first; i < last; ++i) {
                curl_easy_setopt(handle, CURLOPT_COOKIELIST, lines[i].c_str());
            }
            span += Seconds(Clock::now() - start);
        }
        timed += span;
        state.SetIterationTime(span);
        const size_t stored = CurlCookieCount(handle);
        curl_easy_cleanup(handle);
        if (!bench::Agree(state, stored == lines.size(), "every cookie stored")) {
            return;
        }
    }
    state.counters["per_cookie"] = timed / (static_cast<double>(state.iterations()) * kSites);
}

// A store at its limits: MAX_COOKIES cookies over kLimitHosts hosts, the
// first host holding MAX_COOKIES_PER_DOMAIN of them. The clock never moves,
// so every intake evicts the cookie stored longest ago.

constexpr int kLimitHosts = 100;
constexpr int kLimitIntakes = 100;  // per timed round, half on the full host

std::string LimitUrl(int host) {
    return "http://h" + std::to_string(host) + ".example.com/live/seg.ts";
}

bool FillToLimits(HTTPCookieMgr& store) {
    store.SetTimeSource(&TheClock());
    const int onFirst = HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN;
    bool stored = true;
    for (int i = 0; i < static_cast<int>(HTTPCookieMgr::MAX_COOKIES); ++i) {
        const int host = i < onFirst ? 0 : 1 + i % (kLimitHosts - 1);
        std::string text = "f" + std::to_string(i) + "=v; Path=/";
        stored = store.StoreCookie(&text[0], LimitUrl(host).c_str(), false) && stored;
    }
    return stored;
}

void IntakeAtLimits(benchmark::State& state) {
    HTTPCookieMgr store;
    if (!bench::Agree(state, FillToLimits(store), "the store filled to its limits")) {
        return;
    }
    std::vector<std::string> urls;
    for (int host = 0; host < kLimitHosts; ++host) {
        urls.push_back(LimitUrl(host));
    }
    int serial = 0;
    double timed = 0;
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (int i = 0; i < kLimitIntakes; ++i) {
            texts.push_back("n" + std::to_string(serial++) + "=v; Path=/");
        }
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kLimitIntakes; ++i) {
            const int host = i % 2 == 0 ? 0 : 1 + i % (kLimitHosts - 1);
            store.StoreCookie(&texts[i][0], urls[host].c_str(), false);
        }
        const double span = Seconds(Clock::now() - start);
        timed += span;
        state.SetIterationTime(span);
    }
    // Raw texts "n<i>=v; Path=/" hold two "=" each.
    size_t nameSize = 0;
    size_t valueSize = 0;
    store.GetCookies(nullptr, nullptr, nameSize, nullptr, valueSize, true);
    std::vector<char> value(valueSize);
    store.GetCookies(nullptr, nullptr, nameSize, value.data(), valueSize, true);
    bench::Agree(state,
                 static_cast<size_t>(std::count(value.begin(), value.end(), '=')) ==
                     2 * static_cast<size_t>(HTTPCookieMgr::MAX_COOKIES),
                 "the store keeps its limit");
    state.counters["per_cookie"] =
        timed / (static_cast<double>(state.iterations()) * kLimitIntakes);
}

// The header for one host of a full store, as a client makes it: size
// query, allocation, fill.
void HeaderAtLimits(benchmark::State& state, int host, size_t sent) {
    HTTPCookieMgr store;
    if (!bench::Agree(state, FillToLimits(store), "the store filled to its limits")) {
        return;
    }
    std::vector<char> url = Writable(host < kLimitHosts ? LimitUrl(host) : "http://other.example/");
    if (!bench::Agree(state, Pairs(LibraryHeader(store, url)).size() == sent, "cookies sent")) {
        return;
    }
    double timed = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        char name[8];
        size_t nameSize = sizeof(name);
        size_t valueSize = 0;
        if (store.GetCookies(url.data(), name, nameSize, nullptr, valueSize, false)) {
            std::vector<char> value(valueSize);
            store.GetCookies(url.data(), name, nameSize, value.data(), valueSize, false);
        }
        const double span = Seconds(Clock::now() - start);
        timed += span;
        state.SetIterationTime(span);
    }
    state.counters["per_request"] = timed / static_cast<double>(state.iterations());
}

void Register() {
    for (const DateCase& date : kDates) {
        benchmark::RegisterBenchmark(
            bench::Name("ParseCookieDate", date.name, bench::kLibrary).c_str(), DateLibrary, date);
        benchmark::RegisterBenchmark(
            bench::Name("ParseCookieDate", date.name, "curl_getdate").c_str(), DateCurl, date);
    }
    for (int count : {1, 10, 100}) {
        const std::string what = std::to_string(count) + " cookies, one host";
        benchmark::RegisterBenchmark(
            bench::Name("StoreCookie per cookie", what, bench::kLibrary).c_str(), IntakeLibrary,
            count)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            bench::Name("StoreCookie per cookie", what, "libcurl COOKIELIST").c_str(), IntakeCurl,
            count)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            bench::Name("GetCookies per request", what, bench::kLibrary).c_str(), HeaderLibrary,
            count, 1)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            bench::Name("GetCookies hot loop", what, bench::kLibrary).c_str(), HeaderLibraryHot,
            count)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            bench::Name("GetCookies per request", what, "libcurl Cookie header").c_str(),
            HeaderCurl, count, 1)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMicrosecond);
    }
    // The store as it fills towards its caps, against libcurl holding the
    // same cookies.
    const struct {
        int count;
        int hosts;
    } filled[] = {{180, 1}, {1000, 100}, {3000, 100}};
    for (const auto& f : filled) {
        const std::string what = std::to_string(f.count) + " cookies, " + std::to_string(f.hosts) +
                                 (f.hosts == 1 ? " host" : " hosts");
        benchmark::RegisterBenchmark(
            bench::Name("StoreCookie into a filled store", what, bench::kLibrary).c_str(),
            FilledLibrary, f.count, f.hosts)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            bench::Name("StoreCookie into a filled store", what, "libcurl COOKIELIST").c_str(),
            FilledCurl, f.count, f.hosts)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            bench::Name("GetCookies in a filled store", what, bench::kLibrary).c_str(),
            HeaderLibrary, f.count, f.hosts)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            bench::Name("GetCookies in a filled store", what, "libcurl Cookie header").c_str(),
            HeaderCurl, f.count, f.hosts)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMicrosecond);
    }
    const std::string fullStore = "3000 cookies, 100 hosts, each evicting the oldest";
    benchmark::RegisterBenchmark(
        bench::Name("StoreCookie into a full store", fullStore, bench::kLibrary).c_str(),
        FullLibrary)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        bench::Name("StoreCookie into a full store", fullStore, "libcurl COOKIELIST").c_str(),
        FullCurl)
        ->UseManualTime();
    const std::string sites =
        std::to_string(kSites) + " cookies, " + std::to_string(kSites) + " sites";
    benchmark::RegisterBenchmark(
        bench::Name("StoreCookie per cookie", sites, bench::kLibrary).c_str(), SitesLibrary)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        bench::Name("StoreCookie per cookie", sites, "libcurl COOKIELIST").c_str(), SitesCurl)
        ->UseManualTime();
    const std::string full = "3000 cookies, 100 hosts, 180 on one";
    benchmark::RegisterBenchmark(
        bench::Name("StoreCookie at the limits", full + ", evicting", bench::kLibrary).c_str(),
        IntakeAtLimits)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        bench::Name("GetCookies at the limits", full + ", 180 sent", bench::kLibrary).c_str(),
        HeaderAtLimits, 0, size_t{180})
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        bench::Name("GetCookies at the limits", full + ", none sent", bench::kLibrary).c_str(),
        HeaderAtLimits, kLimitHosts, size_t{0})
        ->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int result = bench::Main(argc, argv, Register);
    curl_global_cleanup();
    return result;
}
