// Masking is by name, not by guesswork on the value: the query parameters
// that CDNs use for signed URLs are known, and a value is either one of them
// or shown as it is.
#include "Transcript.h"

#include <android/log.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

namespace {

constexpr const char* kMask = "***";

std::atomic<bool> g_verbose{false};

void Logger(const __android_logger_data* data, const char* message) {
    if (g_verbose) {
        fprintf(stderr, "log %s%s\n", data->tag != nullptr ? data->tag : "",
                message != nullptr ? message : "");
    }
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsSignedParameter(const std::string& name) {
    static const char* const kNames[] = {
        "sig", "hdnts", "hdnea", "policy", "st", "e", "key-pair-id", "x-amz-credential",
    };
    const std::string lower = Lower(name);
    if (lower.find("token") != std::string::npos || lower.find("signature") != std::string::npos) {
        return true;
    }
    for (const char* known : kNames) {
        if (lower == known) {
            return true;
        }
    }
    return false;
}

// Masks each "name=value" of a query (no '?', no fragment).
std::string MaskQuery(const std::string& query) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = query.find('&', start);
        const std::string pair = query.substr(start, end == std::string::npos ? end : end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && IsSignedParameter(pair.substr(0, equals))) {
            out += pair.substr(0, equals + 1) + kMask;
        } else {
            out += pair;
        }
        if (end == std::string::npos) {
            return out;
        }
        out += '&';
        start = end + 1;
    }
}

// "scheme://user:password@host" -> "scheme://user:***@host".
std::string MaskUserinfo(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const size_t authority = scheme + 3;
    const size_t end = url.find_first_of("/?#", authority);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() - 1 : end - 1);
    if (at == std::string::npos || at < authority) {
        return url;
    }
    const size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon + 1) + kMask + url.substr(at);
}

// A server's text reaches the terminal only as printable characters: a
// control character (an escape sequence's start included) becomes \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Transcript::Transcript(FILE* out, bool progress)
    : m_out(out), m_progress(progress && isatty(STDERR_FILENO) != 0) {}

void Transcript::ClearProgressLocked() {
    if (m_progressShown) {
        fputs("\r\033[K", stderr);
        m_progressShown = false;
    }
}

void Transcript::Line(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_mutex);
    ClearProgressLocked();
    const std::string line = Printable(text);
    if (m_out == nullptr) {
        m_lines.push_back(line);
        return;
    }
    fprintf(m_out, "%s\n", line.c_str());
    fflush(m_out);
}

void Transcript::Progress(const std::string& text) {
    if (!m_progress) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    fprintf(stderr, "\r\033[K%s", text.c_str());
    fflush(stderr);
    m_progressShown = true;
}

void Transcript::EndProgress() {
    std::lock_guard<std::mutex> hold(m_mutex);
    ClearProgressLocked();
}

std::vector<std::string> Transcript::Lines() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lines;
}

std::string Transcript::MaskCookieHeader(const std::string& value) {
    std::string masked;
    size_t start = 0;
    while (true) {
        const size_t end = value.find(';', start);
        std::string cookie = value.substr(start, end == std::string::npos ? end : end - start);
        const size_t lead = cookie.find_first_not_of(' ');
        masked += cookie.substr(0, lead == std::string::npos ? cookie.size() : lead);
        cookie.erase(0, lead == std::string::npos ? cookie.size() : lead);
        const size_t equals = cookie.find('=');
        masked +=
            (equals == std::string::npos ? std::string() : cookie.substr(0, equals + 1)) + kMask;
        if (end == std::string::npos) {
            return masked;
        }
        masked += ';';
        start = end + 1;
    }
}

std::string Transcript::MaskSetCookie(const std::string& value) {
    const size_t semicolon = value.find(';');
    const std::string first = value.substr(0, semicolon);
    const size_t equals = first.find('=');
    const std::string masked =
        (equals == std::string::npos ? std::string() : first.substr(0, equals + 1)) + kMask;
    return semicolon == std::string::npos ? masked : masked + value.substr(semicolon);
}

std::string Transcript::MaskUrl(const std::string& url) {
    const std::string plain = MaskUserinfo(url);
    const size_t question = plain.find('?');
    if (question == std::string::npos) {
        return plain;
    }
    const size_t hash = plain.find('#', question);
    const std::string query =
        plain.substr(question + 1, hash == std::string::npos ? hash : hash - question - 1);
    return plain.substr(0, question + 1) + MaskQuery(query) +
           (hash == std::string::npos ? std::string() : plain.substr(hash));
}

void Transcript::InstallLogCapture(bool verbose) {
    g_verbose = verbose;
    __android_log_set_logger(Logger);
}

std::string Transcript::CookieDecision(const std::string& value,
                                       const HTTPCookieMgr::StoreOutcome& outcome) {
    std::string line = "cookie " + value.substr(0, value.find_first_of("=;")) + " " +
                       HTTPCookieMgr::CookieDecisionText(outcome.decision);
    if (outcome.eviction != HTTPCookieMgr::COOKIE_EVICTED_NONE) {
        const std::string evicted =
            outcome.pEvictedName != nullptr ? outcome.pEvictedName : std::string();
        line += "; " + evicted + " " + HTTPCookieMgr::CookieEvictionText(outcome.eviction);
    }
    return line;
}
