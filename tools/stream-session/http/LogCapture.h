#ifndef STREAM_SESSION_LOGCAPTURE_H
#define STREAM_SESSION_LOGCAPTURE_H

// The library's log, taken over for the tool. Lines written by this thread
// while a capture is open are collected instead of printed; the store's
// reasons for refusing a cookie come from there. With `verbose`, every other
// line goes to stderr as "log <tag><message>".

#include <string>
#include <vector>

void InstallLogCapture(bool verbose);
void BeginLogCapture();
// The lines since BeginLogCapture, in order; ends the capture.
std::vector<std::string> EndLogCapture();

#endif
