/*
 * Decides what to do with the keys of an HLS playlist: whether a key is fetched, which one a
 * segment decrypts with, and what its IV is. ClassifyKey has to run before KeyNote, which ends its
 * line with the note stored in the key. ParseKeyIv and SequenceIv both give the IV as 16 raw bytes
 * in a string, so it may contain zero bytes.
 */
#include "HlsKeys.h"

#include <strings.h>

namespace {

constexpr size_t kIvHexDigits = 2 * kAesBlockBytes;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool FetchedScheme(const std::string& uri) {
    return strncasecmp(uri.c_str(), "http://", 7) == 0 ||
           strncasecmp(uri.c_str(), "https://", 8) == 0;
}

std::string SchemeOf(const std::string& uri) {
    const size_t colon = uri.find(':');
    return colon == std::string::npos ? uri : uri.substr(0, colon);
}

}  // namespace

bool ParseKeyIv(const std::string& text, std::string& raw) {
    if (text.size() != 2 + kIvHexDigits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    // Built apart from `raw`, which stays untouched when a later digit is bad.
    std::string out;
    for (size_t i = 2; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out += static_cast<char>(high * 16 + low);
    }
    raw = out;
    return true;
}

void ClassifyKey(HlsKey& key) {
    key.fetchable = false;
    if (key.method == "NONE") {
        key.note = "segments in the clear";
    } else if (key.method != "AES-128" && key.method != "SAMPLE-AES") {
        // The first test that fails supplies the note: a key with both a foreign scheme and a
        // foreign KEYFORMAT is noted for its scheme.
        key.note = "METHOD " + key.method + " is not supported: listed, not fetched";
    } else if (!FetchedScheme(key.uri)) {
        key.note = "a key URI of scheme " + SchemeOf(key.uri) + ": listed, not fetched";
    } else if (key.keyFormat != kIdentityKeyFormat) {
        key.note = "KEYFORMAT " + key.keyFormat + ": listed, not fetched";
    } else {
        key.fetchable = true;
        key.note = key.method == "AES-128"
                       ? "fetched; each segment decrypted to check its padding"
                       : "fetched; segments not decrypted (their samples are encrypted within)";
    }
}

std::string KeyNote(const HlsKey& key, bool session) {
    std::string text =
        std::string(session ? "EXT-X-SESSION-KEY" : "EXT-X-KEY") + " METHOD=" + key.method;
    if (!key.uri.empty()) {
        text += " URI=" + key.uri;
    }
    if (key.keyFormat != kIdentityKeyFormat) {
        text += " KEYFORMAT=" + key.keyFormat;
    }
    if (key.iv) {
        text += " IV";
    }
    if (!session) {
        // firstSegment counts from 0, the listing from 1.
        text += " from segment " + std::to_string(key.firstSegment + 1);
    }
    return text + ": " + key.note;
}

const HlsKey* IdentityKeyFor(const Representation& rep, size_t position) {
    const HlsKey* current = nullptr;
    for (const HlsKey& key : rep.keys) {
        // Stopping here relies on the keys being in ascending order of firstSegment.
        if (key.firstSegment > position) {
            break;
        }
        if (key.method == "NONE") {
            current = nullptr;
        } else if (key.keyFormat == kIdentityKeyFormat) {
            // A later identity key replaces this one; a key of another format leaves it in force.
            current = &key;
        }
    }
    return current;
}

bool IsEncrypted(const Representation& rep) {
    for (const HlsKey& key : rep.keys) {
        if (key.method != "NONE") {
            return true;
        }
    }
    return false;
}

std::string SequenceIv(uint64_t mediaSequence) {
    std::string iv(kAesBlockBytes, '\0');
    for (size_t i = 0; i < sizeof mediaSequence; ++i) {
        // Lowest byte goes last: 258 puts 2 in iv[15] and 1 in iv[14], and the first eight bytes
        // are always zero.
        iv[kAesBlockBytes - 1 - i] = static_cast<char>((mediaSequence >> (8 * i)) & 0xFF);
    }
    return iv;
}
