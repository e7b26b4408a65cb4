#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tovu::testing {

// A probe program started with its standard output on a pipe and killed with SIGKILL: what it
// printed whole lines of (a line cut off by the kill was never printed whole), and whether the kill
// ended it.
struct KilledProbe {
    std::vector<std::string> lines;
    bool killed = false;
};

// Starts the program with the arguments (the first is the program), waits for its first output
// when `afterFirstOutput` (at most 20 s), then for `delay`, and kills it.
inline KilledProbe runAndKill(const std::vector<std::string>& arguments, bool afterFirstOutput,
                              std::chrono::microseconds delay) {
    KilledProbe result;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (started != 0) {
        ::close(pipe[0]);
        ADD_FAILURE() << "could not start " << arguments.front();
        return result;
    }
    std::string output;
    char buffer[4096];
    if (afterFirstOutput) {
        pollfd ready{pipe[0], POLLIN, 0};
        if (::poll(&ready, 1, 20000) == 1) {
            const auto count = ::read(pipe[0], buffer, sizeof buffer);
            if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.killed = WIFSIGNALED(status);
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe[0]);
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        result.lines.push_back(output.substr(start, end - start));
    }
    return result;
}

// Starts the program with the arguments, kills it with SIGKILL as soon as `killWhen` answers true
// (asked every few milliseconds, at most `limit`), and waits for it; whether the kill ended it.
inline bool runAndKillWhen(const std::vector<std::string>& arguments, const std::function<bool()>& killWhen,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ADD_FAILURE() << "could not start " << arguments.front();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!killWhen() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(killWhen()) << arguments.front() << " never got where it was to be killed";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace tovu::testing
