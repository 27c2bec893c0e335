#include "HttpTranscript.h"

#include <strings.h>

namespace {

// "GET /path?query HTTP/1.1": only the target carries tokens.
std::string MaskRequestLine(const std::string& line) {
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string::npos || last == first) {
        return MaskUrl(line);
    }
    return line.substr(0, first + 1) + MaskUrl(line.substr(first + 1, last - first - 1)) +
           line.substr(last);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Authorization and Proxy-Authorization carry credentials (libcurl builds
// the first from a URL's userinfo).
bool IsAuthorization(const std::string& line) {
    return strncasecmp(line.c_str(), "Authorization:", 14) == 0 ||
           strncasecmp(line.c_str(), "Proxy-Authorization:", 20) == 0;
}

}  // namespace

std::string HttpTranscript::Shown(const std::string& url) const {
    return m_options.showCookieValues ? url : MaskUrl(url);
}

void HttpTranscript::OnStart(const Exchange& exchange) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    if (!exchange.title.empty()) {
        m_transcript.Line(exchange.label + "* " + exchange.title + " " + Shown(exchange.url));
    }
}

void HttpTranscript::OnExtraHeadersDropped(const Exchange&, size_t limit) {
    m_transcript.Line("* the extra headers do not fit in " + std::to_string(limit) +
                      " bytes; none sent");
}

void HttpTranscript::OnRequest(const Exchange& exchange, const std::vector<std::string>& lines) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    const bool show = m_options.showCookieValues;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!show && i == 0) {
            m_transcript.Line(exchange.label + "> " + MaskRequestLine(line));
        } else if (!show && strncasecmp(line.c_str(), "Cookie:", 7) == 0) {
            m_transcript.Line(exchange.label +
                              "> Cookie: " + MaskCookieHeader(Trim(line.substr(7))));
        } else if (!show && IsAuthorization(line)) {
            const size_t colon = line.find(':');
            m_transcript.Line(exchange.label + "> " + line.substr(0, colon + 1) + " " +
                              MaskAuthorization(Trim(line.substr(colon + 1))));
        } else {
            m_transcript.Line(exchange.label + "> " + line);
        }
    }
}

void HttpTranscript::OnTransferNote(const Exchange& exchange, const std::string& text) {
    if (m_options.verbose) {
        m_transcript.Line(exchange.label + "* " + text);
    }
}

void HttpTranscript::OnResponse(const Exchange& exchange, const std::string& statusLine,
                                const std::vector<HeaderField>& headers) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    if (!statusLine.empty()) {
        m_transcript.Line(exchange.label + "< " + statusLine);
    }
    for (const HeaderField& header : headers) {
        const bool isLocation = strcasecmp(header.name.c_str(), "Location") == 0;
        m_transcript.Line(exchange.label + "< " + header.name + ": " +
                          (isLocation ? Shown(header.value) : header.value));
    }
}

void HttpTranscript::OnCookie(const Exchange& exchange, const CookieDecision& decision) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    const std::string& value = decision.setCookie;
    m_transcript.Line(exchange.label + "< Set-Cookie: " +
                      (m_options.showCookieValues ? value : MaskSetCookie(value)));
    m_transcript.Line(exchange.label + "* " + CookieLine(decision, m_options.showCookieValues));
}

std::string HttpTranscript::CookieLine(const CookieDecision& decision, bool showCookieValues) {
    const std::string& value = decision.setCookie;
    std::string line =
        "cookie " +
        (showCookieValues ? value.substr(0, value.find_first_of("=;")) : CookieName(value)) + " " +
        HTTPCookieMgr::CookieDecisionText(decision.decision);
    if (decision.eviction != HTTPCookieMgr::COOKIE_EVICTED_NONE) {
        line +=
            "; " + decision.evicted + " " + HTTPCookieMgr::CookieEvictionText(decision.eviction);
    }
    return line;
}

void HttpTranscript::OnDowngrade(const Exchange& exchange, int hop) {
    m_transcript.Line(exchange.label + "* redirect " + std::to_string(hop) +
                      " is a downgrade from https:// to http://");
}

void HttpTranscript::OnCredentialsDropped(const Exchange& exchange, const std::string& origin,
                                          const std::vector<std::string>& what) {
    std::string list;
    for (const std::string& item : what) {
        list += (list.empty() ? "" : ", ") + item;
    }
    m_transcript.Line(exchange.label + "* to another origin, " + origin + ": not sending " + list +
                      " (--location-trusted sends them)");
}

void HttpTranscript::OnRedirect(const Exchange& exchange, int hop, const std::string& url) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    m_transcript.Line(exchange.label + "* redirect " + std::to_string(hop) + " to " + Shown(url));
}
