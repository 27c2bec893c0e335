// The program against a hostile origin: each row is one attack, with the
// exit code and the message it must end with, within a time limit of the
// test's own. No output line may carry a raw control byte, and no secret of
// the request may be printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostileOrigin.h"
#include "ToolRun.h"

#ifdef STREAM_SESSION_TLS_DIR
#include <httplib.h>
#endif

namespace {

constexpr double kRowLimitSec = 20;  // far above any row's bound; a hang shows as a failure
constexpr const char* kSecrets[] = {"S3CRET1", "S3CRET2", "S3CRET3", "S3CRET4",
                                    "dXNlcjpTM0NSRVQ0"};  // base64 of "user:S3CRET4"

std::string Mpd(const std::string& segment, const std::string& extra = "",
                const std::string& codecs = "avc1") {
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT2S\"><Period><AdaptationSet contentType=\"video\">"
           "<Representation id=\"v\" bandwidth=\"1000\" codecs=\"" +
           codecs + "\"><SegmentList duration=\"2\" timescale=\"1\"><SegmentURL media=\"" +
           segment + "\"" + extra +
           "/></SegmentList></Representation></AdaptationSet></Period></MPD>";
}

std::string Answer(const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "\r\n" + body;
}

HostileOrigin::Script Serves(const std::string& response) {
    return [response](HostileOrigin::Connection& c) { c.Send(response); };
}

// Bytes for ever, in `piece`s, until the client hangs up.
HostileOrigin::Script Endless(const std::string& head, const std::string& piece, int pauseMs = 0) {
    return [head, piece, pauseMs](HostileOrigin::Connection& c) {
        if (c.Send(head)) {
            while (c.Send(piece) && (pauseMs == 0 || c.Pause(pauseMs))) {
            }
        }
    };
}

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string LittleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xffu);
    }
    return out;
}

// `data` (under 64 KiB) as gzip with one stored deflate block.
std::string Gzip(const std::string& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\x01", 11) +
           LittleEndian(length, 2) + LittleEndian(~length & 0xffffu, 2) + data +
           LittleEndian(Crc32(data), 4) + LittleEndian(length, 4);
}

struct Row {
    const char* attack;
    std::string url;
    std::vector<std::string> options;
    int exitCode;
    std::string message;  // in stderr or stdout
};

class HostileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string okSegment = Answer("0123456789");
        origin.Route("/ok/", Serves(okSegment));
        origin.Route("/endless/m.mpd", Serves(Answer(Mpd("seg"))));
        origin.Route("/endless/seg",
                     Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                             "4000\r\n" + std::string(0x4000, 'x') + "\r\n"));
        origin.Route("/range/m.mpd", Serves(Answer(Mpd("seg", " mediaRange=\"0-99\""))));
        origin.Route("/range/seg",
                     Endless("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100000\r\n"
                             "Connection: close\r\n\r\n",
                             std::string(4096, 'r')));
        origin.Route("/trickle-mpd/m.mpd",
                     Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "<", 200));
        origin.Route("/trickle-seg/m.mpd", Serves(Answer(Mpd("seg"))));
        origin.Route("/trickle-seg/seg",
                     Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "s", 200));
        origin.Route("/slow-headers/m.mpd", Endless("HTTP/1.1 200 OK\r\n", "X-Drip: 1\r\n", 200));
        origin.Route("/processing/m.mpd", Endless("", "HTTP/1.1 102 Processing\r\n\r\n", 100));
        origin.Route("/excess/m.mpd", Serves(Answer(Mpd("seg"))));
        origin.Route("/excess/seg", Serves("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" +
                                           std::string(100000, 'e')));
        origin.Route("/big-mpd/m.mpd",
                     Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                             "4000\r\n" + std::string(0x4000, ' ') + "\r\n"));
        origin.Route("/status/m.mpd",
                     Serves("HTTP/1.1 404 Not\x1b]0;owned\x07 Found\r\nContent-Length: 0\r\n\r\n"));
        origin.Route("/codecs/m.mpd", Serves(Answer(Mpd("/ok/seg", "", "avc1\x1b[2J"))));
        origin.Route("/hls/master.m3u8", Serves(Answer("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n"
                                                       "ftp://x\x1b[2J/v.m3u8\n")));
        origin.Route("/attribute/m.mpd", Serves(Answer(Mpd("seg", " mediaRange=\"x\x1b[2J\""))));
        origin.Route("/secrets/m.mpd", Serves(Answer(Mpd("/exp=1~acl=/*~hmac=S3CRET3/seg"),
                                                     "Set-Cookie: S3CRET2\r\n")));
        origin.Route("/exp=1~acl=/", Serves(okSegment));
        origin.Route("/big-header/m.mpd",
                     Serves("HTTP/1.1 200 OK\r\nX-Big: " + std::string(200000, 'h') + "\r\n\r\n"));
        origin.Route("/gzip/m.mpd",
                     Serves(Answer(Gzip(Mpd("/ok/seg")), "Content-Encoding: gzip\r\n")));
        origin.Route("/xpress/m.mpd",
                     Serves(Answer(Mpd("/ok/seg"), "Content-Encoding: xpress\r\n")));
        origin.Route("/long/m.mpd", Serves(Answer(Mpd("/ok/seg"))));
        origin.Route("/header/m.mpd",
                     Serves(Answer(Mpd("/ok/seg"), "Content-Type: x\x1b[31m\r\n")));
        origin.Route("/summary/m.mpd", Serves(Answer(Mpd("/status/seg"))));
        origin.Route("/status/", Serves("HTTP/1.1 404 Not\x1b]0;owned\x07 Found\r\n"
                                        "Content-Length: 0\r\n\r\n"));
        ASSERT_TRUE(origin.Start());
        // Another host for the same origin server: the name, not the address.
        origin.Route("/cross/m.mpd", Serves("HTTP/1.1 302 Found\r\nLocation: http://localhost:" +
                                            std::to_string(origin.Port()) +
                                            "/long/m.mpd\r\nContent-Length: 0\r\n\r\n"));
    }

    ToolResult Run(const Row& row) {
        std::vector<std::string> args = {"--no-progress"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(row.url);
        return RunTool(STREAM_SESSION_PROGRAM, args, kRowLimitSec);
    }

    HostileOrigin origin;
};

void ExpectNoRawControlBytes(const std::string& text, const char* where, const char* attack) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            ADD_FAILURE() << attack << ": raw byte " << static_cast<int>(byte) << " on " << where;
            return;
        }
    }
}

TEST_F(HostileTest, EveryAttackEndsBoundedWithItsReason) {
    const std::string sig(2100, 'a');
    const Row rows[] = {
        {"endless segment body",
         origin.Url("/endless/m.mpd"),
         {"--max-segment-bytes", "200000"},
         3,
         "the body is larger than the --max-segment-bytes limit of 200000 bytes"},
        {"206 for 100 bytes, then endless",
         origin.Url("/range/m.mpd"),
         {},
         3,
         "the server sent more than the 100 bytes asked for"},
        {"slowloris manifest body",
         origin.Url("/trickle-mpd/m.mpd"),
         {"--speed-time", "1"},
         3,
         "too slow: less than 1000 bytes/s for 1 s"},
        {"slowloris segment",
         origin.Url("/trickle-seg/m.mpd"),
         {"-y", "1", "-Y", "500"},
         3,
         "too slow: less than 500 bytes/s for 1 s"},
        {"slowloris on the headers",
         origin.Url("/slow-headers/m.mpd"),
         {"--speed-time", "1"},
         3,
         "too slow: less than 1000 bytes/s for 1 s (after 0 body bytes)"},
        {"endless 102 Processing",
         origin.Url("/processing/m.mpd"),
         {"--stall", "1"},
         3,
         "stalled: no byte for 1 s"},
        {"body past its Content-Length",
         origin.Url("/excess/m.mpd"),
         {},
         3,
         "the server sent more than the 100 bytes of its Content-Length"},
        {"endless manifest",
         origin.Url("/big-mpd/m.mpd"),
         {"--max-manifest-bytes", "100000"},
         3,
         "the body is larger than the --max-manifest-bytes limit of 100000 bytes"},
        {"--max-time while reading",
         origin.Url("/trickle-mpd/m.mpd"),
         {"-m", "1", "--speed-limit", "0"},
         6,
         "time limit of 1 s"},
        {"ESC in the status line",
         origin.Url("/status/m.mpd"),
         {},
         3,
         "HTTP 404 Not\\x1b]0;owned\\x07 Found"},
        {"ESC in codecs, --list",
         origin.Url("/codecs/m.mpd"),
         {"--list"},
         0,
         "codecs=avc1\\x1b[2J"},
        {"ESC in an attribute", origin.Url("/attribute/m.mpd"), {}, 4, "\"x\\x1b[2J\""},
        {"ESC in a playlist URI",
         origin.Url("/hls/master.m3u8"),
         {},
         4,
         "\"ftp://x\\x1b[2J/v.m3u8\""},
        {"ESC in a header value",
         origin.Url("/header/m.mpd"),
         {},
         0,
         "[1] < Content-Type: x\\x1b[31m"},
        {"ESC in a segment's status, in the summary",
         origin.Url("/summary/m.mpd"),
         {},
         3,
         "  failed: video/v #1 at 0.000s: HTTP 404 Not\\x1b]0;owned\\x07 Found"},
        {"ESC in the JSON report on stdout",
         origin.Url("/summary/m.mpd"),
         {"--json", "-"},
         3,
         "Not\\u001b]0;owned\\u0007 Found"},
        {"ESC in a header value, --verbose",
         origin.Url("/header/m.mpd"),
         {"-v"},
         0,
         "[1] < Content-Type: x\\x1b[31m"},
        {"1 MB header line",
         origin.Url("/big-header/m.mpd"),
         {},
         3,
         "a response header is longer than libcurl's limit of 102400 bytes"},
        {"gzip-encoded manifest", origin.Url("/gzip/m.mpd"), {}, 0, "segments 1/1 ok"},
        {"an encoding libcurl cannot decode",
         origin.Url("/xpress/m.mpd"),
         {},
         3,
         "Content-Encoding 'xpress' is not one libcurl decodes"},
        {"port 99999",
         "http://127.0.0.1:99999/m.mpd",
         {},
         2,
         "port 99999 is out of the range 1 to 65535"},
        {"no host", "http:///m.mpd", {}, 2, "no host"},
        {"2.1 KB signed URL", origin.Url("/long/m.mpd?sig=" + sig), {}, 0, "segments 1/1 ok"},
        {"70 KB URL",
         origin.Url("/long/m.mpd?x=" + std::string(70000, 'x')),
         {},
         2,
         "longer than 65536 bytes"},
        {"secrets in the URL, path and cookie",
         "http://user:S3CRET4@127.0.0.1:" + std::to_string(origin.Port()) +
             "/secrets/m.mpd?wmsAuthSign=S3CRET1",
         {},
         0,
         "cookie (no name)"},
        {"cross-host redirect",
         origin.Url("/cross/m.mpd"),
         {},
         0,
         "to another origin, localhost:" + std::to_string(origin.Port()) +
             ": not sending X-Player-Version, X-Session-Id"},
    };
    for (const Row& row : rows) {
        const ToolResult result = Run(row);
        EXPECT_FALSE(result.timedOut) << row.attack;
        EXPECT_EQ(result.exitCode, row.exitCode) << row.attack << "\n" << result.err;
        EXPECT_NE((result.out + result.err).find(row.message), std::string::npos)
            << row.attack << "\nstdout:\n"
            << result.out.substr(0, 4000) << "\nstderr:\n"
            << result.err.substr(0, 4000);
        ExpectNoRawControlBytes(result.out, "stdout", row.attack);
        ExpectNoRawControlBytes(result.err, "stderr", row.attack);
        for (const char* secret : kSecrets) {
            EXPECT_EQ((result.out + result.err).find(secret), std::string::npos)
                << row.attack << ": " << secret << " printed";
        }
    }
}

// The secrets are there to be shown when asked for, so the row above proves
// they were masked, not missing.
TEST_F(HostileTest, ShowCookieValuesShowsEverySecret) {
    const ToolResult result =
        Run({"secrets",
             "http://user:S3CRET4@127.0.0.1:" + std::to_string(origin.Port()) +
                 "/secrets/m.mpd?wmsAuthSign=S3CRET1",
             {"--show-cookie-values"},
             0,
             ""});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const char* secret : kSecrets) {
        EXPECT_NE(result.out.find(secret), std::string::npos) << secret << "\n" << result.out;
    }
}

// Only what libcurl can decode is asked for, and only for documents: a
// segment's bytes are counted, never decoded.
TEST_F(HostileTest, AsksForEncodingsOnlyForDocuments) {
    const ToolResult result = Run({"gzip", origin.Url("/gzip/m.mpd"), {}, 0, ""});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> requests = origin.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Accept-Encoding: gzip"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[1].find("Accept-Encoding"), std::string::npos) << requests[1];
}

// Only the first origin gets the extra headers, unless the user trusts the
// redirect.
TEST_F(HostileTest, ExtraHeadersStayWithTheFirstOrigin) {
    for (const bool trusted : {false, true}) {
        const size_t before = origin.Requests().size();
        Run({"cross", origin.Url("/cross/m.mpd"),
             trusted ? std::vector<std::string>{"--location-trusted"} : std::vector<std::string>{},
             0, ""});
        const std::vector<std::string> requests = origin.Requests();
        ASSERT_GE(requests.size(), before + 2) << trusted;
        EXPECT_NE(requests[before].find("X-Player-Version:"), std::string::npos) << trusted;
        EXPECT_EQ(requests[before + 1].find("X-Player-Version:") != std::string::npos, trusted)
            << requests[before + 1];
    }
}

#ifdef STREAM_SESSION_TLS_DIR
// An https origin that sends the session on to plain http: said as a
// downgrade, refused with --no-downgrade.
TEST_F(HostileTest, SaysAndRefusesADowngradeToHttp) {
    const std::string dir = STREAM_SESSION_TLS_DIR;
    httplib::SSLServer tls((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
    ASSERT_TRUE(tls.is_valid());
    const std::string target = origin.Url("/long/m.mpd");
    tls.Get("/m.mpd", [&target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target, 302);
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&tls] { tls.listen_after_bind(); });
    while (!tls.is_running()) {
        std::this_thread::yield();
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/m.mpd";
    const std::vector<std::string> trust = {"--cacert", dir + "/cert.pem"};
    const ToolResult followed = Run({"downgrade", url, trust, 0, ""});
    std::vector<std::string> refuse = trust;
    refuse.push_back("--no-downgrade");
    const ToolResult refused = Run({"no downgrade", url, refuse, 0, ""});
    tls.stop();
    thread.join();
    EXPECT_EQ(followed.exitCode, 0) << followed.out << followed.err;
    EXPECT_NE(followed.out.find("[1] * redirect 1 is a downgrade from https:// to http://"),
              std::string::npos)
        << followed.out;
    EXPECT_NE(followed.out.find("not sending X-Player-Version"), std::string::npos)
        << followed.out;  // another scheme is another origin
    EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("redirect 1 is a downgrade from https:// to http://, refused "
                               "(--no-downgrade)"),
              std::string::npos)
        << refused.err;
}
#endif

}  // namespace
