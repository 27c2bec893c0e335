/*
 * Drives an HTTP client against an in-process origin and checks what it returns, what it reports
 * to its observers and what the origin saw. Except for the table test of Content-Range, the tests
 * share a fixture: they register routes with Serve, and Fetch then starts the origin, runs one
 * exchange to its end and hands back the outcome. Cookies, headers, options and the transcript
 * belong to the fixture, so they carry over from one Fetch to the next within a test, though each
 * Fetch builds a new client. Routes go in before the first Fetch. The tests at the end build one
 * client themselves, to drive Start, Perform and Wakeup or to reuse it across requests.
 */
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "HttpTranscript.h"
#include "StreamSourceClock.h"
#include "TestOrigin.h"

namespace {

// Both ends of the range are inclusive, as in the header itself, so 0 to 99 is 100 bytes. The
// length is compared only in rows that fit; the 0 in the others is filler.
struct RangeRow {
    uint64_t first, last;
    const char* contentRange;
    bool fits;
    uint64_t length;
};

TEST(CheckContentRangeTest, AcceptsOnlyTheRangeAskedFor) {
    const RangeRow rows[] = {
        {0, 99, "bytes 0-99/4096", true, 100},
        {0, 99, "bytes 0-99/*", true, 100},
        {10, 5000, "bytes 10-4095/4096", true, 4086},  // clipped at the resource's end
        {10, 5000, "bytes 10-4094/4096", false, 0},    // clipped short of the end
        {10, 5000, "bytes 10-4095/*", false, 0},       // end unknown: no clipping
        {0, 99, "bytes 1-100/4096", false, 0},
        {0, 99, "bytes 0-98/4096", false, 0},
        {0, 99, "bytes 0-99/50", false, 0},  // last beyond the total
        {0, 99, "", false, 0},
        {0, 99, "bytes */4096", false, 0},
        {0, 99, "items 0-99/4096", false, 0},
        {0, 99, "bytes 0-99/4096x", false, 0},
        {5, 9, "bytes 9-5/10", false, 0},
        {0, 0, "bytes 0-99999999999999999999/1", false, 0},  // beyond 64 bits
    };
    for (const RangeRow& row : rows) {
        uint64_t length = 0;
        // An empty string means the header was accepted, and the length comes back through the
        // third argument.
        const std::string error =
            CheckContentRange(ByteRange{row.first, row.last}, row.contentRange, length);
        EXPECT_EQ(error.empty(), row.fits) << row.contentRange << ": " << error;
        if (row.fits) {
            EXPECT_EQ(length, row.length) << row.contentRange;
        }
    }
}

// The letters repeat every 26 bytes, so a slice taken a few bytes off differs from the expected
// one. Offset 100, for example, holds 'w' (100 % 26 = 22) and offset 101 holds 'x'. A body of one
// repeated byte would let a wrong offset pass.
const std::string kBody = [] {
    std::string body(4096, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}();

// An origin and a client with a store and a header table, as a session has.
class HttpClientTest : public ::testing::Test {
  protected:
    // The origin is not started here, which leaves each test free to add routes and change options
    // before its first request.
    void SetUp() override {
        Serve("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBody, "video/mp4");  // answers Range with 206
        });
        Serve("/full", [](const httplib::Request&, httplib::Response& res) {
            res.status = 200;  // ignores Range
            res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
                // In pieces, so that a cut range spans several writes.
                for (size_t at = 0; at < kBody.size(); at += 1000) {
                    // The minimum trims the last piece: four writes of 1000 bytes reach offset
                    // 4000, and the fifth sends the remaining 96.
                    sink.write(kBody.data() + at, std::min<size_t>(1000, kBody.size() - at));
                }
                sink.done();
                return true;
            });
        });
        headers.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_GET, "X-Test", "on");
        // The cookie manager gets only a pointer to the clock. The clock is declared before it and
        // so is destroyed after it; keep that order.
        cookies.SetTimeSource(&clock);
        // Long enough that a slow machine does not trip it. The stall test lowers it, and the
        // wakeup test uses it as the upper bound for its wait.
        options.stallSec = 5;
    }

    // Wraps the handler so that each request is recorded before it is answered, which is what
    // origin.Seen() reports later. The handler is captured by value because the route outlives
    // this call.
    void Serve(const std::string& path, httplib::Server::Handler handler) {
        origin.server.Get(path,
                          [this, handler](const httplib::Request& req, httplib::Response& res) {
                              origin.Record(req);
                              handler(req, res);
                          });
    }

    // Runs one exchange to completion and returns it by value. The client and the transcript
    // observer are rebuilt from the current options on each call, so a test may change an option
    // between two calls and see it take effect in the second.
    Exchange Fetch(const std::string& path, std::optional<ByteRange> range = std::nullopt,
                   bool keepBody = true) {
        // Port 0 marks an origin that has not been started; later calls in the same test reuse the
        // running one.
        if (origin.port == 0) {
            origin.Start();
        }
        HttpClient client(options, cookies, headers);
        HttpTranscript shown(transcript, options);
        client.AddObserver(shown);
        // The test's own observers join after the transcript.
        for (HttpObserver* observer : observers) {
            client.AddObserver(*observer);
        }
        Exchange exchange;
        exchange.url = path.find("://") == std::string::npos ? origin.Url(path) : path;
        exchange.range = range;
        exchange.keepBody = keepBody;
        client.Fetch(exchange);
        return exchange;
    }

    TestOrigin origin;
    SessionOptions options;
    StreamSourceUTCClock clock;
    HTTPCookieMgr cookies;
    BrantelProtocolHeaders headers;
    Transcript transcript{nullptr};
    // Not owned: a test pushes the address of a local object, which must live until its last Fetch
    // has returned.
    std::vector<HttpObserver*> observers;
};

// Every event as a short word, bodies counted once per hop.
class EventLog : public HttpObserver {
  public:
    void OnStart(const Exchange&) override { events.push_back("start"); }
    void OnRequest(const Exchange&, const std::vector<std::string>& lines) override {
        // Keeps the method and target and drops the protocol version: "GET /start HTTP/1.1"
        // becomes "request GET /start".
        events.push_back("request " + lines.at(0).substr(0, lines.at(0).find(" HTTP/")));
        // Each hop sends its own request, so resetting here lets the next hop's body be logged
        // once more.
        inBody = false;
    }
    void OnResponse(const Exchange&, const std::string& status,
                    const std::vector<HeaderField>& headers) override {
        // Takes the three digits after the first space: "HTTP/1.1 302 Found" gives "302".
        std::string event = "response " + status.substr(status.find(' ') + 1, 3);
        for (const HeaderField& header : headers) {
            // Other headers are left out, since values such as lengths would only make the
            // expected list brittle.
            event += header.name == "Location" ? " Location: " + header.value : std::string();
        }
        events.push_back(event);
    }
    void OnCookie(const Exchange&, const CookieDecision& decision) override {
        events.push_back("cookie " + decision.setCookie + (decision.stored ? " stored" : ""));
    }
    void OnRedirect(const Exchange&, int hop, const std::string& url) override {
        // Cutting at the last slash removes scheme, host and port, so the expected text does not
        // depend on the origin's port.
        events.push_back("redirect " + std::to_string(hop) + " " + url.substr(url.rfind('/')));
    }
    void OnBody(const Exchange&, size_t) override {
        // How many chunks a body arrives in depends on the network, so only the first one of a hop
        // is logged.
        if (!inBody) {
            events.push_back("body");
        }
        inBody = true;
    }
    void OnFinished(const Exchange& exchange) override {
        events.push_back(exchange.outcome.ok ? "finished ok" : "finished failed");
    }
    std::vector<std::string> events;
    bool inBody = false;
};

// Pins the order observers can rely on: for a redirect the response comes first, then its cookie,
// then the new hop. For the final answer the body is reported before the response. The token
// appears in clear here, so masking is left to the observer that prints, as the transcript test
// checks.
TEST_F(HttpClientTest, ReportsEachStepToItsObserversInOrderUnmasked) {
    Serve("/start", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "end?token=t");
        res.set_header("Set-Cookie", "a=1");
    });
    Serve("/end", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    EventLog log;
    observers.push_back(&log);
    ASSERT_TRUE(Fetch("/start").outcome.ok);
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "start", "request GET /start", "response 302 Location: end?token=t",
                              "cookie a=1 stored", "redirect 1 /end?token=t",
                              "request GET /end?token=t", "body", "response 200", "finished ok"}));
}

// Follows two hops, one relative and one absolute, and checks the Cookie header at each. A cookie
// set by one response must already be in the next request, but only where its path allows.
TEST_F(HttpClientTest, FollowsRedirectsStoringEachHopsCookies) {
    Serve("/a/start", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "next?sig=1");  // relative to the hop
        res.set_header("Set-Cookie", "hop1=x");    // path /a
    });
    Serve("/a/next", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        // Built when the request arrives, because the origin has no port yet while routes are
        // being registered.
        res.set_header("Location", origin.Url("/b/end"));
        res.set_header("Set-Cookie", "hop2=y; Path=/");
    });
    Serve("/b/end", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    const Exchange exchange = Fetch("/a/start");
    ASSERT_TRUE(exchange.outcome.ok) << exchange.outcome.error;
    EXPECT_EQ(exchange.body, "done");
    EXPECT_EQ(exchange.outcome.status, 200);
    EXPECT_EQ(exchange.outcome.redirects,
              (std::vector<std::string>{origin.Url("/a/next?sig=1"), origin.Url("/b/end")}));
    const std::vector<SeenRequest> seen = origin.Seen();
    // The indexing below needs all three entries, so a wrong count ends the test here.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cookie, "");
    EXPECT_EQ(seen[1].cookie, "hop1=x");
    EXPECT_EQ(seen[2].cookie, "hop2=y");  // hop1 was scoped to /a
    for (const SeenRequest& request : seen) {
        EXPECT_EQ(request.extraHeader, "on") << request.path;
        EXPECT_EQ(request.userAgent, DefaultUserAgent()) << request.path;
    }
}

TEST_F(HttpClientTest, GivesUpAfterTenRedirects) {
    // Each page redirects to the next number, and the relative target "1" resolves against /loop/0
    // to /loop/1, so the chain has no end of its own.
    Serve(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", std::to_string(std::stoi(req.matches[1]) + 1));
    });
    const Exchange exchange = Fetch("/loop/0");
    EXPECT_FALSE(exchange.outcome.ok);
    EXPECT_EQ(exchange.outcome.error, "more than 10 redirects");
    // The first request plus ten followed redirects make eleven, /loop/0 to /loop/10. The redirect
    // in the eleventh answer is refused and is not added to the list, which stays at ten.
    EXPECT_EQ(origin.Seen().size(), 11u);
    EXPECT_EQ(exchange.outcome.redirects.size(), 10u);
}

// The error names the refused URL with its signed token masked.
TEST_F(HttpClientTest, ReadsNothingButHttpUrls) {
    Serve("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "file:///etc/hostname?token=s3cret");
    });
    // The same URL is refused both when asked for directly and when a redirect leads to it.
    for (const char* url : {"file:///etc/hostname?token=s3cret", "/to-file"}) {
        const Exchange exchange = Fetch(url);
        EXPECT_FALSE(exchange.outcome.ok) << url;
        EXPECT_NE(exchange.outcome.error.find("not an http(s) URL"), std::string::npos)
            << url << ": " << exchange.outcome.error;
        EXPECT_NE(exchange.outcome.error.find("hostname?token=***"), std::string::npos)
            << url << ": " << exchange.outcome.error;
        EXPECT_TRUE(exchange.body.empty()) << url;
    }
}

TEST_F(HttpClientTest, TakesA206ThatMatchesTheRange) {
    const Exchange exchange = Fetch("/file", ByteRange{100, 199});
    ASSERT_TRUE(exchange.outcome.ok) << exchange.outcome.error;
    EXPECT_EQ(exchange.outcome.status, 206);
    EXPECT_EQ(exchange.body, kBody.substr(100, 100));
    EXPECT_EQ(exchange.outcome.bytes, 100u);
    EXPECT_EQ(origin.Seen().at(0).range, "bytes=100-199");
}

TEST_F(HttpClientTest, RefusesAWholeBodyForARangeUnlessToldToCutIt) {
    const Exchange refused = Fetch("/full", ByteRange{100, 199});
    EXPECT_FALSE(refused.outcome.ok);
    EXPECT_NE(refused.outcome.error.find("ignored Range"), std::string::npos)
        << refused.outcome.error;
    EXPECT_EQ(refused.outcome.bytes, 0u);
    EXPECT_TRUE(refused.body.empty());

    // Fetch passes the current options to a new client, so this changes only the requests that
    // follow.
    options.acceptFull = true;
    // The ranges probe the edges of the server's 1000-byte pieces. The first lies wholly in the
    // last piece; 999 to 3000 starts on the last byte of the first piece and ends on the first
    // byte of the fourth, 2002 bytes in all; 0 to 0 is a single byte.
    for (const ByteRange range : {ByteRange{4000, 4095}, ByteRange{999, 3000}, ByteRange{0, 0}}) {
        const Exchange cut = Fetch("/full", range);
        ASSERT_TRUE(cut.outcome.ok) << range.first << ": " << cut.outcome.error;
        EXPECT_EQ(cut.body, kBody.substr(range.first, range.last - range.first + 1));
        EXPECT_EQ(cut.outcome.bytes, range.last - range.first + 1);
    }

    // The body's last offset is 4095, so this range asks for one byte more than exists. A cut that
    // cannot be filled fails as a whole, and the 96 bytes that do exist are not counted.
    const Exchange past = Fetch("/full", ByteRange{4000, 4096});
    EXPECT_FALSE(past.outcome.ok);
    EXPECT_EQ(past.outcome.bytes, 0u);
}

// An error page is a body too, but its 500 bytes must reach neither the caller nor the byte count.
TEST_F(HttpClientTest, CountsNoBytesOfAFailedRequest) {
    Serve("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(std::string(500, 'x'), "text/plain");
    });
    const Exchange exchange = Fetch("/missing");
    EXPECT_FALSE(exchange.outcome.ok);
    EXPECT_EQ(exchange.outcome.error, "HTTP 404 Not Found");
    EXPECT_EQ(exchange.outcome.bytes, 0u);
    EXPECT_TRUE(exchange.body.empty());
}

// Ten bytes, then nothing until the test is over: the client must give up
// first, however late it looks.
httplib::Server::Handler TenBytesThenStall(TestOrigin& origin) {
    // The origin is captured by reference and must outlive the route.
    return [&origin](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4",
                                         [&origin](size_t offset, httplib::DataSink& sink) {
                                             // The server calls the provider again and again with
                                             // the number of bytes written so far. The first call
                                             // sends the ten bytes; the second comes with offset
                                             // 10 and blocks in Hold.
                                             if (offset == 0) {
                                                 sink.write(kBody.data(), 10);
                                                 return true;
                                             }
                                             origin.Hold();
                                             return false;
                                         });
    };
}

// A failed transfer keeps none of its bytes, but says how many came. The
// body is cut after ten bytes, which then always arrive first; a stall
// could fire before a slow machine delivered them.
TEST_F(HttpClientTest, CountsTheBytesThatCameOfAFailedRequest) {
    Serve("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
            sink.write(kBody.data(), 10);
            return false;  // the connection closes with the body unfinished
        });
    });
    const Exchange exchange = Fetch("/cut");
    EXPECT_FALSE(exchange.outcome.ok);
    // The two counters differ on purpose: bytes counts only what a successful exchange delivered,
    // received counts what arrived whatever the outcome.
    EXPECT_EQ(exchange.outcome.bytes, 0u);
    EXPECT_EQ(exchange.outcome.received, 10u);
}

TEST_F(HttpClientTest, AbortsATransferThatStalls) {
    Serve("/stall", TenBytesThenStall(origin));
    options.stallSec = 0.1;
    const Exchange exchange = Fetch("/stall");
    EXPECT_FALSE(exchange.outcome.ok);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(exchange.outcome.error.rfind("stalled: no byte for 0.1 s", 0), 0u)
        << exchange.outcome.error;
    EXPECT_EQ(exchange.outcome.bytes, 0u);
}

// Bytes for as long as the client takes them, `piece` at a time, every
// `pauseMs`; the server stops it at the end of the test at the latest.
httplib::Server::Handler Endless(size_t piece, int pauseMs, int status = 200,
                                 const char* contentRange = nullptr) {
    // The arguments are copied because the handler runs after this function has returned. Only the
    // pointer of contentRange is copied, so pass a literal, and piece must not exceed the 4096
    // bytes of kBody.
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (contentRange != nullptr) {
            res.set_header("Content-Range", contentRange);
        }
        res.set_chunked_content_provider("video/mp4", [=](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            // The write fails once the client has closed the connection, and returning that result
            // ends the provider.
            return sink.write(kBody.data(), piece);
        });
    };
}

// Each row gives a body that must be stopped early or refused, and the start of the error that
// says why. None of these bodies may reach the caller, even in part.
TEST_F(HttpClientTest, EndsEveryBodyAtItsLimitItsRangeOrItsSpeed) {
    Serve("/endless", Endless(4096, 0));
    // About 20 bytes a second: often enough that the stall check stays quiet, far too slow for the
    // speed check.
    Serve("/trickle", Endless(1, 50));
    Serve("/overrun", Endless(4096, 0, 206, "bytes 0-99/100000"));
    Serve("/endless-404", Endless(4096, 0, 404));
    Serve("/encoded-range", [](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 0-99/4096");
        res.set_header("Content-Encoding", "gzip");
        res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
            sink.write(kBody.data(), 100);
            sink.done();
            return true;
        });
    });
    // The limit is written to both size options, and keepBody decides which one applies: a kept
    // body falls under the manifest limit, a body that is only counted under the segment limit.
    // The option named in the error shows which was used.
    struct Row {
        const char* path;
        std::optional<ByteRange> range;
        bool keepBody;
        uint64_t limit;  // of the body's kind
        const char* error;
    };
    // The endless bodies declare no length and fail only once enough has come: five pieces of 4096
    // make 20480, over 20000. The /file rows declare 4096 in advance, so their message can quote
    // it.
    const Row rows[] = {
        {"/endless", std::nullopt, false, 20000,
         "the body is larger than the --max-segment-bytes limit of 20000 bytes"},
        {"/endless", std::nullopt, true, 10000,
         "the body is larger than the --max-manifest-bytes limit of 10000 bytes"},
        {"/file", std::nullopt, false, 1000,
         "the body is larger than the --max-segment-bytes limit of 1000 bytes (Content-Length "
         "4096)"},
        {"/file", std::nullopt, true, 4095,
         "the body is larger than the --max-manifest-bytes limit of 4095 bytes (Content-Length "
         "4096)"},
        {"/overrun", ByteRange{0, 99}, false, 20000,
         "the server sent more than the 100 bytes asked for"},
        {"/trickle", std::nullopt, false, 20000, "too slow: less than 1000 bytes/s for 0.3 s"},
        {"/endless-404", std::nullopt, false, 20000, "HTTP 404"},  // its body cut, its status told
        {"/encoded-range", ByteRange{0, 99}, true, 20000,
         "Content-Encoding 'gzip' to a ranged request, which asked for none"},
    };
    options.speedTimeSec = 0.3;
    for (const Row& row : rows) {
        options.maxSegmentBytes = options.maxManifestBytes = row.limit;
        const Exchange exchange = Fetch(row.path, row.range, row.keepBody);
        EXPECT_FALSE(exchange.outcome.ok) << row.path;
        EXPECT_EQ(exchange.outcome.error.rfind(row.error, 0), 0u)
            << row.path << " " << row.keepBody << ": " << exchange.outcome.error;
        EXPECT_TRUE(exchange.body.empty()) << row.path;
    }
    // Together with the 4095 row above, this pins the boundary: 4096 bytes pass a limit of 4096
    // and fail one of 4095. Fetch keeps the body by default, so the manifest limit is the one that
    // counts.
    options.maxManifestBytes = kBody.size();  // the limit itself is allowed
    EXPECT_TRUE(Fetch("/file").outcome.ok);
}

TEST_F(HttpClientTest, MasksCookiesAndTokensInTheTranscript) {
    Serve("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "secret=s3cr3t; Path=/");
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(Fetch("/set").outcome.ok);
    // The cookie stored by the first request goes out with this one, so the transcript has both a
    // Set-Cookie and a Cookie line to mask.
    ASSERT_TRUE(Fetch("/file?token=t0k3n").outcome.ok);
    for (const std::string& line : transcript.Lines()) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("t0k3n"), std::string::npos) << line;
    }
    const std::vector<std::string> lines = transcript.Lines();
    // The loop above would also pass on an empty transcript; this proves that the cookie line was
    // written, with its name kept and its value masked.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> Cookie: secret=***"), lines.end());

    options.showCookieValues = true;
    ASSERT_TRUE(Fetch("/file?token=t0k3n").outcome.ok);
    const std::vector<std::string> shown = transcript.Lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "> Cookie: secret=s3cr3t"), shown.end());
}

// A wait in libcurl lasts until a socket or a timer needs the client, and
// says so to the observers first; Wakeup from another thread ends it early.
TEST_F(HttpClientTest, WaitsForTheSocketsUntilWokenAndSaysWhenIdle) {
    // Answered only once the woken wait is over, so that no answer can end it.
    Serve("/slow", [this](const httplib::Request&, httplib::Response& res) {
        origin.Hold();
        res.set_content("late", "text/plain");
    });
    // The count is atomic, so it can be read without regard to which thread reports idleness.
    struct IdleCount : HttpObserver {
        void OnIdle() override { ++idle; }
        std::atomic<int> idle{0};
    } idle;
    origin.Start();
    HttpClient client(options, cookies, headers);
    client.AddObserver(idle);
    Exchange exchange;
    exchange.url = origin.Url("/slow");
    // Start does not wait for the answer; the calls to Perform carry the exchange forward. Perform
    // later returns this same address, so the exchange must stay in place until then.
    client.Start(exchange);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(client.Perform(0).empty());  // sends the request, waits for nothing
    }
    std::thread waker([&client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.Wakeup();
    });
    const auto before = std::chrono::steady_clock::now();
    // The timeout is in milliseconds, and the wakeup is due after about 100 of them. This is an
    // EXPECT because an ASSERT would return with the waker thread unjoined, which terminates the
    // program.
    EXPECT_TRUE(client.Perform(60000).empty());
    const auto waited = std::chrono::steady_clock::now() - before;
    waker.join();
    // Lets the handler answer, only now that the wait has been measured.
    origin.Release();
    // Woken, not ended by the stall check, the next thing due.
    EXPECT_LT(waited, std::chrono::duration<double>(options.stallSec));
    EXPECT_GE(idle.idle.load(), 1);
    std::vector<Exchange*> done;
    // Perform may return with nothing finished, for instance after partial progress, so it is
    // called until the exchange comes back.
    while (done.empty()) {
        done = client.Perform(60000);
    }
    EXPECT_EQ(done.at(0), &exchange);
    EXPECT_EQ(exchange.body, "");  // keepBody unset: only counted
    EXPECT_EQ(exchange.outcome.bytes, 4u);
}

// One client reuses its easy handles from exchange to exchange: nothing one
// request asked for (a range, decoding, HEAD) may stay with the next.
TEST_F(HttpClientTest, CarriesNothingOfOneRequestIntoTheNext) {
    // Joins the lines of each request into one string. No step is redirected, so entry i belongs
    // to step i.
    struct RequestLines : HttpObserver {
        void OnRequest(const Exchange&, const std::vector<std::string>& lines) override {
            std::string joined;
            for (const std::string& line : lines) {
                joined += line + "\n";
            }
            requests.push_back(joined);
        }
        std::vector<std::string> requests;
    } sent;
    origin.Start();
    HttpClient client(options, cookies, headers);
    client.AddObserver(sent);
    struct Step {
        std::optional<ByteRange> range;
        bool keepBody, head;
    };
    // The order matters, since each step would expose what an earlier one left behind: a leftover
    // range would show in the second, and leftover decoding or HEAD in the fourth.
    const Step steps[] = {{ByteRange{0, 9}, true, false},  // a ranged document
                          {std::nullopt, true, false},     // a whole document, decoded
                          {std::nullopt, false, true},     // a clock read
                          {std::nullopt, false, false}};   // media
    for (const Step& step : steps) {
        Exchange exchange;
        exchange.url = origin.Url("/file");
        exchange.range = step.range;
        exchange.keepBody = step.keepBody;
        exchange.head = step.head;
        client.Fetch(exchange);
        ASSERT_TRUE(exchange.outcome.ok) << exchange.outcome.error;
        // HEAD brings no body, the range 0 to 9 brings ten bytes, and the other two bring all
        // 4096.
        EXPECT_EQ(exchange.outcome.received, step.head ? 0u : step.range ? 10u : kBody.size());
    }
    ASSERT_EQ(sent.requests.size(), 4u);
    const auto has = [&sent](size_t i, const char* text) {
        return sent.requests[i].find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(0, "Range: bytes=0-9"));
    EXPECT_FALSE(has(1, "Range:"));
    EXPECT_TRUE(has(2, "HEAD /file"));
    EXPECT_TRUE(has(3, "GET /file"));
    // A ranged request must not offer compression, nor may one for media, even though a decoded
    // document was fetched earlier on the same client.
    EXPECT_FALSE(has(3, "Range:") || has(3, "Accept-Encoding:"));
    EXPECT_FALSE(has(0, "Accept-Encoding:"));
    // The header table is the opposite case: its entries belong to the session and must appear in
    // each request, HEAD included.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(has(i, "X-Test: on")) << sent.requests[i];
    }
}

}  // namespace
