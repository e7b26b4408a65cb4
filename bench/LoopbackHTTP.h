#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tovu::bench {

// An HTTP server on 127.0.0.1 for a benchmark's fake service: the routes are installed, then it
// listens on a free port on a thread of its own until it goes away.
class LoopbackHTTP {
public:
    explicit LoopbackHTTP(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackHTTP() {
        server_.stop();
        thread_.join();
    }
    LoopbackHTTP(const LoopbackHTTP&) = delete;
    LoopbackHTTP& operator=(const LoopbackHTTP&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace tovu::bench
