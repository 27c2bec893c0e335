#ifndef STREAM_SESSION_LOGCAPTURE_H
#define STREAM_SESSION_LOGCAPTURE_H

// The library's log, taken over for the tool. Lines written by this thread
// while a capture is open are collected instead of printed; the store's
// reasons for refusing a cookie come from there. Every other line goes to
// `other` (tag, message), when it is set: the output decides how to show it.

#include <functional>
#include <string>
#include <vector>

using LogLineSink = std::function<void(const std::string& tag, const std::string& message)>;

// Call once, before any other thread logs.
void InstallLogCapture(LogLineSink other);
void BeginLogCapture();
// The lines since BeginLogCapture, in order; ends the capture.
std::vector<std::string> EndLogCapture();

#endif
