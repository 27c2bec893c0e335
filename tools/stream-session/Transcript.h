#ifndef STREAM_SESSION_TRANSCRIPT_H
#define STREAM_SESSION_TRANSCRIPT_H

// The readable account of a session: requests with the headers sent (cookie
// values masked), cookies stored or refused and why, segments, progress.
// Thread-safe: the scheduler thread and the main thread both write to it.

#include <mutex>
#include <string>
#include <vector>

class Transcript {
  public:
    explicit Transcript(bool progress) : m_progress(progress) {}

    void Line(const std::string& text);
    void Progress(int done, int total);

    // "a=secret; b=other" -> "a=***; b=***".
    static std::string MaskCookieHeader(const std::string& value);

    // Library log lines written by this thread while a capture is open are
    // collected instead of printed; the store's reasons for refusing a cookie
    // come from there.
    static void InstallLogCapture(bool verbose);
    static void BeginCapture();
    static std::vector<std::string> EndCapture();

  private:
    std::mutex m_mutex;
    bool m_progress;
    bool m_progressShown = false;
};

#endif
