/*
 * Writes session lines to a stream, or collects them in memory when there is none, and draws one
 * rewritable progress line on stderr. Both kinds of output share a mutex and a flag telling
 * whether progress text is showing, so that a new line first wipes that text.
 */
#include "Transcript.h"

#include <unistd.h>

#include "SafeText.h"

Transcript::Transcript(FILE* out, bool progress)
    : m_out(out), m_progress(progress && isatty(STDERR_FILENO) != 0) {}

void Transcript::ClearProgressLocked() {
    if (m_progressShown) {
        fputs("\r\033[K", stderr);
        m_progressShown = false;
    }
}

void Transcript::Line(const std::string& text) {
    if (!m_quiet) {
        Summary(text);
    }
}

void Transcript::Summary(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_mutex);
    ClearProgressLocked();
    if (m_out == nullptr) {
        // Kept lines are stored already cleaned and without a newline.
        m_lines.push_back(SafeText(text));
        return;
    }
    // Plain lines, nearly all of a session's, are written without a copy.
    if (IsPlainText(text)) {
        fwrite(text.data(), 1, text.size(), m_out);
    } else {
        const std::string line = SafeText(text);
        fwrite(line.data(), 1, line.size(), m_out);
    }
    fputc('\n', m_out);
}

void Transcript::Flush() {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_out != nullptr) {
        fflush(m_out);
    }
}

void Transcript::Progress(const std::string& text) {
    if (!m_progress) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    // Lines held in the buffer go out first, so that on a shared terminal they land before the
    // progress text and not on top of it.
    if (m_out != nullptr) {
        fflush(m_out);
    }
    fprintf(stderr, "\r\033[K%s", SafeText(text).c_str());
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
