#ifndef STREAM_SESSION_MANIFESTREADERS_H
#define STREAM_SESSION_MANIFESTREADERS_H

// The format readers behind ParseManifest, which only tells the formats
// apart. Each fills `out` from scratch.

#include <string>

#include "Presentation.h"

ManifestResult ParseDash(const std::string& text, const std::string& finalUrl, double nowUtcSec,
                         Presentation& out);

// Takes `text` over: a media playlist's index keeps it.
ManifestResult ParseHls(std::string text, const std::string& finalUrl, Presentation& out,
                        const PastDeadline& pastDeadline);

// The start of a NotAManifest message about a document of unknown kind; the
// session writes "the manifest is " ahead of every NotAManifest message.
constexpr char kNotAManifest[] = "neither a DASH MPD nor an HLS playlist";

// Builds a result; `message` is empty for Ok.
inline ManifestResult Fail(ManifestStatus status, std::string message) {
    return ManifestResult{status, std::move(message)};
}

#endif
