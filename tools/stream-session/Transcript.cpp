/*
 * Prints the session's lines on stdout and a progress count that overwrites itself on stderr. Line
 * and Progress share a mutex and a flag, so a line first wipes a count still showing. Library log
 * messages pass through one logger for the process, but the capture state is per thread: a capture
 * collects what its own thread logs, and other messages are printed if verbose.
 */
#include "Transcript.h"

#include <android/log.h>

#include <cstdio>

namespace {

bool g_verbose = false;
thread_local bool t_capturing = false;
thread_local std::vector<std::string> t_captured;

void Logger(const __android_logger_data* data, const char* message) {
    if (t_capturing) {
        t_captured.push_back(message != nullptr ? message : "");
        return;
    }
    if (g_verbose) {
        fprintf(stderr, "log %s%s\n", data->tag != nullptr ? data->tag : "", message);
    }
}

}  // namespace

void Transcript::Line(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_progressShown) {
        fputs("\r\033[K", stderr);
        m_progressShown = false;
    }
    printf("%s\n", text.c_str());
    fflush(stdout);
}

void Transcript::Progress(int done, int total) {
    if (!m_progress) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    fprintf(stderr, "\r\033[Ksegments %d/%d", done, total);
    // At 4/4 the count is wiped at once, leaving nothing for Line to clear.
    m_progressShown = done < total;
    if (!m_progressShown) {
        fputs("\r\033[K", stderr);
    }
}

std::string Transcript::MaskCookieHeader(const std::string& value) {
    std::string masked;
    size_t start = 0;
    // An empty value still takes one round and gives "***"; a piece without '=' is masked whole.
    while (start <= value.size()) {
        size_t end = value.find("; ", start);
        const std::string cookie =
            value.substr(start, end == std::string::npos ? end : end - start);
        const size_t equals = cookie.find('=');
        masked +=
            (equals == std::string::npos ? std::string() : cookie.substr(0, equals + 1)) + "***";
        if (end == std::string::npos) {
            break;
        }
        masked += "; ";
        start = end + 2;
    }
    return masked;
}

void Transcript::InstallLogCapture(bool verbose) {
    g_verbose = verbose;
    __android_log_set_logger(Logger);
}

void Transcript::BeginCapture() {
    t_captured.clear();
    t_capturing = true;
}

std::vector<std::string> Transcript::EndCapture() {
    t_capturing = false;
    return t_captured;
}
