#pragma once

#include "TovuTestSupport/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::llmtest {

// One scripted answer.
struct Reply {
    int status = 200;
    std::string body;                 // sent whole, unless chunks are given
    std::vector<std::string> chunks;  // sent one by one as a chunked body
    std::multimap<std::string, std::string> headers;
    std::string contentType = "application/json";
    // After the first chunk the server waits until the test releases it (see releaseHeld()).
    bool holdAfterFirstChunk = false;
    // The connection is cut after the chunks, without ending the body.
    bool dropAfterChunks = false;
    // The server answers only once the test lets it (see releaseAnswers()); requests that come
    // meanwhile are answered as usual.
    bool holdUntilReleased = false;
};

// Where the fake answers Responses requests, under the endpoints of llmtest::endpointsOn.
inline const std::string chatGPTPath = "/backend-api/codex/responses";
inline const std::string apiPath = "/v1/responses";
inline const std::string hostedPath = "/hosted/v1/intelligence/responses";

// One event of an event stream.
inline std::string sse(const nlohmann::json& event) { return "data: " + event.dump() + "\n\n"; }

inline std::string deltaEvent(std::string_view text) {
    return sse({{"type", "response.output_text.delta"}, {"delta", text}});
}
inline std::string completedEvent(std::string_view text, std::string_view model = "gpt-6-luna") {
    return sse({{"type", "response.completed"}, {"response", {{"output_text", text}, {"model", model}}}});
}

inline Reply streamReply(std::vector<std::string> chunks) {
    Reply reply;
    reply.chunks = std::move(chunks);
    reply.contentType = "text/event-stream";
    return reply;
}

inline Reply statusReply(int code, std::string body = "", std::multimap<std::string, std::string> headers = {}) {
    Reply reply;
    reply.status = code;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// A whole (not streamed) answer of the Responses API.
inline Reply jsonReply(std::string_view text, std::string_view model = "gpt-6-sol") {
    return statusReply(200, nlohmann::json{{"output_text", text}, {"model", model}}.dump());
}

// A failure with the API's error body.
inline Reply errorReply(int code, std::string_view message) {
    return statusReply(code, nlohmann::json{{"error", {{"message", message}}}}.dump());
}

struct RecordedRequest {
    std::string path;
    std::string body;
    std::map<std::string, std::string> headers;
};

// A Responses service on 127.0.0.1: every path answers from its own queue of replies, in order,
// and every request is recorded. A path without replies left answers 500 "unscripted".
class FakeResponsesServer {
public:
    FakeResponsesServer() {
        for (const std::string& path :
             {chatGPTPath, apiPath, hostedPath, std::string("/oauth/token"), std::string("/custom/v1/responses")}) {
            server.routes().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                answer(request, response);
            });
        }
        server.start();
    }

    // No handler stays blocked behind a hold once the test ends.
    ~FakeResponsesServer() {
        releaseHeld();
        releaseAnswers();
    }

    void script(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path].push_back(std::move(reply));
    }

    // Answers every request to `path` by looking at it, instead of from the queue.
    void respond(const std::string& path, std::function<Reply(const httplib::Request&)> responder) {
        std::lock_guard lock(mutex_);
        responders_[path] = std::move(responder);
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<RecordedRequest> matching;
        for (auto& request : requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    // Lets a reply held after its first chunk go on.
    void releaseHeld() {
        std::lock_guard lock(mutex_);
        heldReleased_ = true;
        held_.notify_all();
    }

    // Lets the replies held before their answer go.
    void releaseAnswers() {
        std::lock_guard lock(mutex_);
        answersReleased_ = true;
        held_.notify_all();
    }

    testing::LoopbackServer server;

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            RecordedRequest recorded{request.path, request.body, {}};
            for (const auto& [name, value] : request.headers) recorded.headers[name] = value;
            requests_.push_back(std::move(recorded));
            auto& queue = replies_[request.path];
            if (const auto responder = responders_.find(request.path); responder != responders_.end()) {
                reply = responder->second(request);
            } else if (queue.empty()) {
                response.status = 500;
                response.set_content("unscripted", "text/plain");
                return;
            } else {
                reply = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (reply.holdUntilReleased) {
            std::unique_lock lock(mutex_);
            held_.wait_for(lock, std::chrono::seconds(20), [this] { return answersReleased_; });
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.chunks.empty()) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        auto shared = std::make_shared<Reply>(std::move(reply));
        response.set_chunked_content_provider(
            shared->contentType, [this, shared, next = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                if (next < shared->chunks.size()) {
                    const auto& chunk = shared->chunks[next++];
                    if (!sink.write(chunk.data(), chunk.size())) return false;
                    if (next == 1 && shared->holdAfterFirstChunk) {
                        std::unique_lock lock(mutex_);
                        held_.wait_for(lock, std::chrono::seconds(20), [this] { return heldReleased_; });
                    }
                    return true;
                }
                if (shared->dropAfterChunks) return false;
                sink.done();
                return true;
            });
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> replies_;
    std::map<std::string, std::function<Reply(const httplib::Request&)>> responders_;
    std::vector<RecordedRequest> requests_;
    std::condition_variable held_;
    bool heldReleased_ = false;
    bool answersReleased_ = false;
};

}  // namespace tovu::llmtest
