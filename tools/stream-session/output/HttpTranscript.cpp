/*
 * Turns each event the HTTP client reports into lines of text and hands them to the transcript,
 * masking secrets unless showCookieValues is set. Request, response and cookie lines are built in
 * one member buffer: Compose resets it to the label and a mark, the handler appends the rest, and
 * Line must get it before the next Compose overwrites it. The handlers with the most text to build
 * return at once when the transcript is quiet, while the short notices are handed over without
 * that test.
 */
#include "HttpTranscript.h"

#include <strings.h>

namespace {

// "GET /path?query HTTP/1.1": only the target carries tokens.
std::string MaskRequestLine(const std::string& line) {
    // For "GET /a?t=1 HTTP/1.1" the first space is at 3 and the last at 10, so the 6 characters
    // from 4 on, "/a?t=1", are masked and both spaces stay.
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    // With no space or just one there is no target to cut out between two, so the whole line is
    // masked as if it were a URL.
    if (first == std::string::npos || last == first) {
        return MaskUrl(line);
    }
    return line.substr(0, first + 1) + MaskUrl(line.substr(first + 1, last - first - 1)) +
           line.substr(last);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blank or empty text ends here, so the search from the back below is sure to find a
    // character.
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Authorization and Proxy-Authorization carry credentials (libcurl builds
// the first from a URL's userinfo).
bool IsAuthorization(const std::string& line) {
    // The lengths 14 and 20 take in the colon, so a longer header name that merely begins the same
    // way does not match.
    return strncasecmp(line.c_str(), "Authorization:", 14) == 0 ||
           strncasecmp(line.c_str(), "Proxy-Authorization:", 20) == 0;
}

}  // namespace

std::string HttpTranscript::Shown(const std::string& url) const {
    return m_options.showCookieValues ? url : MaskUrl(url);
}

// Lines are composed in one buffer kept from line to line, and the URLs
// with nothing to mask (nearly all) are put in without a copy.
std::string& HttpTranscript::Compose(const std::string& label, const char* mark) {
    // assign drops the previous line's text; the reference returned is m_line itself, not a copy.
    return m_line.assign(label).append(mark);
}

void HttpTranscript::AppendShown(const std::string& url) {
    if (m_options.showCookieValues || !UrlMayHoldSecrets(url)) {
        m_line.append(url);
    } else {
        m_line.append(MaskUrl(url));
    }
}

void HttpTranscript::OnStart(const Exchange& exchange) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    // An exchange without a title gets no opening line.
    if (!exchange.title.empty()) {
        Compose(exchange.label, "* ").append(exchange.title).append(" ");
        AppendShown(exchange.url);
        m_transcript.Line(m_line);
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
        Compose(exchange.label, "> ");
        // The request line is settled by index in these first two branches, so the header tests
        // below see header lines only.
        if (!show && i == 0 && UrlMayHoldSecrets(line)) {
            m_line.append(MaskRequestLine(line));
        } else if (i == 0) {
            m_line.append(line);
        } else if (!show && strncasecmp(line.c_str(), "Cookie:", 7) == 0) {
            // The name is written anew as "Cookie: " whatever case it was sent in; 7 is the length
            // of "Cookie:".
            m_line.append("Cookie: ").append(MaskCookieHeader(Trim(line.substr(7))));
        } else if (!show && IsAuthorization(line)) {
            // IsAuthorization matched a name with its colon, so the find cannot fail; the name
            // keeps the case it was sent in.
            const size_t colon = line.find(':');
            m_line.append(line, 0, colon + 1)
                .append(" ")
                .append(MaskAuthorization(Trim(line.substr(colon + 1))));
        } else {
            m_line.append(line);
        }
        m_transcript.Line(m_line);
    }
}

void HttpTranscript::OnTransferNote(const Exchange& exchange, const std::string& text) {
    // A note is free text in which URLs may stand anywhere, hence MaskUrlsInText and not MaskUrl.
    if (m_options.verbose) {
        m_transcript.Line(exchange.label + "* " +
                          (m_options.showCookieValues ? text : MaskUrlsInText(text)));
    }
}

void HttpTranscript::OnResponse(const Exchange& exchange, const std::string& statusLine,
                                const std::vector<HeaderField>& headers) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    if (!statusLine.empty()) {
        m_transcript.Line(Compose(exchange.label, "< ").append(statusLine));
    }
    for (const HeaderField& header : headers) {
        Compose(exchange.label, "< ").append(header.name).append(": ");
        // Location holds a URL and may carry tokens in its query, so it goes through AppendShown;
        // the other values are written as received.
        if (strcasecmp(header.name.c_str(), "Location") == 0) {
            AppendShown(header.value);
        } else {
            m_line.append(header.value);
        }
        m_transcript.Line(m_line);
    }
}

void HttpTranscript::OnCookie(const Exchange& exchange, const CookieDecision& decision) {
    if (m_transcript.Quiet()) {
        return;  // none of it would be written
    }
    const std::string& value = decision.setCookie;
    Compose(exchange.label, "< Set-Cookie: ")
        .append(m_options.showCookieValues ? value : MaskSetCookie(value));
    // This line has to go out before the verdict below is composed, as both use m_line.
    m_transcript.Line(m_line);
    m_transcript.Line(
        Compose(exchange.label, "* ").append(CookieLine(decision, m_options.showCookieValues)));
}

std::string HttpTranscript::CookieLine(const CookieDecision& decision, bool showCookieValues) {
    const std::string& value = decision.setCookie;
    // Unmasked, the name runs to the first '=' or ';': "sid=abc; Path=/" gives "sid", and a value
    // with neither is taken whole.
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
        // Items are joined with ", ", with no separator before the first.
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
