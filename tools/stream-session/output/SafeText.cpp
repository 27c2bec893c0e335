// UTF-8 is decoded only far enough to tell a printable character from a
// control: a terminal given a lone continuation byte or an overlong form
// may read it as something else, so such bytes are escaped like controls.
#include "SafeText.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned char kTab = 0x09;
constexpr unsigned char kDel = 0x7f;
constexpr uint32_t kFirstC1 = 0x80, kLastC1 = 0x9f;

// The bidirectional formatting characters: a right-to-left override from a
// server would show a line's text in another order than it was sent, so
// "evil\u202egpj.mp4" reads as "evilp4.mjpg".
bool IsBidiControl(uint32_t codePoint) {
    return codePoint == 0x061c || codePoint == 0x200e || codePoint == 0x200f ||
           (codePoint >= 0x202a && codePoint <= 0x202e) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void Escape(const std::string& text, size_t from, size_t count, std::string& out) {
    for (size_t i = from; i < from + count; ++i) {
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
        out += escaped;
    }
}

// The length of the valid UTF-8 sequence at `pos` (2 to 4) and its code
// point, or 0 when the bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t pos, uint32_t& codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3fu);  // at most 21 bits
    }
    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    return codePoint < minimum || codePoint > 0x10ffff || surrogate ? 0 : length;
}

}  // namespace

// Most lines a server sends are plain printable ASCII; those are copied
// whole instead of byte by byte. Every line is looked at, so the test is
// written for the compiler to take many bytes at a time: no early exit, and
// one unsigned compare for the printable range 0x20-0x7e.
bool IsPlainText(const std::string& text) {
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr unsigned char kPrintableCount = kDel - kFirstPrintable;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char escaped = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto offset = static_cast<unsigned char>(bytes[i] - kFirstPrintable);
        escaped |= static_cast<unsigned char>((offset >= kPrintableCount) & (bytes[i] != kTab));
    }
    return escaped == 0;
}

std::string SafeText(const std::string& text) {
    if (IsPlainText(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != kTab) || byte == kDel) {
                Escape(text, pos, 1, out);
            } else {
                out += text[pos];
            }
            ++pos;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text, pos, codePoint);
        if (length == 0) {
            Escape(text, pos, 1, out);
            ++pos;
        } else if ((codePoint >= kFirstC1 && codePoint <= kLastC1) || IsBidiControl(codePoint)) {
            Escape(text, pos, length, out);
            pos += length;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}
