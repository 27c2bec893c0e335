// Three URL objects driven by the input: constructions (from text, from
// another URL, with a length), assignments (from text, from another URL,
// from itself, from text inside its own block), Clear, Reset, writes
// through GetUrlBuffer, a lowered length limit, comparisons and every
// getter with buffers of every size. A model of each URL (block size,
// length, text, error code) follows the documented rules, and after every
// step the URL must match it and its block must really be that large.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Tavik_Memory.h"
#include "Url.h"

namespace {

const char kTarget[] = "URL";
constexpr int kUrls = 3;
constexpr int kMaxSteps = 64;
constexpr size_t kMaxText = 160;
constexpr uint32_t kDefaultLimit = 2078;

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

// The URL's members, in their declared order.
struct Members {
    char* text;
    size_t bufferSize;
    size_t urlLength;
    int32_t errorCode;
};

const Members& MembersOf(const URL& url) {
    return *reinterpret_cast<const Members*>(&url);
}

struct Model {
    bool null = true;
    size_t blockSize = 0;
    size_t length = 0;
    std::string text;  // the block's text up to its NUL
    int error = URL::URL_OK;

    void Clear() { *this = Model(); }
    void Reset() {
        if (!null)
            text.clear();
        length = 0;
        error = URL::URL_OK;
    }
    // The text the parsers see: at most `length` characters, to the NUL.
    std::string View() const { return text.substr(0, length); }
    bool HoldsText() const { return !null && blockSize != 0 && length != 0 && !text.empty(); }
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct Slot {
    std::unique_ptr<URL> url = std::make_unique<URL>();
    Model model;
};

void CheckSlot(const Slot& s) {
    const Members& m = MembersOf(*s.url);
    Require((m.text == nullptr) == s.model.null, "null state");
    Require(m.bufferSize == s.model.blockSize, "block size");
    Require(m.urlLength == s.model.length, "length");
    Require(m.errorCode == s.model.error && s.url->GetErrorCode() == s.model.error, "error code");
    Require(s.url->IsNull() == s.model.null && s.url->IsEmpty() == !s.model.HoldsText(),
            "IsNull or IsEmpty");
    Require(s.url->GetUrlLength() == s.model.length, "GetUrlLength");
    if (s.model.null)
        return;
    Require(__asan_region_is_poisoned(m.text, m.bufferSize) == nullptr, "block smaller than said");
    Require(s.model.length < s.model.blockSize && s.model.text.size() < s.model.blockSize,
            "model out of its block");
    Require(s.model.text == m.text, "text");
}

// Construction and assignment from text: what the model becomes.
void TakeText(Model& m, const std::string& text) {
    const uint32_t limit = URL::MaxUrlSizeWithCtrlPath;
    m.error = URL::URL_OK;
    if (text.size() > limit) {
        m.Reset();
        m.error = URL::URL_TOO_LONG;
        return;
    }
    if (m.length >= text.size()) {
        if (!m.null) {
            m.text = text;
            m.length = text.size();
        }
        return;
    }
    m.null = false;
    m.blockSize = text.size() + 1;
    m.length = text.size();
    m.text = text;
}

void TakeUrl(Model& m, const Model& from, bool self) {
    m.error = URL::URL_OK;
    if (self)
        return;
    if (from.null) {
        m.Clear();
        return;
    }
    if (from.blockSize == 0 || from.length == 0 || from.text.empty()) {
        m.Reset();
        return;
    }
    if (m.null || m.blockSize <= from.length) {
        m.null = false;
        m.blockSize = from.length + 1;
    }
    m.text = from.View();
    m.length = from.length;
}

Model Constructed(const std::string* text, const Model* from, unsigned length) {
    Model m;
    const uint32_t limit = URL::MaxUrlSizeWithCtrlPath;
    if (text != nullptr) {
        if (text->size() > limit) {
            m.error = URL::URL_TOO_LONG;
        } else if (!text->empty()) {
            m.null = false;
            m.blockSize = text->size() + 1;
            m.length = text->size();
            m.text = *text;
        }
    } else if (from != nullptr) {
        if (from->length > limit) {
            m.error = URL::URL_TOO_LONG;
        } else if (!from->null && from->length != 0) {
            m.null = false;
            m.blockSize = from->length + 1;
            m.length = from->length;
            m.text = from->View();
        }
    } else if (length > limit) {
        m.error = URL::URL_TOO_LONG;
    } else if (length != 0) {
        m.null = false;
        m.blockSize = length + 1;
    }
    return m;
}

// Writes `piece` at `at` through GetUrlBuffer, keeping the text terminated
// inside the block.
void WriteThrough(Slot& s, fuzz::Input& in) {
    if (s.model.null || s.model.blockSize < 2)
        return;
    const size_t at = in.Byte() % (s.model.text.size() + 1);
    std::string piece = in.Text(24).substr(0, s.model.blockSize - 1 - at);
    const bool terminate = (in.Byte() & 1) || at + piece.size() > s.model.text.size();
    char* block = s.url->GetUrlBuffer();
    memcpy(block + at, piece.data(), piece.size());
    if (terminate) {
        block[at + piece.size()] = '\0';
        s.model.text = s.model.text.substr(0, at) + piece;
    } else {
        s.model.text.replace(at, piece.size(), piece);
    }
}

void CheckCompare(const Slot& a, const Slot& b, const std::string& text) {
    const bool urls = !a.model.null && !b.model.null && a.model.length == b.model.length &&
                      Lower(a.model.text.substr(0, a.model.length)) ==
                          Lower(b.model.text.substr(0, b.model.length));
    Require((*a.url == *b.url) == urls && (*a.url != *b.url) == !urls, "URL comparison");
    const bool texts = !a.model.null && a.model.length == text.size() &&
                       Lower(a.model.text.substr(0, a.model.length)) == Lower(text);
    Require((*a.url == text.c_str()) == texts && (*a.url != text.c_str()) == !texts,
            "text comparison");
    Require(!(*a.url == static_cast<const char*>(nullptr)) &&
                (*a.url != static_cast<const char*>(nullptr)),
            "comparison with a null text");
    const std::string lower = Lower(a.model.text);
    const std::string affix = Lower(text);
    const bool starts = a.model.HoldsText() && lower.compare(0, affix.size(), affix) == 0;
    const bool ends = a.model.HoldsText() && lower.size() >= affix.size() &&
                      lower.compare(lower.size() - affix.size(), affix.size(), affix) == 0;
    Require(a.url->StartsWith(text.c_str()) == starts && a.url->EndsWith(text.c_str()) == ends,
            "StartsWith or EndsWith");
    Require(!a.url->StartsWith(nullptr) && !a.url->EndsWith(nullptr), "affix null");
}

int ExpectedProtocol(const Model& m) {
    if (m.null)
        return URL::URL_PROTOCOL_NONE;
    const std::string lower = Lower(m.text);
    if (lower.compare(0, 4, "rtsp") == 0)
        return URL::URL_PROTOCOL_RTSP;
    if (lower.compare(0, 4, "http") == 0)
        return URL::URL_PROTOCOL_HTTP;
    if (lower.compare(0, 4, "isdb") == 0)
        return URL::URL_PROTOCOL_ISDB;
    if (lower.compare(0, 3, "sdp") == 0)
        return URL::URL_PROTOCOL_SDP;
    return URL::URL_PROTOCOL_NONE;
}

// The pieces the getters answer from, found in the model's view.
struct Parts {
    int error = URL::URL_OK;  // of locating the host
    bool bracketed = false;
    std::string view;
    size_t host = 0;          // index of the host start in view
    size_t authorityEnd = 0;  // index of the first "/", "?" or "#" behind "//", or the size
};

Parts Locate(const Model& m) {
    Parts p;
    if (!m.HoldsText()) {
        p.error = URL::URL_NO_TEXT;
        return p;
    }
    p.view = m.View();
    const size_t slashes = p.view.find("//");
    if (slashes == std::string::npos) {
        p.error = URL::URL_NOT_FOUND;
        return p;
    }
    p.authorityEnd = std::min(p.view.find_first_of("/?#", slashes + 2), p.view.size());
    const size_t at = p.view.rfind('@', p.authorityEnd == 0 ? 0 : p.authorityEnd - 1);
    p.host = at != std::string::npos && at >= slashes + 2 ? at + 1 : slashes + 2;
    p.bracketed = p.host < p.authorityEnd && p.view[p.host] == '[';
    return p;
}

// A result of `full` copied into buffers of every size: the first
// min(size - cut, |full|) characters and a NUL; nothing below `cut`.
template <typename Get>
void CheckEverySize(const std::string& full, size_t cut, Get get) {
    for (size_t size = 0; size <= full.size() + 3; ++size) {
        std::vector<char> buffer(size + 1, 'x');
        get(buffer.data(), size);
        Require(buffer[size] == 'x', "a getter wrote past its buffer");
        if (size < cut) {
            Require(size == 0 || buffer[0] == 'x', "a getter wrote into a too small buffer");
            continue;
        }
        const size_t kept = std::min(size - cut, full.size());
        Require(memcmp(buffer.data(), full.data(), kept) == 0 && buffer[kept] == '\0',
                "a cut result is not the terminated prefix");
    }
}

void CheckHost(Slot& s) {
    const Parts p = Locate(s.model);
    int expected = p.error;
    std::string host;
    if (expected == URL::URL_OK) {
        const std::string authority = p.view.substr(p.host, p.authorityEnd - p.host);
        if (p.bracketed) {
            size_t last = authority.find(']');
            if (last == std::string::npos)
                last = authority.find(':');
            host = authority.substr(0, last == std::string::npos ? last : last + 1);
        } else {
            if (p.host == p.view.size())
                expected = URL::URL_NOT_FOUND;
            host = authority.substr(0, std::min<size_t>(authority.find(':'), 254));
        }
    }
    Require(s.url->GetHost(nullptr, 0) == expected, "GetHost checks");
    std::vector<char> large(4096, 'x');
    Require(
        s.url->GetHost(large.data(), large.size()) == expected && s.url->GetErrorCode() == expected,
        "GetHost result");
    s.model.error = expected;
    if (expected != URL::URL_OK)
        return;
    Require(host == large.data(), "GetHost text");
    const URL& url = *s.url;
    CheckEverySize(host, p.bracketed ? 2 : 1, [&url](char* b, size_t n) { url.GetHost(b, n); });
}

void CheckClip(Slot& s) {
    Require(s.url->GetClipName(nullptr, 5) == URL::URL_OK && s.url->GetErrorCode() == URL::URL_OK,
            "GetClipName without buffer");
    const Parts p = Locate(s.model);
    int expected = p.error;
    std::string clip;
    if (expected == URL::URL_OK) {
        const size_t slash = p.view.find('/', p.host);
        if (slash == std::string::npos)
            expected = URL::URL_NOT_FOUND;
        else
            clip = p.view.substr(slash + 1);
    }
    std::vector<char> large(4096, 'x');
    Require(s.url->GetClipName(large.data(), large.size()) == expected, "GetClipName result");
    s.model.error = expected;
    if (expected != URL::URL_OK)
        return;
    Require(clip == large.data(), "GetClipName text");
    const URL& url = *s.url;
    CheckEverySize(clip, 1, [&url](char* b, size_t n) { url.GetClipName(b, n); });
}

void CheckPort(Slot& s) {
    Require(s.url->GetPort(nullptr) == URL::URL_OK && s.url->GetErrorCode() == URL::URL_OK,
            "GetPort without out-parameter");
    const Parts p = Locate(s.model);
    int expected = p.error;
    bool written = false;
    unsigned int value = 0;
    bool valueKnown = false;
    if (expected == URL::URL_OK) {
        const size_t authorityEnd = p.authorityEnd;
        const size_t mark = p.view.find(p.bracketed ? "]:" : ":", p.host);
        if (mark != std::string::npos && mark + (p.bracketed ? 2 : 1) <= authorityEnd) {
            const size_t digits = mark + (p.bracketed ? 2 : 1);
            const std::string text =
                digits < authorityEnd
                    ? p.view.substr(digits, std::min<size_t>(authorityEnd - digits, 9))
                    : "";
            written = true;
            valueKnown = !text.empty() && text[0] != '0' &&
                         text.find_first_not_of("0123456789") == std::string::npos;
            value = valueKnown ? static_cast<unsigned>(atoi(text.c_str())) : 0;
        } else {
            const int protocol = ExpectedProtocol(s.model);
            if (protocol == URL::URL_PROTOCOL_RTSP) {
                written = valueKnown = true;
                value = 554;
            } else if (protocol != URL::URL_PROTOCOL_HTTP) {
                expected = URL::URL_NO_PORT;
            }
        }
    }
    const unsigned int kUnset = 0xfeedfaceu;
    unsigned int port = kUnset;
    Require(s.url->GetPort(&port) == expected && s.url->GetErrorCode() == expected,
            "GetPort result");
    s.model.error = expected;
    if (!written)
        Require(port == kUnset, "GetPort wrote a port it does not know");
    else if (valueKnown)
        Require(port == value, "GetPort value");
}

void CheckGetters(Slot& s) {
    Require(s.url->GetProtocol() == ExpectedProtocol(s.model), "GetProtocol");
    Require(static_cast<const char*>(*s.url) == MembersOf(*s.url).text &&
                static_cast<const URL&>(*s.url).GetUrlBuffer() == MembersOf(*s.url).text,
            "accessors");
    CheckHost(s);
    CheckPort(s);
    CheckClip(s);
    s.url->ResetErrorCode();
    s.model.error = URL::URL_OK;
}

std::string Text(fuzz::Input& in) {
    static const char* const kTexts[] = {"rtsp://h:8554/a/b.sdp",
                                         "rtsp://h/a",
                                         "http://h/a",
                                         "https://h:443/x?q=1",
                                         "http://[::1]:8080/v",
                                         "http://[::1]/v",
                                         "http://h",
                                         "http://h/p:1",
                                         "http://h?x=1",
                                         "isdb://h/x",
                                         "sdp://h/x",
                                         "ftp://h/x",
                                         "http://",
                                         "h/x",
                                         "HTTP://H/A",
                                         "http://[::1",
                                         "rtsp://h:0x1F/a",
                                         "http://h:1234567890123/x",
                                         "http://a.example:8080@b.example/x",
                                         "http://u@[::1]:81/v",
                                         "rtsp://h?q=1:2#f"};
    constexpr uint8_t kCount = sizeof kTexts / sizeof kTexts[0];
    const uint8_t choice = in.Byte();
    if (choice < kCount)
        return kTexts[choice];
    if (choice == 0xff)
        return std::string(2070 + in.Byte() % 16, 'a');
    return in.Text(kMaxText);
}

void Step(Slot (&slots)[kUrls], fuzz::Input& in) {
    const uint8_t op = in.Byte();
    Slot& s = slots[in.Byte() % kUrls];
    Slot& other = slots[in.Byte() % kUrls];
    switch (op % 12) {
        case 0: {
            const std::string text = Text(in);
            s.url = std::make_unique<URL>(text.c_str());
            s.model = Constructed(&text, nullptr, 0);
            break;
        }
        case 1: {
            URL* copy = new URL(*other.url);
            s.model = Constructed(nullptr, &other.model, 0);
            s.url.reset(copy);
            break;
        }
        case 2: {
            const unsigned length = in.Byte() % 2 ? in.Byte() : 2070 + in.Byte() % 16;
            s.url = std::make_unique<URL>(length);
            s.model = Constructed(nullptr, nullptr, length);
            break;
        }
        case 3: {
            const std::string text = Text(in);
            *s.url = text.c_str();
            TakeText(s.model, text);
            break;
        }
        case 4:
            *s.url = *other.url;
            TakeUrl(s.model, other.model, &s == &other);
            break;
        case 5:
            if (!s.model.null) {  // a text inside the URL's own block
                const size_t from = in.Byte() % (s.model.text.size() + 1);
                *s.url = s.url->GetUrlBuffer() + from;
                TakeText(s.model, s.model.text.substr(from));
            }
            break;
        case 6:
            s.url->Clear();
            s.model.Clear();
            break;
        case 7:
            s.url->Reset();
            s.model.Reset();
            break;
        case 8:
            WriteThrough(s, in);
            break;
        case 9:
            URL::MaxUrlSizeWithCtrlPath = in.Byte() % 2 ? in.Byte() % 64 : kDefaultLimit;
            break;
        case 10:
            CheckCompare(s, other, Text(in));
            break;
        default: {
            // Init after the block was given up some other way.
            Tavik_free(s.url->GetUrlBuffer(), __FILE__, __LINE__);
            s.url->Init();
            s.model.Clear();
            break;
        }
    }
    CheckSlot(s);
    CheckGetters(s);
    CheckSlot(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    URL::MaxUrlSizeWithCtrlPath = kDefaultLimit;
    Slot slots[kUrls];
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step)
        Step(slots, in);
    URL::MaxUrlSizeWithCtrlPath = kDefaultLimit;
    return 0;
}
