#ifndef STREAM_SESSION_TESTS_TOOLRUN_H
#define STREAM_SESSION_TESTS_TOOLRUN_H

// Runs the stream-session program itself, as a user does, with its stdout
// and stderr kept apart, and kills it at a time limit of the test's own, so
// that a hang fails the test instead of holding up the run.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ToolResult {
    int exitCode = -1;  // -1 when it was killed or could not start
    bool timedOut = false;
    double seconds = 0;
    std::string out, err;
};

namespace tool_run {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh file for the child's output; its path.
inline std::string TempFile(const char* what) {
    std::string path = std::string("/tmp/stream-session-") + what + "-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

}  // namespace tool_run

inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          double limitSec) {
    ToolResult result;
    const std::string outPath = tool_run::TempFile("out"), errPath = tool_run::TempFile("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(&arg[0]);
    }
    pointers.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        const auto limit = start + std::chrono::duration<double>(limitSec);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= limit) {
                result.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exitCode = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.out = tool_run::ReadFile(outPath);
    result.err = tool_run::ReadFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

#endif
