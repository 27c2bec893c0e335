// The library's log goes nowhere unless --verbose asks for it: the tool
// learns what the cookie store decided from the store's decision, not from
// its log lines.
#include "LogCapture.h"

#include <android/log.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> g_verbose{false};

void Logger(const __android_logger_data* data, const char* message) {
    if (g_verbose) {
        fprintf(stderr, "log %s%s\n", data->tag != nullptr ? data->tag : "",
                message != nullptr ? message : "");
    }
}

}  // namespace

void InstallLogCapture(bool verbose) {
    g_verbose = verbose;
    __android_log_set_logger(Logger);
}
