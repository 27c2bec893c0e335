#ifndef STREAM_SESSION_LOGCAPTURE_H
#define STREAM_SESSION_LOGCAPTURE_H

// The library's log, taken over for the tool: every line goes to `other`
// (tag, message) when it is set, else nowhere; the output decides how to
// show it.

#include <functional>
#include <string>

using LogLineSink = std::function<void(const std::string& tag, const std::string& message)>;

// Call once, before any other thread logs.
void InstallLogCapture(LogLineSink other);

#endif
