// The store says why it refused a cookie only through the library log, on
// the thread that called it; a thread-local capture takes those lines while
// one call runs, so that the decision and its reasons come back together.
#include "LogCapture.h"

#include <android/log.h>

#include <utility>

namespace {

LogLineSink g_other;  // set before any other thread logs, read-only after
thread_local bool t_capturing = false;
thread_local std::vector<std::string> t_captured;

void Logger(const __android_logger_data* data, const char* message) {
    if (t_capturing) {
        t_captured.push_back(message != nullptr ? message : "");
        return;
    }
    if (g_other) {
        g_other(data->tag != nullptr ? data->tag : "", message != nullptr ? message : "");
    }
}

}  // namespace

void InstallLogCapture(LogLineSink other) {
    g_other = std::move(other);
    __android_log_set_logger(Logger);
}

void BeginLogCapture() {
    t_captured.clear();
    t_capturing = true;
}

std::vector<std::string> EndLogCapture() {
    t_capturing = false;
    return t_captured;
}
