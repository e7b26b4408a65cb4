// The caps of the connection's transfers, against a loopback server that writes a body in two
// parts and holds the second until the test lets it go: a transfer that stops early returns while
// the server still holds the rest, and the server then finds the connection closed. The bodies
// go out in content types cpp-httplib does not compress, since its compressor would keep the
// first part back until the end.
#include "TovuCore/LLM/LLMTransfer.h"

#include "LLMTestSupport.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using llmtest::llmErrorOf;

constexpr std::size_t MiB = 1024 * 1024;

class SplitBodyServer {
public:
    SplitBodyServer(int status, std::string contentType, std::string before, std::string after)
        : before_(std::move(before)), after_(std::move(after)) {
        server.routes().Get("/body", [this, status, contentType](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_chunked_content_provider(contentType, [this](std::size_t, httplib::DataSink& sink) {
                if (!write(sink, before_)) return false;
                if (!after_.empty()) {
                    std::unique_lock lock(mutex_);
                    released_.wait_for(lock, std::chrono::seconds(20), [this] { return isReleased_; });
                }
                if (!write(sink, after_)) return false;
                finished = true;
                sink.done();
                return true;
            });
        });
        server.start();
    }

    ~SplitBodyServer() { release(); }

    void release() {
        std::lock_guard lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
    }

    platform::URLRequest request() const { return platform::URLRequest(*platform::URL::parse(server.url("/body"))); }

    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> cut = false;       // a write failed: the client had closed the connection
    std::atomic<bool> finished = false;  // the whole body went out
    testing::LoopbackServer server;

private:
    bool write(httplib::DataSink& sink, std::string_view data) {
        constexpr std::size_t piece = 64 * 1024;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const auto part = data.substr(at, piece);
            if (!sink.write(part.data(), part.size())) {
                cut = true;
                return false;
            }
            sent += part.size();
        }
        return true;
    }

    const std::string before_;
    const std::string after_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
};

// Lets the server go on once the call returned, and waits until it found the connection closed.
void releaseAndAwaitCut(SplitBodyServer& server) {
    server.release();
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
    while (!server.cut && !server.finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string pattern(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(LLMTransfer, ofAHundredKilobyteErrorBodyOnlyTheFirst8192BytesAreRead) {
    const std::string body = pattern(100 * 1024);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        SplitBodyServer server(500, "application/octet-stream", body.substr(0, 16 * 1024), body.substr(16 * 1024));
        const auto session = llmtest::loopbackSession();
        int lines = 0;
        const auto answer = streamed ? LLMTransfer::stream(*session, server.request(), platform::CancellationToken(),
                                                           [&](std::string_view) { ++lines; })
                                     : LLMTransfer::load(*session, server.request(), platform::CancellationToken());
        // The call came back while the server still held most of the body.
        EXPECT_FALSE(server.finished);
        EXPECT_EQ(answer.response.statusCode, 500);
        EXPECT_EQ(answer.body, body.substr(0, 8192));
        EXPECT_EQ(lines, 0);
        releaseAndAwaitCut(server);
        EXPECT_TRUE(server.cut);
        EXPECT_FALSE(server.finished);
        EXPECT_LT(server.sent, body.size());
    }
}

TEST(LLMTransfer, aSuccessfulBodyPast16MiBIsRefusedAndItsTransferStopped) {
    {
        SplitBodyServer server(200, "application/octet-stream", std::string(16 * MiB + 1, 'x'), std::string(MiB, 'y'));
        const auto session = llmtest::loopbackSession();
        EXPECT_EQ(llmErrorOf([&] { LLMTransfer::load(*session, server.request(), platform::CancellationToken()); }),
                  LLMError::invalidResponse("the response was too large"));
        EXPECT_FALSE(server.finished);
        releaseAndAwaitCut(server);
        EXPECT_TRUE(server.cut);
        EXPECT_FALSE(server.finished);
    }
    {
        // 16 MiB itself is read whole.
        SplitBodyServer server(200, "application/octet-stream", std::string(16 * MiB, 'x'), "");
        const auto session = llmtest::loopbackSession();
        const auto answer = LLMTransfer::load(*session, server.request(), platform::CancellationToken());
        EXPECT_EQ(answer.body.size(), 16 * MiB);
        EXPECT_TRUE(server.finished);
    }
}

// Every 2xx is a success, whose body is not cut at the error cap.
TEST(LLMTransfer, aSuccessOtherThan200IsReadWhole) {
    const std::string body = pattern(20 * 1024);
    {
        SplitBodyServer server(201, "application/octet-stream", body, "");
        const auto session = llmtest::loopbackSession();
        const auto answer = LLMTransfer::load(*session, server.request(), platform::CancellationToken());
        EXPECT_EQ(answer.response.statusCode, 201);
        EXPECT_EQ(answer.body, body);
    }
    {
        SplitBodyServer server(203, "text/event-stream", body + "\nend\n", "");
        const auto session = llmtest::loopbackSession();
        std::vector<std::string> lines;
        const auto answer = LLMTransfer::stream(*session, server.request(), platform::CancellationToken(),
                                                [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(answer.response.statusCode, 203);
        EXPECT_EQ(lines, (std::vector<std::string>{body, "end"}));
    }
}

// The server holds the rest of the body until the first line is in: a line ended by CR alone is
// handed on without waiting for what follows, and an LF after it in the next piece ends nothing more.
TEST(LLMTransfer, linesEndAtCRLFOrLFOrCRAlsoAcrossPieces) {
    SplitBodyServer server(200, "text/event-stream", "a\r", "\nb\r\r\nc\n\rd");
    const auto session = llmtest::loopbackSession();
    std::vector<std::string> lines;
    LLMTransfer::stream(*session, server.request(), platform::CancellationToken(), [&](std::string_view line) {
        lines.emplace_back(line);
        server.release();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c", "", "d"}));
}

TEST(LLMTransfer, anEventLinePast4MiBIsRefusedAndItsTransferStopped) {
    {
        // The line's first part already passes the cap; its end would come only later.
        SplitBodyServer server(200, "text/event-stream", "data: " + std::string(4 * MiB, 'x'),
                               std::string(MiB, 'x') + "\n\n");
        const auto session = llmtest::loopbackSession();
        int lines = 0;
        EXPECT_EQ(llmErrorOf([&] {
                      LLMTransfer::stream(*session, server.request(), platform::CancellationToken(),
                                          [&](std::string_view) { ++lines; });
                  }),
                  LLMError::invalidResponse("an event line was too long"));
        EXPECT_EQ(lines, 0);
        EXPECT_FALSE(server.finished);
        releaseAndAwaitCut(server);
        EXPECT_TRUE(server.cut);
        EXPECT_FALSE(server.finished);
    }
    {
        // A line of 4 MiB itself is handed on, without its carriage return.
        SplitBodyServer server(200, "text/event-stream", std::string(4 * MiB, 'x') + "\n" + "next\r\n", "");
        const auto session = llmtest::loopbackSession();
        std::vector<std::size_t> sizes;
        LLMTransfer::stream(*session, server.request(), platform::CancellationToken(),
                            [&](std::string_view line) { sizes.push_back(line.size()); });
        EXPECT_EQ(sizes, (std::vector<std::size_t>{4 * MiB, 4}));
    }
}

}  // namespace
}  // namespace tovu
