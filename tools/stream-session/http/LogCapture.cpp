// The library's log, for --verbose only: the tool learns what the cookie
// store decided from the store's decision, not from its log lines.
#include "LogCapture.h"

#include <android/log.h>

#include <utility>

namespace {

LogLineSink g_other;  // set before any other thread logs, read-only after

void Logger(const __android_logger_data* data, const char* message) {
    if (g_other) {
        g_other(data->tag != nullptr ? data->tag : "", message != nullptr ? message : "");
    }
}

}  // namespace

void InstallLogCapture(LogLineSink other) {
    g_other = std::move(other);
    __android_log_set_logger(Logger);
}
