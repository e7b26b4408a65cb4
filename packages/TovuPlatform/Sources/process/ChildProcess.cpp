/*
 * Starts a child with three pipes in place of its standard streams and talks to it over them.
 * Writing and reading lines happen on the caller's thread, while a second thread drains standard
 * error into a short tail guarded by a mutex. The child stays unreaped until kill(), which the
 * destructor also calls, so its process id cannot pass to another process before that.
 */
#include "TovuPlatform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace tovu::platform {

namespace {

constexpr std::size_t errorTailSize = 8192;

// Marks the descriptor as closed, so a second call cannot close a number that has been reused
// since.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps this process's pipe ends out of the child; the copies made by dup2 below
    // do not carry the flag. A child holding the write end of its own input would never see that
    // input end.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed here by now. Had this process kept the write ends, reading
    // output or errors would never reach the end.
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    // posix_spawn returns its error number instead of setting errno. The destructor does not run
    // when a constructor throws, so the pipes are closed by hand.
    if (spawned != 0) {
        closeIfOpen(input_);
        closeIfOpen(output_);
        closeIfOpen(error_);
        reaped_ = true;
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + arguments.front());
    }
    // Started last, once nothing after it can throw. The lock is taken only after the read, so
    // errorTail() never waits for the child to write.
    errorReader_ = std::thread([this] {
        char chunk[4096];
        for (;;) {
            const ssize_t count = ::read(error_, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            std::lock_guard guard(errorLock_);
            errorTail_.append(chunk, static_cast<std::size_t>(count));
            if (errorTail_.size() > errorTailSize) {
                // With 8000 bytes kept and 4096 new ones, the oldest 3904 are dropped.
                errorTail_.erase(0, errorTail_.size() - errorTailSize);
            }
        }
    });
}

ChildProcess::~ChildProcess() {
    // The order matters: killing the child lets the reader thread see the end of its pipe, and
    // `error_` is closed only after the join because that thread still reads from it.
    kill();
    closeIfOpen(input_);
    closeIfOpen(output_);
    if (errorReader_.joinable()) {
        errorReader_.join();  // the pipe ends with the child
    }
    closeIfOpen(error_);
}

void ChildProcess::kill() {
    if (reaped_) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on the process id may belong to another process, so this flag keeps later calls
    // from signalling it.
    reaped_ = true;
}

bool ChildProcess::hasExited() const {
    if (reaped_) return true;
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so kill() can still reap it. An error other than an
    // interruption counts as ended.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;
    }
    // WNOHANG leaves si_pid zero while the child still runs.
    return info.si_pid != 0;
}

bool ChildProcess::write(std::string_view bytes) {
    // A reader that went away must fail the write, not kill this process.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    // The mask changes for the calling thread only, which is also the thread that a failed pipe
    // write signals.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    bool ok = true;
    while (!bytes.empty()) {
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!ok) {
        // Take the pending SIGPIPE so it is not delivered once the mask is restored.
        struct timespec none {};
        // The zero timeout makes this return at once when no signal is pending.
        sigtimedwait(&blocked, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Bytes past the returned line stay in `buffered_` for the next call. With a limit of 4, "abcdef"
// read without a line feed gives "abcd" and starts discarding; when "gh\nxy\n" follows, everything
// through the first line feed is dropped and the next call returns "xy".
std::optional<std::string> ChildProcess::readLine(std::size_t limit) {
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (discarding_ && newline != std::string::npos) {
            buffered_.erase(0, newline + 1);
            discarding_ = false;
            continue;
        }
        if (discarding_) {
            buffered_.clear();
        } else if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, std::min(newline, limit));
            buffered_.erase(0, newline + 1);
            return line;
        } else if (buffered_.size() > limit) {
            // Hand out the start of an over-long line and skip the rest of it.
            std::string line = buffered_.substr(0, limit);
            buffered_.clear();
            discarding_ = true;
            return line;
        }
        char chunk[65536];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string ChildProcess::errorTail() const {
    std::lock_guard guard(errorLock_);
    return errorTail_;
}

}  // namespace tovu::platform
