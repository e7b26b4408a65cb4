/*
 * Builds a whole answer as ready-to-send strings, then streams them one per chunk. `answerEvents`
 * makes the list, with `sse` framing each event, and `FakeService` calls its factory anew for each
 * request and walks the result. With a gap set, it waits before every event and can put the send
 * time into the text, which a reader in the same process can compare with `monotonicNanos`.
 */
#pragma once

// A loopback Responses service for the benchmarks that read answers streamed by the service: the
// events of one realistic answer, as the service writes them ("event:" and "data:" lines, blank
// lines between), served to every request.

#include "LoopbackHTTP.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovu::bench {

// The steady clock's zero point is arbitrary, so only the difference between two readings means
// anything.
inline std::int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `event` needs a string "type". dump() without indentation escapes line breaks inside strings, so
// the JSON always fits on one "data:" line and the blank line ends the event.
inline std::string sse(const nlohmann::json& event) {
    return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

// The events of one answer; `deltaText` gives the text of delta number i.
template <typename DeltaText>
std::vector<std::string> answerEvents(int deltas, DeltaText&& deltaText) {
    std::vector<std::string> events;
    // Numbers run without gaps in the order of the pushes, so a new event must be inserted where
    // it is to be sent. Two deltas give seven events, 0 to 6: three opening ones, the deltas as 3
    // and 4, then two closing ones.
    int sequence = 0;
    const nlohmann::json response = {{"id", "resp_bench"},       {"object", "response"},
                                     {"created_at", 1900000000}, {"status", "in_progress"},
                                     {"model", "gpt-6-luna"},    {"output", nlohmann::json::array()}};
    events.push_back(sse({{"type", "response.created"}, {"sequence_number", sequence++}, {"response", response}}));
    const nlohmann::json item = {{"id", "msg_bench"},
                                 {"type", "message"},
                                 {"status", "in_progress"},
                                 {"role", "assistant"},
                                 {"content", nlohmann::json::array()}};
    events.push_back(sse({{"type", "response.output_item.added"},
                          {"sequence_number", sequence++},
                          {"output_index", 0},
                          {"item", item}}));
    events.push_back(
        sse({{"type", "response.content_part.added"},
             {"sequence_number", sequence++},
             {"item_id", "msg_bench"},
             {"output_index", 0},
             {"content_index", 0},
             {"part", {{"type", "output_text"}, {"text", ""}, {"annotations", nlohmann::json::array()}}}}));
    for (int i = 0; i < deltas; ++i) {
        events.push_back(sse({{"type", "response.output_text.delta"},
                              {"sequence_number", sequence++},
                              {"item_id", "msg_bench"},
                              {"output_index", 0},
                              {"content_index", 0},
                              {"delta", deltaText(i)},
                              {"logprobs", nlohmann::json::array()}}));
    }
    // Copied from the opening item, so the id stays the same. The text is a fixed placeholder, not
    // the deltas joined, so it can't be used to check what was streamed.
    nlohmann::json done = item;
    done["status"] = "completed";
    done["content"] = {
        {{"type", "output_text"}, {"text", "(the whole answer)"}, {"annotations", nlohmann::json::array()}}};
    events.push_back(sse(
        {{"type", "response.output_item.done"}, {"sequence_number", sequence++}, {"output_index", 0}, {"item", done}}));
    nlohmann::json completed = response;
    completed["status"] = "completed";
    completed["output"] = {done};
    // Counts one output token per delta: 100 deltas report 100 output and 912 total tokens.
    completed["usage"] = {{"input_tokens", 812},
                          {"input_tokens_details", {{"cached_tokens", 0}}},
                          {"output_tokens", deltas},
                          {"output_tokens_details", {{"reasoning_tokens", 0}}},
                          {"total_tokens", 812 + deltas}};
    events.push_back(sse({{"type", "response.completed"}, {"sequence_number", sequence++}, {"response", completed}}));
    return events;
}

// Words of an answer, delta by delta.
inline std::string wordOf(int i) {
    static const char* words[] = {" the", " note", " says",  " that", " meetings", " moved",  " to",   " Thursday,",
                                  " and", " the",  " draft", " is",   " due",      " before", " noon."};
    // Wraps around for any length of answer: 16 gives " note" again. `i` must not be negative. The
    // leading spaces let the deltas join into running text.
    return words[i % 15];
}

// A loopback Responses service that answers every request with the stream `events()` makes.
class FakeService {
public:
    // `http_` starts serving while it is being constructed, so `events_` and `gap_` must be
    // initialized before it. httplib serves connections on several threads, so `events` must bear
    // being called concurrently.
    explicit FakeService(std::function<std::vector<std::string>()> events, std::chrono::microseconds gap = {})
        : events_(std::move(events)), gap_(gap), http_([this](httplib::Server& server) {
              server.Post("/v1/responses",
                          [this](const httplib::Request&, httplib::Response& response) { answer(response); });
          }) {}
    std::string baseURL() const { return http_.baseURL(); }

private:
    void answer(httplib::Response& response) {
        // httplib calls the provider after this handler has returned, so the list is shared into
        // the lambda to stay alive. It belongs to this response alone, which lets the stamping
        // below edit it in place.
        auto events = std::make_shared<std::vector<std::string>>(events_());
        response.set_chunked_content_provider(
            "text/event-stream", [this, events, next = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                // One call past the last event ends the body, so seven events take eight calls; an
                // empty list ends at once.
                if (next == events->size()) {
                    sink.done();
                    return true;
                }
                // The wait also precedes the first event: seven events with a gap of 1 ms take at
                // least 7 ms. Without a gap, a marker is sent as it stands.
                if (gap_.count() > 0) {
                    std::this_thread::sleep_for(gap_);
                    // The send time goes into a delta as it is written.
                    auto& event = (*events)[next];
                    // Stamped after the sleep, so the gap is not counted as delivery time. Only
                    // the first marker in an event is replaced; 7 is its length. The event is
                    // already serialized, and digits need no escaping, so the JSON stays valid.
                    const auto mark = event.find("@@NOW@@");
                    if (mark != std::string::npos) event.replace(mark, 7, std::to_string(monotonicNanos()));
                }
                const auto& event = (*events)[next++];
                // A failed write returns false, which makes httplib stop the stream.
                return sink.write(event.data(), event.size());
            });
    }

    std::function<std::vector<std::string>()> events_;
    std::chrono::microseconds gap_;
    // Last, so that it stops before the state its handler uses goes.
    LoopbackHTTP http_;
};

}  // namespace tovu::bench
