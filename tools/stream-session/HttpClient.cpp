/*
 * Get runs one exchange from start to end: the hook, the header list, the transfer, then the
 * cookies. The list is built fresh for each request from the header table and the store, and freed
 * as soon as the transfer ends. Set-Cookie values gather in a local vector meanwhile and reach the
 * store once the transfer has succeeded, so the next request is composed with them. The transcript
 * gets cookie names, with values masked or left out.
 */
#include "HttpClient.h"

#include <strings.h>

#include <cstring>
#include <mutex>

std::mutex HttpClient::s_tableMutex;

namespace {

constexpr int kHeaderBlockSize = 4096;
constexpr long kTimeoutSeconds = 10;

// libcurl may deliver a body in many pieces, so each is appended. Returning a count other than the
// one received would abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps the value of every "Set-Cookie:" response header line.
size_t CollectSetCookie(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    static const char kName[] = "Set-Cookie:";
    const size_t nameLength = sizeof kName - 1;
    // libcurl passes one header line per call, without a terminating NUL, so the length is tested
    // before the compare. Header names are case-insensitive.
    if (length > nameLength && strncasecmp(data, kName, nameLength) == 0) {
        std::string value(data + nameLength, length - nameLength);
        const size_t first = value.find_first_not_of(" \t");
        const size_t last = value.find_last_not_of(" \t\r\n");
        // Both ends are tested because the first search does not skip CR and LF: for an empty
        // value it stops at the CR, while the second finds nothing.
        if (first != std::string::npos && last != std::string::npos) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                value.substr(first, last - first + 1));
        }
    }
    return length;
}

// "session=s2; Path=/live/" gives "session"; with neither '=' nor ';' the whole text is the name.
std::string CookieName(const std::string& setCookie) {
    const size_t end = setCookie.find_first_of("=;");
    return setCookie.substr(0, end);
}

}  // namespace

HttpClient::HttpClient(BrantelProtocolHeaders& headers, HTTPCookieMgr& cookies,
                       Transcript& transcript, const std::vector<std::string>& resolve)
    : m_headers(headers), m_cookies(cookies), m_transcript(transcript), m_curl(curl_easy_init()) {
    for (const std::string& entry : resolve) {
        m_resolve = curl_slist_append(m_resolve, entry.c_str());
    }
}

HttpClient::~HttpClient() {
    // The handle goes first, since its options still point at the resolve list.
    if (m_curl != nullptr) {
        curl_easy_cleanup(m_curl);
    }
    curl_slist_free_all(m_resolve);
}

// The caller owns the returned list, which is null when there is nothing to send.
curl_slist* HttpClient::ComposeHeaders(const std::string& url) {
    curl_slist* list = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_tableMutex);
        char block[kHeaderBlockSize];
        const int written =
            m_headers.AddBrantelProtocolHeaders(HTTP_METHOD_GET, block, kHeaderBlockSize);
        // Cuts the block at each CRLF: "A: 1\r\nB: 2\r\n" gives "A: 1" and "B: 2", then the NUL
        // ends the walk. The count is tested first because the block is uninitialised until the
        // writer fills it. curl_slist_append copies the line, so the block may go out of scope.
        for (char* line = block; written > 0 && *line != '\0';) {
            char* end = strstr(line, "\r\n");
            if (end == nullptr) {
                break;
            }
            *end = '\0';
            list = curl_slist_append(list, line);
            m_transcript.Line("    " + std::string(line));
            line = end + 2;
        }
    }
    // The store wants a writable URL; its size query comes first.
    std::vector<char> requestUrl(url.begin(), url.end());
    requestUrl.push_back('\0');
    size_t nameSize = 0;
    size_t valueSize = 0;
    if (m_cookies.GetCookies(requestUrl.data(), nullptr, nameSize, nullptr, valueSize, false)) {
        std::vector<char> name(nameSize), value(valueSize);
        if (m_cookies.GetCookies(requestUrl.data(), name.data(), nameSize, value.data(), valueSize,
                                 false)) {
            const std::string header = std::string(name.data()) + ": " + value.data();
            list = curl_slist_append(list, header.c_str());
            // The real value went into the list above; the transcript gets the masked one.
            m_transcript.Line("    " + std::string(name.data()) + ": " +
                              Transcript::MaskCookieHeader(value.data()));
        }
    }
    return list;
}

void HttpClient::StoreSetCookies(const std::vector<std::string>& values, const std::string& url) {
    for (const std::string& value : values) {
        std::vector<char> text(value.begin(), value.end());
        text.push_back('\0');
        // The capture is open just around the store's call, so the log lines it collects on this
        // thread belong to this cookie.
        Transcript::BeginCapture();
        const bool stored = m_cookies.StoreCookie(text.data(), url.c_str(), false);
        const std::vector<std::string> reasons = Transcript::EndCapture();
        std::string line =
            (stored ? "  cookie stored: " : "  cookie refused: ") + CookieName(value);
        if (!stored) {
            for (const std::string& reason : reasons) {
                line += " (" + reason + ")";
            }
        }
        m_transcript.Line(line);
    }
}

bool HttpClient::Get(const std::string& url, const std::string& range, HttpResponse& response,
                     std::string& error) {
    if (m_curl == nullptr) {
        error = "libcurl could not be initialised";
        return false;
    }
    if (m_hook) {
        m_hook();
    }
    m_transcript.Line("> GET " + url + (range.empty() ? "" : " (bytes " + range + ")"));
    curl_slist* headers = ComposeHeaders(url);
    std::vector<std::string> setCookies;
    response = HttpResponse();
    // Clears the options of the previous request but keeps the open connection, so every option
    // has to be set again below.
    curl_easy_reset(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(m_curl, CURLOPT_RESOLVE, m_resolve);
    curl_easy_setopt(m_curl, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, CollectSetCookie);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &setCookies);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(m_curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        error = std::string("request failed: ") + curl_easy_strerror(rc);
        return false;
    }
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &response.status);
    m_transcript.Line("< " + std::to_string(response.status) + ", " +
                      std::to_string(response.body.size()) + " bytes");
    // Comes before the status check, so the cookies of an error answer are stored too.
    StoreSetCookies(setCookies, url);
    if (response.status < 200 || response.status > 299) {
        error = "server answered " + std::to_string(response.status);
        return false;
    }
    return true;
}
