#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tovu::testing {

// An HTTP server on a loopback address for the length of a test, for test programs that link
// cpp-httplib. Register routes on routes(), then start(). A handler that must keep a client
// waiting calls stallUntilReleased(), which the server's end releases, so that no test leaves a
// thread blocked behind it; waitUntilStalled() tells the test when such a request is in flight.
class LoopbackServer {
public:
    LoopbackServer() {
        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requestCount_;
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    ~LoopbackServer() {
        release();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    httplib::Server& routes() { return server_; }

    // False when the address cannot be bound here (an IPv6 literal on a host without IPv6).
    bool tryStart(const std::string& address = "127.0.0.1") {
        port_ = server_.bind_to_any_port(address);
        if (port_ <= 0) return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the accept loop runs would be lost, and the end of the test would hang.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    void start(const std::string& address = "127.0.0.1") { ASSERT_TRUE(tryStart(address)) << address; }

    int port() const { return port_; }
    // A URL on this server, reached through the given host name.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }
    int requestCount() const { return requestCount_; }

    // Waits at most `limit`.
    void stallUntilReleased(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        ++stalled_;
        released_.notify_all();
        released_.wait_for(lock, limit, [this] { return isReleased_; });
    }

    // Waits until `count` handlers in all have called stallUntilReleased(), or until `limit` has
    // passed; whether they had.
    bool waitUntilStalled(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return released_.wait_for(lock, limit, [&] { return stalled_ >= count; });
    }

    void release() {
        std::lock_guard lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requestCount_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    int stalled_ = 0;
};

}  // namespace tovu::testing
