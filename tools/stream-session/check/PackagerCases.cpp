/*
 * Builds the checking mode's expectations for sessions over the /pkg/ documents: the requests a
 * session has to make, with byte range and cookie where they matter, and for failing cases the
 * exit code and a piece of the message. DrmVideo and AesWants hand out their request lists by
 * value, so a case that adds text or trick play changes a copy of its own. Such a case also sets a
 * tune function, which puts the matching option into the SessionOptions. The AES keys, AES
 * segments and WebM ranges named here come from PackagerMedia.cpp, so paths, counts and the cookie
 * have to change in both places.
 */
#include "PackagerCases.h"

// Each case is a function of its own: its fixture, the requests it must
// make, and what the session must report.

namespace {

// Name and value only, since a Cookie header carries no attributes such as Path. It has to equal
// kKeyCookie in PackagerMedia.cpp, which the key files demand.
constexpr const char* kKeyCookie = "keyauth=ok";

// TrickPlay inserts into this list by position, so an entry added or moved among the first two
// shifts where its init request lands.
std::vector<Want> DrmVideo() {
    return {{"manifest", "m", "/pkg/drm.mpd", "", ""},
            {"init", "v", "/pkg/dash/v-init.mp4", "", ""},
            {"segment", "v", "/pkg/dash/v-1.m4s", "", ""},
            {"segment", "v", "/pkg/dash/v-2.m4s", "", ""}};
}

// The encrypted video plays; the trick-play set, the set with an unknown
// essential property and both text sets stay out.
Case EncryptedDash() {
    return {"encrypted DASH: trick play, unknown essential and text left out", "/pkg/drm.mpd",
            DrmVideo()};
}

Case DashText() {
    std::vector<Want> wants = DrmVideo();
    // The text set is one whole WebVTT file, so it adds a single segment request with no init and
    // no index before it.
    wants.push_back({"segment", "t", "/pkg/dash/subs-en.vtt", "", ""});
    Case c{"encrypted DASH, --text en: one request for the WebVTT file", "/pkg/drm.mpd", wants};
    c.tune = [](SessionOptions& options) { options.textLang = "en"; };
    return c;
}

Case TrickPlay() {
    std::vector<Want> wants = DrmVideo();
    // Index 2 is just behind the video's init, so both init requests stand together ahead of the
    // segments.
    wants.insert(wants.begin() + 2, {"init", "t", "/pkg/dash/t-init.mp4", "", ""});
    wants.push_back({"segment", "t", "/pkg/dash/t-1.m4s", "", ""});
    Case c{"--representation trick plays the trick-play set", "/pkg/drm.mpd", wants};
    // The trick-play segment is listed after both video segments merely because it is appended;
    // the list does not claim that order, so the ordered flag is turned off.
    c.ordered = false;
    c.tune = [](SessionOptions& options) { options.representationId = "trick"; };
    return c;
}

// k1 serves segments 1, 2 and 4, k2 segment 3: each key is fetched once,
// with the cookie the master playlist set, as the segments are.
std::vector<Want> AesWants() {
    // The master playlist is expected without a cookie because its own answer is what sets it;
    // each later request is below /pkg/aes and carries it. Both keys stand before the first
    // segment, although k2 is not needed until segment 3.
    return {{"manifest", "m", "/pkg/aes/master.m3u8", "", ""},
            {"playlist", "m", "/pkg/aes/video.m3u8", "", kKeyCookie},
            {"key", "m", "/pkg/aes/keys/k1.bin", "", kKeyCookie},
            {"key", "m", "/pkg/aes/keys/k2.bin", "", kKeyCookie},
            {"segment", "v", "/pkg/aes/seg-1.ts", "", kKeyCookie},
            {"segment", "v", "/pkg/aes/seg-2.ts", "", kKeyCookie},
            {"segment", "v", "/pkg/aes/seg-3.ts", "", kKeyCookie},
            {"segment", "v", "/pkg/aes/seg-4.ts", "", kKeyCookie}};
}

Case Aes128() {
    return {"HLS AES-128: key rotation, keys behind a cookie, SAMPLE-AES listed",
            "/pkg/aes/master.m3u8", AesWants()};
}

Case HlsSubtitles() {
    std::vector<Want> wants = AesWants();
    // Index 4 falls behind the master, the video playlist and the two keys, and before seg-1.ts. A
    // request added to the head of AesWants has to move this number too.
    wants.insert(wants.begin() + 4, {"playlist", "m", "/pkg/aes/subs/en.m3u8", "", kKeyCookie});
    wants.push_back({"segment", "t", "/pkg/aes/subs/en-1.vtt", "", kKeyCookie});
    wants.push_back({"segment", "t", "/pkg/aes/subs/en-2.vtt", "", kKeyCookie});
    Case c{"HLS, --text en: the English subtitles rendition", "/pkg/aes/master.m3u8", wants};
    c.tune = [](SessionOptions& options) { options.textLang = "en"; };
    return c;
}

// The origin serves short.bin with 20 bytes where AES-128 takes exactly 16. The list holds no
// video segment, because the variant is given up at its key, while the audio playlist and both its
// segments are still fetched. The session must nevertheless end with kExitNetwork.
Case ShortKey() {
    return {"a key answer of 20 bytes fails its variant; the audio plays",
            "/pkg/aes/badkey.m3u8",
            {{"manifest", "m", "/pkg/aes/badkey.m3u8", "", ""},
             {"playlist", "m", "/pkg/aes/badkey-video.m3u8", "", kKeyCookie},
             {"key", "m", "/pkg/aes/keys/short.bin", "", kKeyCookie},
             {"playlist", "m", "/pkg/aes/audio.m3u8", "", kKeyCookie},
             {"segment", "a", "/pkg/aes/a-1.aac", "", kKeyCookie},
             {"segment", "a", "/pkg/aes/a-2.aac", "", kKeyCookie}},
            kExitNetwork,
            "not a 16-byte key"};
}

// The origin encrypts seg-1 and seg-2 both under k1, so only a segment paired with other key data
// fails. The expected text stands twice: on the seg-2 request, which is where the failure belongs,
// and on the case as a whole. The document is itself a media playlist, so no playlist request
// follows it.
Case WrongKey() {
    return {"an AES-128 segment that does not decrypt fails alone",
            "/pkg/aes/wrongkey.m3u8",
            {{"manifest", "m", "/pkg/aes/wrongkey.m3u8", "", ""},
             {"key", "m", "/pkg/aes/keys/k1.bin", "", kKeyCookie},
             {"key", "m", "/pkg/aes/keys/k2.bin", "", kKeyCookie},
             {"segment", "v", "/pkg/aes/seg-1.ts", "", kKeyCookie},
             {"segment", "v", "/pkg/aes/seg-2.ts", "", kKeyCookie, "does not decrypt"}},
            kExitNetwork,
            "does not decrypt"};
}

// The video's Cues need the file's header as well; the audio's indexRange
// holds a Cluster, which fails the audio alone.
Case WebmCues() {
    // The names in double braces stand for "first-last" ranges that AddWebm computes from the file
    // it builds. The third index request is the audio's: it reads the first Cluster, whose ID
    // 0x1F43B675 is the one the message must name. That same range is fetched again later as the
    // video's first segment, so it rightly appears twice.
    return {"WebM Cues index; an index that is neither fails its representation only",
            "/pkg/webm.mpd",
            {{"manifest", "m", "/pkg/webm.mpd", "", ""},
             {"index", "m", "/pkg/media/video.webm", "{{WEBM_INDEX_RANGE}}", ""},
             {"index", "m", "/pkg/media/video.webm", "{{WEBM_INIT_RANGE}}", ""},
             {"index", "m", "/pkg/media/video.webm", "{{WEBM_CLUSTER1_RANGE}}", ""},
             {"init", "v", "/pkg/media/video.webm", "{{WEBM_INIT_RANGE}}", ""},
             {"segment", "v", "/pkg/media/video.webm", "{{WEBM_CLUSTER1_RANGE}}", ""},
             {"segment", "v", "/pkg/media/video.webm", "{{WEBM_CLUSTER2_RANGE}}", ""},
             {"segment", "v", "/pkg/media/video.webm", "{{WEBM_CLUSTER3_RANGE}}", ""}},
            kExitBadManifest,
            "EBML ID 0x1F43B675"};
}

// Numbers 5, 6 and 7 are wanted and nothing after them. AddDash makes just these three files, so a
// session that ran one number too far would ask for an s-8.m4s it does not make.
Case EndNumber() {
    return {"SegmentTemplate@endNumber ends the numbers, inclusive",
            "/pkg/endnumber.mpd",
            {{"manifest", "m", "/pkg/endnumber.mpd", "", ""},
             {"segment", "v", "/pkg/num/s-5.m4s", "", ""},
             {"segment", "v", "/pkg/num/s-6.m4s", "", ""},
             {"segment", "v", "/pkg/num/s-7.m4s", "", ""}}};
}

// The message has to name the Representation and both attributes, so that the report leads to the
// faulty element. The readable one still plays 5 to 7, yet the exit code is kExitBadManifest:
// playing on does not turn the run into a success.
Case BadRepresentation() {
    return {"a Representation that cannot be read fails alone",
            "/pkg/badrep.mpd",
            {{"manifest", "m", "/pkg/badrep.mpd", "", ""},
             {"segment", "v", "/pkg/num/s-5.m4s", "", ""},
             {"segment", "v", "/pkg/num/s-6.m4s", "", ""},
             {"segment", "v", "/pkg/num/s-7.m4s", "", ""}},
            kExitBadManifest,
            "Representation id=\"a\": SegmentTemplate@endNumber \"2\" is below @startNumber"};
}

// Each Period fetches the index and plays its own half of the file.
Case PeriodsOfOneFile() {
    // Index and init are each wanted twice because nothing is shared between the Periods, even
    // though the file is the same. The four fragments appear once each; a split that ignored the
    // offset would repeat or drop some. The SB_ ranges are not among the names MakePackagerMedia
    // adds.
    const char* file = "/vod/base/single.mp4";
    return {"SegmentBase over two Periods, split by presentationTimeOffset",
            "/pkg/periods-base.mpd",
            {{"manifest", "m", "/pkg/periods-base.mpd", "", ""},
             {"index", "m", file, "{{SB_INDEX_RANGE}}", ""},
             {"index", "m", file, "{{SB_INDEX_RANGE}}", ""},
             {"init", "i", file, "{{SB_INIT_RANGE}}", ""},
             {"init", "i", file, "{{SB_INIT_RANGE}}", ""},
             {"segment", "v", file, "{{SB_FRAG1_RANGE}}", ""},
             {"segment", "v", file, "{{SB_FRAG2_RANGE}}", ""},
             {"segment", "v", file, "{{SB_FRAG3_RANGE}}", ""},
             {"segment", "v", file, "{{SB_FRAG4_RANGE}}", ""}}};
}

// The playlist goes from the first map to the ad's and back, as FRAG1, ad-1 and FRAG2 show. Three
// segments therefore need only two init requests: returning to the first map must not fetch it
// again.
Case ChangingMap() {
    const char* file = "/hls/media/single.mp4";
    return {"an EXT-X-MAP that changes: each map fetched once",
            "/pkg/maps.m3u8",
            {{"manifest", "m", "/pkg/maps.m3u8", "", ""},
             {"init", "i", file, "{{SB_INIT_RANGE}}", ""},
             {"init", "i", "/pkg/maps/ad-init.mp4", "", ""},
             {"segment", "v", file, "{{SB_FRAG1_RANGE}}", ""},
             {"segment", "v", "/pkg/maps/ad-1.m4s", "", ""},
             {"segment", "v", file, "{{SB_FRAG2_RANGE}}", ""}}};
}

}  // namespace

// A new case has to be added to this list: its function is local to this source, so nothing else
// can reach it.
std::vector<Case> PackagerCases() {
    return {EncryptedDash(), DashText(),         TrickPlay(),   Aes128(),
            HlsSubtitles(),  ShortKey(),         WrongKey(),    WebmCues(),
            EndNumber(),     PeriodsOfOneFile(), ChangingMap(), BadRepresentation()};
}
