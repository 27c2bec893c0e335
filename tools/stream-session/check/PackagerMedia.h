#ifndef STREAM_SESSION_PACKAGERMEDIA_H
#define STREAM_SESSION_PACKAGERMEDIA_H

// The media behind the embedded origin's fixtures/pkg/ documents, in the
// shapes real packagers write: HLS AES-128 segments encrypted at start-up
// with keys served only to a request carrying the master playlist's cookie,
// a WebM file with a Cues index, subtitles, trick play.

#include <map>
#include <string>
#include <utility>
#include <vector>

struct MadeFile {
    std::string path;
    std::string body;
    std::string contentType;
    std::string requiredCookie;  // "name=value" the Cookie header must hold, else 403; "" for none
};

// Every file, and the {{NAMES}} the pkg/ fixtures use (WEBM_INIT_RANGE,
// WEBM_INDEX_RANGE, WEBM_CLUSTER<n>_RANGE) added to `vars`.
std::vector<MadeFile> MakePackagerMedia(std::map<std::string, std::string>& vars);

// Set-Cookie values the origin sends with fixture documents: {path, cookie}.
std::vector<std::pair<std::string, std::string>> PackagerCookies();

#endif
