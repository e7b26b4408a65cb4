#pragma once

// nginx on 127.0.0.1 for a test or a benchmark, run as the calling user from a folder of its own:
// its configuration, logs, pid file and temporary folders all live there, nothing of the system's
// configuration is read, and it listens on a port the kernel picked for a socket made here and
// handed down (so there is no race for a free port, and a client may connect at once: the socket
// listens before nginx runs). Header-only, so that benchmarks can use it without the test library.

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovu::testing {

class NginxServer {
public:
    // One line of the access log.
    struct Logged {
        std::string method;
        std::string uri;
        int status = 0;
        std::string range;    // the request's Range header, empty when it had none
        std::string ifRange;  // its If-Range header, empty when it had none
        long long bytesSent = 0;
    };

    // Debian's binary, or empty when nginx is not installed.
    static std::string binary() {
        for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
            if (::access(path, X_OK) == 0) return path;
        }
        return {};
    }

    // `folder` is the server's own (made when missing). `serverBlock` is the inside of the one
    // `server { }` after its `listen`; `httpBlock` goes into `http { }` before it.
    NginxServer(std::filesystem::path folder, const std::string& serverBlock, const std::string& httpBlock = "")
        : folder_(std::move(folder)) {
        const auto program = binary();
        if (program.empty()) throw std::runtime_error("nginx is not installed");
        std::filesystem::create_directories(folder_ / "temp");
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 128) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) ::close(listener);
            throw std::runtime_error("no loopback socket for nginx");
        }
        port_ = ntohs(address.sin_port);
        writeConfiguration(serverBlock, httpBlock);

        // Everything the child needs is made before the fork: after it only calls that are safe in
        // a copy of a threaded process.
        const std::string prefix = folder_.string() + "/";
        const std::string configuration = (folder_ / "nginx.conf").string();
        const std::string errors = (folder_ / "error.log").string();
        std::vector<std::string> arguments{program, "-p", prefix, "-c", configuration, "-e", errors};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // nginx adopts listening sockets named in NGINX (the way it hands them to a new binary).
        std::vector<std::string> environment{"NGINX=3;"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).starts_with("NGINX=")) continue;
            environment.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string output = (folder_ / "output.log").string();

        pid_ = ::fork();
        if (pid_ == 0) {
            // The server goes when the thread that started it goes, also after a crash; its
            // master and workers are a process group of their own, to be ended together.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setpgid(0, 0);
            if (listener == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(listener, 3);
            }
            const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(listener);
        if (pid_ < 0) throw std::runtime_error("nginx could not be started");
    }

    ~NginxServer() {
        if (pid_ <= 0) return;
        // A fast shutdown: transfers under way (slowed by limit_rate) are cut, not waited for.
        ::kill(pid_, SIGTERM);
        int status = 0;
        // nginx takes a SIGTERM that comes while it is still starting, says it is exiting, then
        // starts its workers anyway and waits for a signal that never comes. So it has a few
        // seconds (its fast shutdown takes milliseconds), then its whole group is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path accessLogPath() const { return folder_ / "access.log"; }

    // The requests nginx has finished, in order.
    std::vector<Logged> accessLog() const {
        std::vector<Logged> entries;
        std::ifstream in(accessLogPath());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            if (fields.size() != 6) continue;
            entries.push_back({fields[0], fields[1], std::atoi(fields[2].c_str()), fields[3], fields[4],
                               std::atoll(fields[5].c_str())});
        }
        return entries;
    }

    // nginx writes a request's line once the request is over, which may come just after the
    // client has its last byte: waits (up to generous seconds) until the log satisfies `done`.
    bool waitForLog(const std::function<bool(const std::vector<Logged>&)>& done) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done(accessLog())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::string errorLog() const {
        std::ifstream in(folder_ / "error.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void writeConfiguration(const std::string& serverBlock, const std::string& httpBlock) const {
        const std::string folder = folder_.string();
        std::ofstream out(folder_ / "nginx.conf");
        out << "daemon off;\n"
            << "master_process on;\n"
            << "worker_processes 1;\n";
        // Only a master started by root switches its workers to another user; keep them ours.
        if (::geteuid() == 0) {
            if (const passwd* user = ::getpwuid(::geteuid())) out << "user " << user->pw_name << ";\n";
        }
        out << "pid " << folder << "/nginx.pid;\n"
            << "error_log " << folder << "/error.log info;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            // Tab-separated and unescaped, so that an If-Range entity tag keeps its quotes.
            << "    log_format tovu escape=none "
               "'$request_method\\t$request_uri\\t$status\\t$http_range\\t$http_if_range\\t$body_bytes_sent';\n"
            << "    access_log " << folder << "/access.log tovu;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            out << "    " << kind << "_temp_path " << folder << "/temp/" << kind << ";\n";
        }
        out << "    default_type application/octet-stream;\n"
            << "    sendfile on;\n"
            << httpBlock << "\n"
            << "    server {\n"
            << "        listen 127.0.0.1:" << port_ << ";\n"
            << serverBlock << "\n"
            << "    }\n"
            << "}\n";
    }

    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tovu::testing
