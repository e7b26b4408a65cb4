/*
 * Checks how streamed response events are turned into one finished turn of text, tool calls,
 * usage, citations and web search counts. Small JSON builders produce event lines, and a helper
 * feeds them one by one to an accumulator, keeping both the pieces handed out on the way and the
 * turn returned at the end. The tests compare the two, because streamed pieces and the completed
 * response can overlap or disagree. Later tests cover ignored input, failures and whole bodies
 * parsed in one call.
 */
#include "TovuCore/OpenAI/ResponsesTurn.h"

#include "../LLM/LLMTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

namespace parser = ResponsesStreamParser;
using llmtest::llmErrorOf;
using nlohmann::json;

// Compact dump() output escapes newlines inside strings, so the payload always fits on one data
// line. The empty line that ends the event is left to the caller.
std::string event(json object) { return "data: " + object.dump(); }
std::string accumulatorDelta(std::string_view text) {
    return event({{"type", "response.output_text.delta"}, {"delta", text}});
}
std::string item(const char* phase, json value) {
    return event({{"type", std::string("response.output_item.") + phase}, {"item", std::move(value)}});
}
std::string accumulatorCompleted(json response) {
    return event({{"type", "response.completed"}, {"response", std::move(response)}});
}
json call(const char* id, const char* arguments) {
    return {{"type", "function_call"}, {"call_id", id}, {"name", "search"}, {"arguments", arguments}};
}
json message(std::string text, json annotations = json::array()) {
    // The extra brace level around the content value makes it an array holding one object.
    return {{"type", "message"},
            {"content", {{{"type", "output_text"}, {"text", std::move(text)}, {"annotations", annotations}}}}};
}
// Citations come in two shapes: with nested set, url and title sit in an inner "url_citation"
// object, otherwise they sit beside the type.
json cite(const char* url, const char* title, bool nested) {
    json source = {{"url", url}, {"title", title}};
    if (nested) return {{"type", "url_citation"}, {"url_citation", source}};
    source["type"] = "url_citation";
    return source;
}

// Keeps what was streamed apart from the final result, since the two may differ.
struct Run {
    std::vector<std::string> handedOut;
    parser::Turn turn;
};

// Each of `lines` as an event of its own, ended by its empty line.
Run run(const std::vector<std::string>& lines) {
    Run result;
    parser::Accumulator accumulator;
    for (const auto& line : lines) {
        EXPECT_EQ(accumulator.consume(line), std::nullopt) << "an event ends with its empty line";
        // Only the empty line may yield a piece. Empty pieces are dropped, so handedOut lists
        // visible text alone.
        if (auto piece = accumulator.consume(""); piece && !piece->empty()) result.handedOut.push_back(*piece);
    }
    result.turn = accumulator.finish();
    return result;
}

// The parse result is dereferenced without a check, so pass only URLs that parse.
AgentWebCitation citation(const char* url, const char* title) { return {*platform::URL::parse(url), title}; }

TEST(ResponsesAccumulator, assemblesTurns) {
    {
        const auto r = run({accumulatorDelta(" Hel"), accumulatorDelta("lo "),
                            accumulatorCompleted({{"output", json::array()}, {"model", "m1"}})});
        // Pieces keep their outer spaces, while the finished text is trimmed: " Hel" and "lo "
        // become "Hello".
        EXPECT_EQ(r.handedOut, (std::vector<std::string>{" Hel", "lo "}));
        EXPECT_EQ(r.turn.text, "Hello");
        EXPECT_EQ(r.turn.servedModel, "m1");
    }
    {
        // The completed text wins over the deltas already handed out.
        const auto r = run({accumulatorDelta("draft"), accumulatorCompleted({{"output", {message("final")}}})});
        EXPECT_EQ(r.turn.text, "final");
    }
    {
        // The call c1 arrives as added with empty arguments, twice as done, and again in the
        // completed output. It must end up as one call with q 1, the repeat with q 2 leaving no
        // trace. It also stays ahead of c2, although the completed output lists c2 first.
        const auto r = run(
            {item("added", call("c1", "")), item("done", call("c1", "{\"q\":1}")),
             item("done", call("c1", "{\"q\":2}")),
             accumulatorCompleted(
                 {{"output", {call("c2", "{}"), call("c1", "{\"q\":1}")}},
                  {"usage",
                   {{"input_tokens", 10}, {"output_tokens", 5}, {"input_tokens_details", {{"cached_tokens", 3}}}}}})});
        EXPECT_EQ(r.turn.toolCalls,
                  (std::vector<AgentToolCall>{{"c1", "search", "{\"q\":1}"}, {"c2", "search", "{}"}}));
        ASSERT_TRUE(r.turn.usage);
        EXPECT_EQ(r.turn.usage->cachedInput, 3);
    }
    {
        // A message item stands in for missing deltas, only the first one.
        const auto r = run({item("done", message("first")), item("done", message("second")),
                            accumulatorCompleted({{"output", {message("first"), message("second")}}})});
        EXPECT_EQ(r.handedOut, std::vector<std::string>{"first"});
        // The final text joins both messages with no separator, even though the second was never
        // handed out.
        EXPECT_EQ(r.turn.text, "firstsecond");
    }
    {
        const json search1 = {{"type", "web_search_call"}, {"id", "ws1"}};
        const json search2 = {{"type", "web_search_call"}, {"id", "ws2"}};
        const json anonymous = {{"type", "web_search_call"}};
        // Four items with two distinct ids count as two searches, as added and done for the same
        // id are one.
        EXPECT_EQ(run({item("added", search1), item("done", search1), item("added", search2), item("done", search2)})
                      .turn.webSearchCalls,
                  2);
        // Without an id the two events cannot be matched, so each one counts.
        EXPECT_EQ(run({item("added", anonymous), item("done", anonymous)}).turn.webSearchCalls, 2);
    }
    {
        // Citations are unique by URL and the first title stays, so "again" and "later" are lost.
        // A blank title is replaced by the host, example.org. The uppercase HTTPS and the ftp
        // links are left out, and the completed response still adds its new URL at the end.
        const auto r = run({item("done", message("a", {cite("https://example.com/a", "A", true),
                                                       cite("https://example.com/a", "again", false),
                                                       cite("http://example.org/b", "  ", false),
                                                       cite("HTTPS://example.com/c", "upper", false),
                                                       cite("ftp://example.com/d", "ftp", false)})),
                            accumulatorCompleted({{"output",
                                                   {message("a", {cite("https://example.com/a", "later", false),
                                                                  cite("https://example.net/e", "E", true)})}}})});
        EXPECT_EQ(r.turn.webCitations, (std::vector<AgentWebCitation>{citation("https://example.com/a", "A"),
                                                                      citation("http://example.org/b", "example.org"),
                                                                      citation("https://example.net/e", "E")}));
    }
    {
        // A stream that ends without a completed response: deltas and streamed calls, no usage.
        const auto r =
            run({accumulatorDelta("x"), item("done", call("c1", "{}")), event({{"type", "response.incomplete"}})});
        EXPECT_EQ(r.turn.text, "x");
        EXPECT_EQ(r.turn.toolCalls.size(), 1U);
        EXPECT_FALSE(r.turn.usage);
        EXPECT_FALSE(r.turn.servedModel);
    }
    {
        const auto r = run({item("done", {{"type", "function_call"}, {"arguments", "{}"}}),
                            item("done", {{"type", "function_call"}, {"name", "n"}})});
        // Neither item carries a call_id and each lacks another field; just one call remains, with
        // a generated id of 36 characters.
        ASSERT_EQ(r.turn.toolCalls.size(), 1U);
        EXPECT_EQ(r.turn.toolCalls[0].arguments, "{}");
        EXPECT_EQ(r.turn.toolCalls[0].id.size(), 36U);
    }
}

TEST(ResponsesAccumulator, ignoresLinesWithoutEventsAndStopsAtFailures) {
    parser::Accumulator accumulator;
    // None of these yields an event: a non-object payload, an object without a type, an empty
    // payload and an event name without data are all skipped without an error.
    for (const std::string line : {"data: [DONE]", "event: response.completed", "", "data: [1,2]", ": ping",
                                   "data: {\"delta\":\"x\"}", "data:"}) {
        EXPECT_EQ(accumulator.consume(line), std::nullopt) << line;
        EXPECT_EQ(accumulator.consume(""), std::nullopt) << line;
    }
    EXPECT_EQ(accumulator.finish(), parser::Turn{});
    // The accumulator still accepts events after finish().
    EXPECT_EQ(accumulator.consume(accumulatorDelta("kept")), std::nullopt);
    EXPECT_EQ(accumulator.consume(""), "kept");
    {
        parser::Accumulator other;
        other.consume("data: {not json");
        // Malformed JSON raises the error at the empty line, not when the data line is taken in.
        EXPECT_EQ(llmErrorOf([&] { other.consume(""); }), LLMError::invalidResponse("the response was not JSON"));
    }
    try {
        accumulator.consume(
            event({{"type", "response.failed"}, {"response", {{"error", {{"message", "overloaded"}}}}}}));
        accumulator.consume("");
        // Reached only if nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE();
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::upstream(200, "overloaded"));
    }
    // The earlier finish() on an empty turn logged this message. Nothing follows the colon because
    // no skipped line had a type to record.
    const auto messages = llmtest::loggedMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Stream parsed to nothing; events seen: "), messages.end());
}

TEST(ResponsesAccumulator, wholeBodies) {
    // The two events end with different line breaks, LF and CRLF, and both must be recognised. The
    // text comes from output_text here, as there is no output array, and "b" replaces the delta
    // "a".
    const std::string body =
        accumulatorDelta("a") + "\n\n" + accumulatorCompleted({{"output_text", "b"}, {"model", "m"}}) + "\r\n\r\n";
    EXPECT_EQ(parser::turnFromEventStream(body).text, "b");
    EXPECT_EQ(parser::turnFromEventStream(body).servedModel, "m");
    // The byte 0xFF never occurs in valid UTF-8, and it must surface as an LLMError.
    EXPECT_THROW(parser::turnFromEventStream("data: \xff\n"), LLMError);
    EXPECT_EQ(parser::turnFromCompletedResponse(R"({"output_text":" t ","model":"m"})").text, "t");
    // Unlike the event stream above, a plain body does not report its model, even when it names
    // one.
    EXPECT_EQ(parser::turnFromCompletedResponse(R"({"output_text":"t","model":"m"})").servedModel, std::nullopt);
    // An array is valid JSON but is rejected as a whole body, whereas in a stream it is skipped.
    EXPECT_THROW(parser::turnFromCompletedResponse("[]"), LLMError);
}

}  // namespace
}  // namespace tovu
