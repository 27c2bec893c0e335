#ifndef STREAM_SESSION_TRANSCRIPT_H
#define STREAM_SESSION_TRANSCRIPT_H

// The readable account of a session, in the manner of a verbose HTTP client:
// requests with the headers sent, responses with the headers that matter,
// cookies stored or refused and why, segments, a summary. Cookie values and
// signed query tokens are masked by the callers through the Mask functions;
// the HTTP events reach it through HttpTranscript.
// Thread-safe: the scheduler thread and the main thread both write to it.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Masking.h"

class Transcript {
  public:
    // Lines go to `out`; with `out` null they are only kept, for Lines().
    // The progress line goes to stderr, and only when `progress` is set and
    // stderr is a terminal.
    explicit Transcript(FILE* out = stdout, bool progress = false);

    // Writes SafeText(text), so no server's text can drive the terminal.
    // Lines are kept back in the output's buffer until Flush (or until it
    // fills), not written one by one.
    void Line(const std::string& text);
    // Writes out the lines kept back: when the session goes idle, at its end
    // and before anything else reaches the terminal.
    void Flush();
    // A line of the summary or an error: written even when quiet.
    void Summary(const std::string& text);
    // With quiet set, Line writes nothing (-q: errors and the summary only).
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    bool Quiet() const { return m_quiet; }
    // Replaces the progress line, after flushing; the next Line clears it.
    void Progress(const std::string& text);
    void EndProgress();
    // Whether Progress draws anything: asked for, and stderr is a terminal.
    bool ShowsProgress() const { return m_progress; }
    // Every line written so far (kept for a null `out` only).
    std::vector<std::string> Lines() const;

    // The masks of Masking.h, where the output's callers look for them.
    static std::string MaskCookieHeader(const std::string& value) {
        return ::MaskCookieHeader(value);
    }
    static std::string MaskSetCookie(const std::string& value) { return ::MaskSetCookie(value); }
    static std::string MaskUrl(const std::string& url) { return ::MaskUrl(url); }

  private:
    void ClearProgressLocked();

    mutable std::mutex m_mutex;
    FILE* m_out;
    bool m_progress;
    bool m_progressShown = false;
    bool m_quiet = false;
    std::vector<std::string> m_lines;
};

#endif
