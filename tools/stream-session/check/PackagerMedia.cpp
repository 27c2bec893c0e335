/*
 * Makes, in memory, the bodies the embedded origin serves for the /pkg/ documents.
 * MakePackagerMedia runs three steps that append to one list: plain DASH files, AES-128 files with
 * their keys, and a WebM file. The WebM step also writes its byte ranges into the caller's map, so
 * the map is complete only after the call. Bodies are computed from fixed seeds and sizes, so each
 * run serves the same bytes.
 */
#include "PackagerMedia.h"

#include "HlsKeys.h"
#include "SegmentCipher.h"
#include "WebmFile.h"

namespace {

// The store takes a cookie only for a path its URL is on, so the key
// cookie goes with every request below /pkg/aes; only the keys need it.
constexpr char kKeyCookie[] = "keyauth=ok";
// Kept apart from the name and value, because requiredCookie is compared with a Cookie header,
// which holds no attributes.
constexpr char kKeyCookieAttributes[] = "; Path=/pkg/aes";
// Four bytes more than an AES-128 key, for the case that expects the answer to be refused.
constexpr size_t kShortKeyBytes = 20;
constexpr int kAesSegments = 4;
constexpr size_t kAesSegmentBytes = 1500;  // not a whole number of blocks: padding shows
constexpr char kExplicitIv[] = "0x0123456789ABCDEF0123456789ABCDEF";  // as video.m3u8 says
constexpr int kWebmClusters = 3;

// Letters run from 'A' to 'W' and wrap after 23, beginning at the seed: seed 3 starts at 'D', seed
// 9 at 'J'. Seeds that differ by a multiple of 23 give the same text.
std::string Filler(size_t size, char seed) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('A' + (seed + i) % 23);
    }
    return body;
}

std::string Range(const FileSpan& span) {
    return std::to_string(span.offset) + "-" + std::to_string(span.Last());
}

void AddDash(std::vector<MadeFile>& files) {
    const char* const paths[] = {"v-init.mp4", "v-1.m4s",  "v-2.m4s", "t-init.mp4",
                                 "t-1.m4s",    "fr-1.m4s", "fr-2.m4s"};
    char seed = 0;
    for (const char* path : paths) {
        // The seed sets length and content, so no two of these files are alike: 700 bytes for
        // v-init.mp4, 750 for v-1.m4s, up to 1000 for fr-2.m4s.
        files.push_back(
            {std::string("/pkg/dash/") + path, Filler(700 + 50 * seed, seed), "video/mp4", ""});
        ++seed;
    }
    for (int n = 5; n <= 7; ++n) {
        files.push_back({"/pkg/num/s-" + std::to_string(n) + ".m4s",
                         Filler(600 + n, static_cast<char>(n)), "video/mp4", ""});
    }
    files.push_back({"/pkg/maps/ad-init.mp4", Filler(333, 4), "video/mp4", ""});
    files.push_back({"/pkg/maps/ad-1.m4s", Filler(999, 5), "video/mp4", ""});
    files.push_back(
        {"/pkg/dash/subs-en.vtt", "WEBVTT\n\n00:00.000 --> 00:04.000\nHello.\n", "text/vtt", ""});
}

// video.m3u8's segments: 1, 2 and 4 under k1 with their sequence numbers
// as IV, 3 under k2 with the playlist's IV.
void AddAes(std::vector<MadeFile>& files) {
    const std::string k1 = Filler(kAesBlockBytes, 3);
    const std::string k2 = Filler(kAesBlockBytes, 9);
    files.push_back({"/pkg/aes/keys/k1.bin", k1, "application/octet-stream", kKeyCookie});
    files.push_back({"/pkg/aes/keys/k2.bin", k2, "application/octet-stream", kKeyCookie});
    files.push_back({"/pkg/aes/keys/short.bin", Filler(kShortKeyBytes, 1),
                     "application/octet-stream", kKeyCookie});
    std::string explicitIv;
    ParseKeyIv(kExplicitIv, explicitIv);
    for (int n = 1; n <= kAesSegments; ++n) {
        const bool second = n == 3;
        // Clear lengths are 1501 to 1504 bytes. The first three end inside a 16-byte block; the
        // last is exactly 94 blocks, where PKCS#7 padding, as HLS uses it, takes a whole block
        // more.
        const std::string clear = Filler(kAesSegmentBytes + n, static_cast<char>(n));
        files.push_back({"/pkg/aes/seg-" + std::to_string(n) + ".ts",
                         EncryptAes128(clear, second ? k2 : k1,
                                       second ? explicitIv : SequenceIv(static_cast<uint64_t>(n))),
                         "video/mp2t", ""});
    }
    // The cues follow one another: 0 to 4 seconds in en-1.vtt, 4 to 8 in en-2.vtt. The "00:0"
    // prefix leaves room for one digit, so a third file would need other formatting.
    for (int n = 1; n <= 2; ++n) {
        files.push_back({"/pkg/aes/subs/en-" + std::to_string(n) + ".vtt",
                         "WEBVTT\n\n00:0" + std::to_string(4 * (n - 1)) + ".000 --> 00:0" +
                             std::to_string(4 * n) + ".000\nLine " + std::to_string(n) + "\n",
                         "text/vtt", ""});
        files.push_back({"/pkg/aes/a-" + std::to_string(n) + ".aac",
                         Filler(400, static_cast<char>(n)), "audio/aac", ""});
    }
}

void AddWebm(std::vector<MadeFile>& files, std::map<std::string, std::string>& vars) {
    WebmShape shape;
    shape.clusters = kWebmClusters;
    const WebmFile webm = MakeWebm(shape);
    vars["WEBM_INIT_RANGE"] = Range(webm.init);
    vars["WEBM_INDEX_RANGE"] = Range(webm.index);
    for (size_t i = 0; i < webm.clusters.size(); ++i) {
        // Names count from 1 while the vector counts from 0: clusters[0] becomes
        // WEBM_CLUSTER1_RANGE.
        vars["WEBM_CLUSTER" + std::to_string(i + 1) + "_RANGE"] = Range(webm.clusters[i]);
    }
    files.push_back({"/pkg/media/video.webm", webm.bytes, "video/webm", ""});
}

}  // namespace

std::vector<MadeFile> MakePackagerMedia(std::map<std::string, std::string>& vars) {
    std::vector<MadeFile> files;
    AddDash(files);
    AddAes(files);
    AddWebm(files, vars);
    return files;
}

// Only the three documents a session starts from set the cookie. The cases expect it from the next
// request on, so a new entry playlist with keys needs a line here.
std::vector<std::pair<std::string, std::string>> PackagerCookies() {
    const std::string cookie = std::string(kKeyCookie) + kKeyCookieAttributes;
    return {{"/pkg/aes/master.m3u8", cookie},
            {"/pkg/aes/badkey.m3u8", cookie},
            {"/pkg/aes/wrongkey.m3u8", cookie}};
}
