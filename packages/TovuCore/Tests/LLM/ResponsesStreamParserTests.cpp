/*
 * Feeds hand-written event streams, each as one whole string, to the parser's functions and
 * compares the text, the error or the model name that comes back. delta() and completed() build
 * well-formed events through nlohmann::json, so a case spells out raw bytes only where the framing
 * or the damage is the point. The pieces are joined in stream order, because order decides some of
 * the results. aggregate reports a failure by throwing an LLMError, compared here by value,
 * whereas servedModel answers std::nullopt when it finds no model.
 */
#include "TovuCore/LLM/ResponsesStreamParser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace tovu {
namespace {

namespace parser = ResponsesStreamParser;

// One event each, ended by its empty line.
std::string delta(std::string_view text) {
    // dump() escapes line breaks inside the text, so delta("\n") is still a single data line and
    // the only real line breaks are the two that end the event.
    return "data: " + nlohmann::json{{"type", "response.output_text.delta"}, {"delta", text}}.dump() + "\n\n";
}
std::string completed(nlohmann::json response) {
    return "data: " + nlohmann::json{{"type", "response.completed"}, {"response", std::move(response)}}.dump() + "\n\n";
}

TEST(ResponsesStreamParser, aggregateOfWholeStreams) {
    // The refusal stands between two text parts to show that it adds nothing: "Hi " and "you" join
    // to "Hi you", and both part types, output_text and text, count.
    const nlohmann::json threeParts = {{"model", "gpt-6-luna"},
                                       {"output",
                                        {{{"type", "message"},
                                          {"content",
                                           {{{"type", "output_text"}, {"text", "Hi "}},
                                            {{"type", "refusal"}, {"refusal", "no"}},
                                            {{"type", "text"}, {"text", "you"}}}}}}}};
    struct Case {
        std::string name, body, text;
    };
    // An event counts only once its empty line has come: the "cut" event ends in a single line
    // break and is dropped although its JSON is complete. "[DONE]" does not end the reading, since
    // the "!" after it still arrives. Data lines of one event are joined before they are parsed,
    // and a comment line between them does not split it. In the last case "\r\n" ends the first
    // data line, "\n" the second, and the lone "\r" is the empty line.
    const std::vector<Case> cases = {
        {"deltas win over the completed text", delta("Hel") + delta("lo") + completed({{"output_text", "Hello there"}}),
         "Hello"},
        {"text parts of the completed response", completed(threeParts), "Hi you"},
        {"an empty output_text hides the parts", completed({{"output_text", ""}, {"output", threeParts["output"]}}),
         ""},
        {"events that carry no text are skipped",
         "event: response.output_text.delta\n: comment\n\ndata: [DONE]\n\ndata:\n\ndata: [1,2]\n\n"
         "data: {\"delta\":\"x\"}\n\ndata:{\"type\":\"response.output_text.delta\",\"delta\":\"tight\"}\n\n" +
             delta(" ok") + "data: [DONE]\n\n" + delta("!"),
         "tight ok!"},
        {"an event over several data lines, with its name, id and comments",
         ": hello\nevent: response.output_text.delta\nid: 7\ndata: {\"type\":\ndata: \"response.output_text.delta\",\n"
         ": between\ndata:\"delta\":\"multi\"}\n\n",
         "multi"},
        {"an event the stream ends in is dropped",
         delta("kept") + "data: {\"type\":\"response.output_text.delta\"," + "\"delta\":\"cut\"}\n", "kept"},
        {"the second completed response wins",
         completed({{"output_text", "one"}}) + completed({{"output_text", "two"}}), "two"},
        {"blank deltas and no completion", delta("  ") + delta("\n"), ""},
        {"crlf lines", "data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\"}\r\n\r\n", "a"},
        {"cr lines",
         "data: {\"type\":\rdata: \"response.output_text.delta\",\"delta\":\"a\"}\r\r" +
             std::string("data: {\"type\":\"response.output_text.delta\",\"delta\":\"b\"}\r\r"),
         "ab"},
        {"line ends of every kind in one stream",
         "data: {\"type\":\"response.output_text.delta\",\r\ndata: \"delta\":\"a\"}\n\r" + delta("b"), "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(parser::aggregate(c.body), c.text) << c.name;
}

TEST(ResponsesStreamParser, failureEventsAndUnreadableBodies) {
    struct Case {
        std::string body;
        LLMError error;
    };
    // The innermost message wins: one inside an error object beats the event's own, and a fixed
    // sentence stands in when there is neither. Text gathered before the failure does not save the
    // call, as the cases that start with delta("partial") show. In the last case both data lines
    // form one event, and two JSON objects in a row are not one JSON value.
    const std::vector<Case> cases = {
        {delta("partial") + "data: {\"type\":\"error\",\"message\":\"boom\"}\n\n", LLMError::upstream(200, "boom")},
        {"data: {\"type\":\"response.failed\",\"response\":{\"error\":{\"message\":\"overloaded\"}},"
         "\"message\":\"outer\"}\n\n",
         LLMError::upstream(200, "overloaded")},
        {"data: {\"type\":\"error\",\"error\":{\"message\":\"inner\"},\"message\":\"outer\"}\n\n",
         LLMError::upstream(200, "inner")},
        {"data: {\"type\":\"response.failed\",\"response\":{}}\n\n",
         LLMError::upstream(200, "the model reported a failure")},
        {"data: {\"type\":\"response.output_text.delta\",\"delta\":\"\xff\"}\n\n",
         LLMError::invalidResponse("the response was not valid UTF-8")},
        // Data that is not JSON at all, and two events' data without the empty line between them.
        {delta("partial") + "data: {not json\n\n" + delta("later"),
         LLMError::invalidResponse("the response was not JSON")},
        {"data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\"}\n"
         "data: {\"type\":\"response.output_text.delta\",\"delta\":\"b\"}\n\n",
         LLMError::invalidResponse("the response was not JSON")},
    };
    for (const Case& c : cases) {
        try {
            parser::aggregate(c.body);
            // Reached only if aggregate returned. ADD_FAILURE, unlike FAIL, does not leave the
            // test, so the remaining cases still run.
            ADD_FAILURE() << c.body;
        } catch (const LLMError& error) {
            EXPECT_EQ(error, c.error) << error.what();
        }
    }
    EXPECT_THROW(parser::textFromCompletedResponse("[\"not an object\"]"), LLMError);
    EXPECT_THROW(parser::textFromCompletedResponse("{"), LLMError);
    // In the raw string \n is a JSON escape, so the parsed value ends in a space and a real line
    // break; both are trimmed, like the spaces in front.
    EXPECT_EQ(parser::textFromCompletedResponse(R"({"output_text":"  Answer \n"})"), "Answer");
}

TEST(ResponsesStreamParser, servedModel) {
    const std::string json = R"({"model":"gpt-6-sol","output_text":"x"})";
    EXPECT_EQ(parser::servedModel(json, false), "gpt-6-sol");
    // The flag says whether to read the body as an event stream. The same bare JSON names a model
    // when read as one object and none when read as a stream, for it has no data line.
    EXPECT_EQ(parser::servedModel(json, true), std::nullopt);
    EXPECT_EQ(parser::servedModel("not json", false), std::nullopt);
    EXPECT_EQ(parser::servedModel(completed({{"model", "a"}}) + completed({{"model", "b"}}) + "data: [DONE]\n\n", true),
              "b");
    // Data that makes aggregate throw is passed over here, and the model found before it stands.
    EXPECT_EQ(parser::servedModel(completed({{"model", "a"}}) + "data: {not json\n\n", true), "a");
    // The last completed response decides even if it names no model; the earlier "a" is not used
    // in its place.
    EXPECT_EQ(parser::servedModel(completed({{"model", "a"}}) + completed({{"output_text", ""}}), true), std::nullopt);
    EXPECT_EQ(parser::servedModel(delta("x"), true), std::nullopt);
}

}  // namespace
}  // namespace tovu
