/*
 * Drives the cloud model path against a scripted model: history is cut to a budget, tool schemas
 * are converted, a transcript is built, snapshots become streamed pieces, and failures become
 * IntelligenceError values. Provider and agent client reach the model through a factory, so a test
 * can change the shared ScriptedCloudModel between calls and the next call sees it. Log checks
 * read a process-wide store that can hold lines from earlier tests, so they search for one line
 * instead of comparing the whole log. Text sizes count grapheme clusters, and token windows
 * convert at three characters per token.
 */
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/AgentHistory.h"
#include "TovuCore/Intelligence/JSONSchemaConversion.h"
#include "TovuCore/Intelligence/PrivateCloudComputeAgentClient.h"
#include "TovuCore/Intelligence/PrivateCloudComputeProvider.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/text/Graphemes.h"

#include "ScriptedCloudModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovu {
namespace {

using nlohmann::json;
using testing::ScriptedCloudModel;
using Availability = CloudLanguageModel::Availability;
using platform::graphemeCount;

AgentMessage user(std::string text) { return {AgentMessage::User{std::move(text)}}; }
// A missing text together with calls models a turn in which the assistant did nothing but ask for
// tools.
AgentMessage assistant(std::optional<std::string> text, std::vector<AgentToolCall> calls = {}) {
    return {AgentMessage::Assistant{std::move(text), std::move(calls)}};
}
// The id ties the output to the call that asked for it; a result whose id matches no call is
// ignored when exchanges are built.
AgentMessage result(std::string id, std::string content) {
    return {AgentMessage::ToolResult{std::move(id), "read_file", std::move(content), {}}};
}
AgentToolCall readCall(std::string id, std::string arguments = R"({"path":"a.md"})") {
    return {std::move(id), "read_file", std::move(arguments)};
}

// Runs the call and hands back the IntelligenceError it throws, so that tests can compare the
// whole value. An exception of another type passes through and fails the test by itself.
template <typename Call>
IntelligenceError errorOf(Call&& call) {
    try {
        call();
    } catch (const IntelligenceError& error) {
        return error;
    }
    ADD_FAILURE() << "no IntelligenceError";
    // The function must return something. Some callers expect emptyResponse, so this value may
    // satisfy their comparison; it is ADD_FAILURE above that makes a call without an error fail
    // the test.
    return IntelligenceError(IntelligenceError::Case::emptyResponse);
}

// Starting at the Unix epoch takes in whatever the store still holds for the subsystem, so a
// caller has to fetch the list after the call whose line it looks for.
std::vector<std::string> llmMessages() {
    std::vector<std::string> messages;
    for (const auto& entry : platform::LogStore::shared().entries(TovuLog::subsystem, Date::fromUnix(0))) {
        messages.push_back(entry.message);
    }
    return messages;
}

TEST(AgentHistory, ExchangesBeforeTheCurrentQuestion) {
    struct Row {
        const char* what;
        std::vector<AgentMessage> messages;
        std::vector<AgentHistory::Exchange> expected;
    };
    // An exchange needs an answer with text and a later user message. In the tools row, "Q1" keeps
    // the output of c1, the result for "nobody" has no call to belong to and is lost, and "Q3" is
    // the current question, so it opens no exchange.
    const std::vector<Row> rows{
        {"answered question", {user("Q1"), assistant("A1"), user("Q2")}, {{"Q1", "A1", {}}}},
        {"only a tool call: dropped",
         {user("Q1"), assistant(std::nullopt, {readCall("c1")}), result("c1", "text"), user("Q2")},
         {}},
        {"two answers join with a blank line",
         {user("Q1"), assistant("A1"), assistant("A2"), user("Q2")},
         {{"Q1", "A1\n\nA2", {}}}},
        {"tools with their outputs",
         {user("Q1"), assistant(std::nullopt, {readCall("c1")}), result("c1", "body"), result("nobody", "lost"),
          assistant("A1"), user("Q2"), assistant("A2"), user("Q3")},
         {{"Q1", "A1", {{readCall("c1"), "body"}}}, {"Q2", "A2", {}}}},
        {"no user message", {assistant("A1"), assistant("A2")}, {}},
        {"after the last question nothing counts",
         {user("Q1"), assistant("A1"), user("Q2"), assistant("A2")},
         {{"Q1", "A1", {}}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AgentHistory::exchanges(row.messages), row.expected) << row.what;
    }
    // Unlike exchanges, this looks at the last user message even when an answer already follows
    // it.
    EXPECT_EQ(AgentHistory::lastQuestion({user("Q1"), assistant("A1"), user("Q2"), assistant("A2")}), "Q2");
    EXPECT_EQ(AgentHistory::lastQuestion({assistant("A1")}), std::nullopt);
}

TEST(AgentHistory, NewestWithinABudget) {
    // Question and answer take 200 characters together, which leaves round numbers for the tools
    // in the budgets below.
    const std::string q(100, 'q'), a(100, 'a');
    const std::vector<AgentHistory::Exchange> older{{"old question", "old answer", {{readCall("o"), "old output"}}}};
    auto exchanges = older;
    exchanges.push_back({q, a, {{readCall("c1"), std::string(1000, 'x')}, {readCall("c2"), std::string(10, 'y')}}});

    // The newest exchange pays for its texts first: 1000 - 200 = 800, shared by two tools, gives
    // 400 each. The first output is cut to 400 and the second needs 10, so 390 remain and the
    // older exchange's 22 characters fit.
    const auto kept = AgentHistory::newest(exchanges, 1000);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_TRUE(kept[0].tools.empty()) << "only the newest exchange keeps its tools";
    EXPECT_EQ(kept[0].question, "old question");
    ASSERT_EQ(kept[1].tools.size(), 2U);
    EXPECT_EQ(graphemeCount(kept[1].tools[0].second), 400U);
    // The marker counts towards the allowance: 332 characters of output and 68 of marker make 400.
    EXPECT_EQ(kept[1].tools[0].second, std::string(332, 'x') + std::string(AgentHistory::truncationMarker));
    EXPECT_EQ(kept[1].tools[1].second, std::string(10, 'y'));

    // With 250, the newest uses 200 + 25 + 10 and the older one's 22 characters no longer fit.
    const auto newestOnly = AgentHistory::newest(exchanges, 250);
    // The size has to be asserted before indexing, because an empty result would make the next
    // line read out of bounds.
    ASSERT_EQ(newestOnly.size(), 1U);
    EXPECT_EQ(newestOnly[0].tools[0].second, std::string(25, 'x'));
    // The newest does not fit: nothing, however short the older ones.
    EXPECT_TRUE(AgentHistory::newest(exchanges, 199).empty());
    // An allowance of 68 or less cuts without the marker.
    const auto tight = AgentHistory::newest({{q, a, {{readCall("c"), std::string(500, 'z')}}}}, 260);
    ASSERT_EQ(tight.size(), 1U);
    // One tool gets all that is left, 260 - 200 = 60. That is no more than the marker's 68, so the
    // output is cut bare.
    EXPECT_EQ(tight[0].tools[0].second, std::string(60, 'z'));
    // Characters, not bytes: an emoji with a skin tone is one.
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    std::string many;
    for (int i = 0; i < 100; ++i) many += thumbs;
    const auto emoji = AgentHistory::newest({{"q", "a", {{readCall("c"), many}}}}, 52);
    // Question and answer use 2 of 52, so 50 emoji remain, which is 400 bytes. A cut by bytes or
    // code points would keep fewer and could split an emoji.
    EXPECT_EQ(emoji[0].tools[0].second, many.substr(0, 50 * thumbs.size()));
}

// Going through text yields a plain json value, whose objects compare without regard to the order
// of their keys.
json schemaOf(const std::string& name, const json& object) {
    return json::parse(JSONSchemaConversion::schema(name, object).toJson().dump());
}

TEST(JSONSchemaConversion, SubsetOfJSONSchema) {
    struct Row {
        json input;
        json expected;
    };
    // These rows fix the fallbacks. "null" is skipped in a type list, and a schema without a
    // usable type becomes a string. A list of string choices wins over the type, whereas enum {1,
    // 2} is passed over and the type decides. "items" or "properties" alone imply array or object.
    // A bound given as the text "1" is ignored, and a single property that is not an object, here
    // "b", empties the whole property list.
    const std::vector<Row> rows{
        {{{"type", {"integer", "null"}}}, {{"kind", "integer"}}},
        {{{"type", {"null"}}}, {{"kind", "string"}}},
        {json::object(), {{"kind", "string"}}},
        {{{"type", "null"}, {"description", "ignored"}}, {{"kind", "string"}}},
        {{{"type", "number"}}, {{"kind", "number"}}},
        {{{"type", "boolean"}}, {{"kind", "boolean"}}},
        {{{"enum", {"low", "high"}}, {"type", "integer"}, {"description", "Level"}},
         {{"kind", "anyOf"}, {"name", "t"}, {"description", "Level"}, {"choices", {"low", "high"}}}},
        {{{"enum", {1, 2}}, {"type", "integer"}}, {{"kind", "integer"}}},
        {{{"items", {{"type", "integer"}}}, {"minItems", 1}, {"maxItems", 5}},
         {{"kind", "array"}, {"items", {{"kind", "integer"}}}, {"minimumElements", 1}, {"maximumElements", 5}}},
        {{{"type", "array"}, {"minItems", "1"}}, {{"kind", "array"}, {"items", {{"kind", "string"}}}}},
        {{{"properties", {{"a", {{"type", "string"}}}, {"b", true}}}},
         {{"kind", "object"}, {"name", "t"}, {"properties", json::array()}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(schemaOf("t", row.input), row.expected) << row.input.dump();
    }

    // Required properties come first and the rest follow by name, hence c, a, b, tags, although
    // the input lists b first and c third.
    const json tool{{"type", "object"},
                    {"description", "Read a file"},
                    {"properties",
                     {{"b", {{"type", "string"}}},
                      {"a", {{"type", "integer"}, {"description", "first line"}}},
                      {"c", {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}}},
                      {"tags", {{"type", "array"}, {"items", {{"enum", {"x", "y"}}}}}}}},
                    {"required", {"c"}},
                    {"additionalProperties", false}};
    const auto converted = JSONSchemaConversion::schema("read_file", tool);
    ASSERT_EQ(converted.kind, DynamicGenerationSchema::Kind::object);
    EXPECT_EQ(converted.description, "Read a file");
    std::vector<std::string> order;
    for (const auto& property : converted.properties) order.push_back(property.name);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b", "tags"}));
    EXPECT_FALSE(converted.properties[0].isOptional);
    EXPECT_TRUE(converted.properties[1].isOptional);
    EXPECT_EQ(converted.properties[1].description, "first line");
    // Nested schemas are named after their path, with "_item" for an array's element, so names
    // taken from different places in one tool stay apart.
    EXPECT_EQ(converted.properties[0].schema.name, "read_file_c");
    EXPECT_EQ(converted.properties[0].schema.properties[0].schema.kind, DynamicGenerationSchema::Kind::string);
    // The element is dereferenced below, so the test has to stop here if it is absent.
    ASSERT_TRUE(converted.properties[3].schema.element);
    EXPECT_EQ(converted.properties[3].schema.element->name, "read_file_tags_item");
    EXPECT_EQ(converted.properties[3].schema.element->choices, (std::vector<std::string>{"x", "y"}));
}

std::shared_ptr<ScriptedCloudModel> cloudModel() { return std::make_shared<ScriptedCloudModel>(); }

TEST(PrivateCloudCompute, OfferAvailabilityAndLimit) {
    // Called without a factory, the functions find no model here: nothing is offered, no route
    // exists, and the provider reports an unsupported device instead of throwing.
    EXPECT_FALSE(PrivateCloudCompute::isOffered());
    EXPECT_EQ(PrivateCloudCompute::limitNotice(), std::nullopt);
    EXPECT_EQ(AppleIntelligence::privateCloudComputeRoute(), std::nullopt);
    EXPECT_EQ(PrivateCloudComputeProvider().availability(),
              IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedDevice));

    struct Row {
        Availability state;
        bool offered;
        IntelligenceAvailability expected;
    };
    // Being offered is not the same as being usable. An ineligible device withdraws the route,
    // while a model that is not ready yet, or is unavailable for another reason, keeps it and
    // explains itself through the availability.
    const std::vector<Row> rows{
        {{Availability::Case::available, ""}, true, IntelligenceAvailability::available()},
        {{Availability::Case::deviceNotEligible, ""},
         false,
         IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedDevice)},
        {{Availability::Case::systemNotReady, ""},
         true,
         IntelligenceAvailability::of(IntelligenceAvailability::Case::modelNotReady)},
        {{Availability::Case::other, "appleIntelligenceNotEnabled"},
         true,
         IntelligenceAvailability::unknown("appleIntelligenceNotEnabled")},
    };
    for (const auto& row : rows) {
        auto model = cloudModel();
        model->state = row.state;
        const auto factory = testing::factoryOf(model);
        EXPECT_EQ(PrivateCloudCompute::isOffered(factory), row.offered);
        EXPECT_EQ(PrivateCloudComputeProvider(factory).availability(), row.expected);
        const auto route = AppleIntelligence::privateCloudComputeRoute(factory);
        // Both sides must agree before the route is opened: a missing route is right for the
        // ineligible device, and the block below runs for the offered states.
        ASSERT_EQ(route.has_value(), row.offered);
        if (route) {
            ASSERT_EQ(route->providers.size(), 1U);
            EXPECT_EQ(route->providers[0]->id(), "apple.private-cloud-compute");
            EXPECT_EQ(route->providers[0]->availability(), row.expected);
            EXPECT_EQ(route->agentClient->provider(), "apple.private-cloud-compute");
        }
    }

    auto model = cloudModel();
    const auto factory = testing::factoryOf(model);
    EXPECT_EQ(PrivateCloudCompute::limitNotice(factory), std::nullopt);
    // A reached limit without a reset date gives the bare sentence; the "Resets" part is added
    // when a date is known, as in the next case.
    model->quota = {CloudLanguageModel::QuotaUsage::Status::limitReached, false, std::nullopt};
    EXPECT_EQ(PrivateCloudCompute::limitNotice(factory), "Today's limit is reached.");
    const Date reset = Date::fromUnix(1'800'000'000);
    model->quota = {CloudLanguageModel::QuotaUsage::Status::belowLimit, true, reset};
    // The expected time is formatted with the machine's own locale and time zone, because the
    // notice is meant for the user and a fixed text would pass on some machines and fail on
    // others.
    const auto time =
        platform::DateFormatter::fromSkeleton("jm", platform::currentLocaleIdentifier(), platform::TimeZone::current())
            .string(reset);
    EXPECT_EQ(PrivateCloudCompute::limitNotice(factory), "Close to today's limit. Resets " + time + ".");
    // The quota is still close to its limit here, but a model that is not available suppresses the
    // notice.
    model->state = {Availability::Case::systemNotReady, ""};
    EXPECT_EQ(PrivateCloudCompute::limitNotice(factory), std::nullopt);
}

TEST(PrivateCloudComputeProvider, FitFollowsTheModelsWindow) {
    auto model = cloudModel();
    const PrivateCloudComputeProvider provider(testing::factoryOf(model));
    EXPECT_EQ(provider.id(), "apple.private-cloud-compute");
    EXPECT_EQ(provider.displayName(), "Private Cloud Compute");
    EXPECT_EQ(provider.modelName(IntelligenceTask::summarize), "private-cloud-compute");
    // The general budget is 32768 tokens with 8192 held back, at three characters per token. The
    // fit checks below come out differently because they follow the window the model reports.
    EXPECT_EQ(provider.contextBudget(), ContextBudget::make(32768, 8192, 3.0));
    // The instructions are empty, so the number of characters passed in is the whole input and the
    // limits can be tested to the character.
    const auto request = [](IntelligenceTask task, std::size_t characters) {
        return IntelligenceRequest{task, "", std::string(characters, 'w')};
    };
    // 4096 tokens keep 1024 for the answer: 3072 tokens of input, 9216 characters.
    EXPECT_EQ(provider.fit(request(IntelligenceTask::summarize, 9216)), ContextFit::fits);
    EXPECT_EQ(provider.fit(request(IntelligenceTask::summarize, 9217)), ContextFit::requiresChunking);
    // The same excess gives another answer for this task: a summary can be made in chunks, but
    // structuring a note needs the text in one piece.
    EXPECT_EQ(provider.fit(request(IntelligenceTask::structureNote, 9217)), ContextFit::requiresLargerModel);
    // 1000 tokens keep 256: 744 tokens, 2232 characters.
    model->window = 1000;
    EXPECT_EQ(provider.fit(request(IntelligenceTask::summarize, 2232)), ContextFit::fits);
    EXPECT_EQ(provider.fit(request(IntelligenceTask::summarize, 2233)), ContextFit::requiresChunking);
    // Unreadable or empty window: 32768 and 8192.
    for (std::optional<std::int64_t> window : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
        model->window = window;
        // 32768 - 8192 = 24576 tokens, or 73728 characters. A window of zero is treated like an
        // unreadable one, since taking it literally would leave no room for any input.
        EXPECT_EQ(provider.fit(request(IntelligenceTask::titleChat, 24576 * 3)), ContextFit::fits);
        EXPECT_EQ(provider.fit(request(IntelligenceTask::titleChat, 24576 * 3 + 1)), ContextFit::requiresLargerModel);
    }
}

TEST(PrivateCloudComputeProvider, GeneratesFromExtendingSnapshots) {
    auto model = cloudModel();
    // Snapshots hold the whole text so far, so each piece is what a snapshot adds to the last one
    // it extends. "Something else" extends nothing and yields no piece, and the repeated "Hello"
    // adds nothing.
    model->steps = {ScriptedCloudModel::snapshot("```\nHel"), ScriptedCloudModel::snapshot("```\nHello"),
                    ScriptedCloudModel::snapshot("Something else"), ScriptedCloudModel::snapshot("```\nHello"),
                    ScriptedCloudModel::snapshot("```\nHello\n```")};
    const PrivateCloudComputeProvider provider(testing::factoryOf(model));
    std::vector<std::string> pieces;
    const auto reply = provider.generateText({IntelligenceTask::structureNote, "Structure it.", "the note"},
                                             [&](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_EQ(reply, "Hello");
    // The pieces keep the code fence that the returned reply has lost, because a fence can be
    // recognised as a wrapper once the text is complete. Joined pieces may therefore differ from
    // the reply.
    EXPECT_EQ(pieces, (std::vector<std::string>{"```\nHel", "lo", "\n```"}));
    EXPECT_EQ(model->prompt, "the note");
    // The transcript holds just the instructions; the note itself travels as the prompt and must
    // not appear twice.
    ASSERT_EQ(model->transcript.entries.size(), 1U);
    const auto& opening = std::get<CloudTranscript::Instructions>(model->transcript.entries[0]);
    EXPECT_EQ(opening.text, "Structure it.");
    EXPECT_TRUE(opening.tools.empty());

    // Once the fence is removed nothing but white space is left, and that counts as no answer.
    model->steps = {ScriptedCloudModel::snapshot("```\n\n  \n```")};
    EXPECT_EQ(errorOf([&] {
                  provider.generateText({IntelligenceTask::summarize, "i", "x"});
              }).errorCase(),
              IntelligenceError::Case::emptyResponse);

    // Text that arrived before a failure does not rescue the call: the error is thrown and
    // "partial" is not returned.
    model->steps = {ScriptedCloudModel::snapshot("partial"),
                    ScriptedCloudModel::failure(
                        CloudGenerationError(CloudGenerationError::Case::exceededContextWindowSize, "too long"))};
    EXPECT_EQ(errorOf([&] {
                  // Both numbers are 32768 - 8192, taken from the provider's general budget.
                  provider.generateText({IntelligenceTask::summarize, "i", "x"});
              }),
              IntelligenceError::contextTooLarge(24576, 24576));

    // An unavailable model fails before any session is made.
    model->state = {Availability::Case::systemNotReady, ""};
    // Taken after the earlier generations, so the comparison shows that this call adds no session,
    // whatever the count was.
    const int before = model->sessions;
    EXPECT_EQ(errorOf([&] {
                  provider.generateText({IntelligenceTask::summarize, "i", "x"});
              }),
              IntelligenceError(IntelligenceError::Case::modelNotReady));
    EXPECT_EQ(model->sessions.load(), before);
}

TEST(PrivateCloudComputeProvider, ErrorTranslation) {
    using E = IntelligenceError;
    using G = CloudGenerationError::Case;
    using M = CloudModelError::Case;
    // A window of 4096 keeps 1024 for the answer, which is where the 3072 in the context error
    // below comes from.
    const auto budget = ContextBudget::reservingRoomToAnswer(4096);
    // The parameter is taken by value with its exact type, because make_exception_ptr stores a
    // copy of the static type. A parameter of a common base class would slice the error and lose
    // what the translation looks at.
    const auto of = [&](auto error) {
        return PrivateCloudComputeProvider::tovuError(std::make_exception_ptr(error), budget);
    };
    EXPECT_EQ(of(CloudModelError(M::networkFailure, "offline")), E(E::Case::networkUnavailable));
    EXPECT_EQ(of(CloudModelError(M::quotaLimitReached, "quota")), E(E::Case::quotaExceeded));
    // Must follow the quota translation above, which writes this line as a side effect. The error
    // carries no reset date, hence "unknown".
    const auto logged = llmMessages();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Private Cloud Compute quota reached; resets unknown"),
              logged.end());
    EXPECT_EQ(of(CloudModelError(M::serviceUnavailable, "down")),
              E::unavailable("Apple's server model is unavailable. Try again later."));
    EXPECT_EQ(of(CloudModelError(M::other, "strange")), E::generationFailed("strange"));
    EXPECT_EQ(of(CloudGenerationError(G::exceededContextWindowSize, "")), E::contextTooLarge(3072, 3072));
    EXPECT_EQ(of(CloudGenerationError(G::assetsUnavailable, "")), E(E::Case::modelNotReady));
    EXPECT_EQ(of(CloudGenerationError(G::guardrailViolation, "")), E(E::Case::refused));
    EXPECT_EQ(of(CloudGenerationError(G::refusal, "")), E(E::Case::refused));
    EXPECT_EQ(of(CloudGenerationError(G::unsupportedGuide, "")),
              E::generationFailed("The model could not use the requested format."));
    EXPECT_EQ(of(CloudGenerationError(G::unsupportedLanguageOrLocale, "")), E(E::Case::unsupportedLanguage));
    EXPECT_EQ(of(CloudGenerationError(G::decodingFailure, "")),
              E::generationFailed("The model's answer could not be read."));
    EXPECT_EQ(of(CloudGenerationError(G::rateLimited, "")), E(E::Case::rateLimited));
    EXPECT_EQ(of(CloudGenerationError(G::concurrentRequests, "")), E(E::Case::rateLimited));
    // The text "odd" is replaced by a fixed sentence, whereas an unclassified CloudModelError
    // above passes its own text on.
    EXPECT_EQ(of(CloudGenerationError(G::other, "odd")), E::generationFailed("The request failed."));
    EXPECT_EQ(of(platform::URLError(platform::URLErrorCode::notConnectedToInternet)), E(E::Case::networkUnavailable));
    // A lost connection is not reported as being offline; it keeps the URL error's own text.
    const platform::URLError lost(platform::URLErrorCode::networkConnectionLost);
    EXPECT_EQ(of(lost), E::generationFailed(lost.what()));
    // An exception of no special type still becomes an IntelligenceError and keeps its message.
    EXPECT_EQ(of(std::runtime_error("boom")), E::generationFailed("boom"));
}

// A turn's request over the vault's tools, with a runner that records every call.
struct Turn {
    // The runner captures this, so the Turn has to outlive every request copied from it; such
    // copies still record into this object. The mutex member also keeps a Turn from being copied
    // or moved.
    Turn() {
        request.instructions = "Be helpful.";
        request.messages = {user("Earlier question"), assistant("Earlier answer"), user("What is in a.md?")};
        // One tool has parameters that parse to a JSON object. "broken" does not parse and "listy"
        // parses to an array, so both are dropped from the session.
        request.tools = {{"read_file", "Read a file", R"({"type":"object","properties":{"path":{"type":"string"}}})"},
                         {"broken", "Not JSON", "{not json"},
                         {"listy", "An array", R"(["not", "an", "object"])"}};
        request.runTool = [this](const AgentToolCall& call) {
            // Tools may be called from another thread than the test's, so the record is guarded.
            std::lock_guard guard(lock);
            ran.push_back(call);
            return output;
        };
    }
    // Characters the opening of a turn uses up: instructions, question, history, and the
    // description and parameters of the tools. The two dropped tools are counted too, but names
    // are not. For this request the sum is 57 + 116 = 173.
    std::int64_t used() const {
        std::int64_t total = graphemeCount(request.instructions) + graphemeCount("What is in a.md?") +
                             graphemeCount("Earlier question") + graphemeCount("Earlier answer");
        for (const auto& tool : request.tools)
            total += graphemeCount(tool.description) + graphemeCount(tool.parameters);
        return total;
    }
    AgentTurnRequest request;
    std::mutex lock;
    std::vector<AgentToolCall> ran;
    std::string output = "file body";
};

TEST(PrivateCloudComputeAgentClient, TurnWithToolsHistoryAndBudgets) {
    auto model = cloudModel();
    model->window = 4096;
    // The snapshot after the tool call repeats the text from before it, so streaming has to carry
    // its position across the call; otherwise "It says" would be delivered twice.
    model->steps = {ScriptedCloudModel::snapshot("It says"),
                    ScriptedCloudModel::toolCall("read_file", {{"path", "a.md"}}),
                    ScriptedCloudModel::snapshot("It says hello.")};
    PrivateCloudComputeAgentClient client("apple.private-cloud-compute", testing::factoryOf(model));
    EXPECT_FALSE(client.searchesWeb());
    Turn turn;
    std::string streamed;
    const auto response = client.respond(
        turn.request, [&](std::string_view piece) { streamed += piece; }, platform::CancellationToken());

    EXPECT_EQ(response.text, "It says hello.");
    EXPECT_EQ(streamed, "It says hello.");
    // toolCalls would ask the caller to run something. The call was already run inside the turn,
    // so it is reported under executedToolCalls instead.
    EXPECT_TRUE(response.toolCalls.empty());
    EXPECT_TRUE(response.webCitations.empty());
    EXPECT_EQ(response.webSearchCalls, 0);
    EXPECT_EQ(response.usage, std::nullopt);
    EXPECT_EQ(response.servedModel, std::nullopt);
    ASSERT_EQ(response.executedToolCalls.size(), 1U);
    EXPECT_EQ(response.executedToolCalls[0].call.name, "read_file");
    // Compared as parsed JSON, so spacing in the serialised arguments does not matter.
    EXPECT_EQ(json::parse(response.executedToolCalls[0].call.arguments), (json{{"path", "a.md"}}));
    EXPECT_EQ(response.executedToolCalls[0].output, "file body");
    ASSERT_EQ(turn.ran.size(), 1U);
    // The runner and the response must see the same id, or a caller could not match a recorded
    // call to its result.
    EXPECT_EQ(turn.ran[0].id, response.executedToolCalls[0].call.id);

    EXPECT_EQ(model->prompt, "What is in a.md?");
    EXPECT_EQ(model->toolNames, std::vector<std::string>{"read_file"});
    const auto logged = llmMessages();
    // An agent turn keeps 512 of 4096 tokens for the answer, not the quarter used for single
    // requests: 3584 * 3 = 10752 characters, less the opening's 173, leaves 10579 for tool
    // outputs.
    const auto budget = (4096 - 512) * 3 - turn.used();
    const auto line =
        "PCC agent request: context=4096 messages=3 history=1 tools=1 dropped=broken,listy openingChars=" +
        std::to_string(turn.used()) + " toolChars=" + std::to_string(budget);
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;

    const auto& entries = model->transcript.entries;
    // Instructions, then the earlier question and its answer. The current question is sent as the
    // prompt, so a fourth entry would mean it was given twice.
    ASSERT_EQ(entries.size(), 3U);
    const auto& opening = std::get<CloudTranscript::Instructions>(entries[0]);
    EXPECT_EQ(opening.text, "Be helpful.");
    ASSERT_EQ(opening.tools.size(), 1U);
    EXPECT_EQ(opening.tools[0].parameters.root.name, "read_file");
    EXPECT_EQ(std::get<CloudTranscript::Prompt>(entries[1]).text, "Earlier question");
    EXPECT_EQ(std::get<CloudTranscript::Response>(entries[2]).text, "Earlier answer");
}

TEST(PrivateCloudComputeAgentClient, ToolOutputIsRationedButEveryCallRuns) {
    struct Row {
        std::int64_t remaining;
        std::size_t outputLength;
        std::string expected;  // "" : a cut output of exactly `remaining` characters
        std::int64_t after;
    };
    // A remainder of 400 or less counts as a full window: even 10 characters are then replaced by
    // the notice and the rest is forfeited. With 401 left the output is cut to fit, and an output
    // of exactly the remaining size goes through whole.
    const std::vector<Row> rows{
        {401, 1000, "", 0},
        {400, 10, std::string(CloudToolCalls::windowFull), 0},
        {500, 500, std::string(500, 'o'), 0},
        {1000, 10, std::string(10, 'o'), 990},
    };
    for (const auto& row : rows) {
        auto calls = std::make_shared<CloudToolCalls>();
        // The budget belongs to the shared record, not to the tool, so that several tools of a
        // turn draw on the same amount.
        calls->setRemaining(row.remaining);
        int ran = 0;
        CloudTool tool(
            "read_file", "", {},
            [&](const AgentToolCall&) {
                ++ran;
                return std::string(row.outputLength, 'o');
            },
            calls);
        const auto answer = tool.call({{"path", "a.md"}});
        if (row.expected.empty()) {
            // The marker is part of the 401 characters, not added on top of them.
            EXPECT_EQ(graphemeCount(answer), static_cast<std::size_t>(row.remaining));
            EXPECT_TRUE(answer.ends_with(AgentHistory::truncationMarker));
        } else {
            EXPECT_EQ(answer, row.expected);
        }
        EXPECT_EQ(calls->remaining(), row.after);
        // The tool runs even when its output cannot be shown, since a call may have effects beyond
        // its answer.
        EXPECT_EQ(ran, 1);
        ASSERT_EQ(calls->calls().size(), 1U);
        EXPECT_EQ(calls->calls()[0].output.size(), row.outputLength) << "the record keeps the whole output";
    }

    // Calls from several threads at once never hand out more than the budget.
    auto calls = std::make_shared<CloudToolCalls>();
    // Forty calls of 3000 characters ask for 120000. Sixteen whole answers use 48000, the next is
    // cut to the last 2000, and later calls get the notice.
    calls->setRemaining(50'000);
    CloudTool tool(
        "read_file", "", {}, [](const AgentToolCall&) { return std::string(3000, 'o'); }, calls);
    std::atomic<std::int64_t> shown = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto answer = tool.call(json::object());
                // The notice is not charged to the budget, so counting it would push the sum over
                // the limit.
                if (answer != CloudToolCalls::windowFull) shown += static_cast<std::int64_t>(graphemeCount(answer));
            }
        });
    }
    // Joining first makes the record complete and keeps the locals captured by reference alive
    // until the threads are done.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls->calls().size(), 40U);
    EXPECT_LE(shown.load(), 50'000);
    EXPECT_EQ(calls->remaining(), 0);
}

TEST(PrivateCloudComputeAgentClient, FailuresOfATurn) {
    auto model = cloudModel();
    PrivateCloudComputeAgentClient client("apple.private-cloud-compute", testing::factoryOf(model));
    Turn turn;
    const platform::CancellationToken token;

    auto noTools = turn.request;
    // An empty function means the caller supplied no way to run tools, and the turn is refused
    // with its own message.
    noTools.runTool = nullptr;
    EXPECT_EQ(errorOf([&] { client.respond(noTools, token); }),
              IntelligenceError::generationFailed("Private Cloud Compute was not given the vault's tools."));
    auto noQuestion = turn.request;
    // Without a user message there is no prompt to send.
    noQuestion.messages = {assistant("hello")};
    EXPECT_EQ(errorOf([&] { client.respond(noQuestion, token); }).errorCase(), IntelligenceError::Case::emptyResponse);

    // Only white space, although a tool ran.
    model->steps = {ScriptedCloudModel::toolCall("read_file", json::object()), ScriptedCloudModel::snapshot(" \n ")};
    EXPECT_EQ(errorOf([&] { client.respond(turn.request, token); }).errorCase(),
              IntelligenceError::Case::emptyResponse);
    // One run in total: the two refused turns above did not reach a tool, and the blank answer
    // does not undo this call.
    EXPECT_EQ(turn.ran.size(), 1U);

    // An unreadable window counts as 32768; an exceeded one is reported against it.
    model->window.reset();
    model->steps = {ScriptedCloudModel::failure(
        CloudGenerationError(CloudGenerationError::Case::exceededContextWindowSize, "window exceeded"))};
    // 32768 less the quarter kept for an answer, the same figures the provider reports.
    EXPECT_EQ(errorOf([&] { client.respond(turn.request, token); }), IntelligenceError::contextTooLarge(24576, 24576));
    const auto logged = llmMessages();
    // The model's own message goes to the log, because the error shown to the caller carries just
    // the sizes.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "PCC agent turn failed: window exceeded"), logged.end());

    model->state = {Availability::Case::deviceNotEligible, ""};
    EXPECT_EQ(errorOf([&] { client.respond(turn.request, token); }),
              IntelligenceError(IntelligenceError::Case::unsupportedDevice));
}

TEST(PrivateCloudComputeAgentClient, TranscriptLeavesOutCallsWithUnreadableArguments) {
    // "{oops" does not parse, so the second call cannot be expressed as JSON arguments. Its output
    // has to go with it, or the transcript would hold an output that answers no call.
    const std::vector<AgentHistory::Exchange> history{
        {"Q1", "A1", {{readCall("good"), "out-good"}, {readCall("bad", "{oops"), "out-bad"}}}};
    const auto transcript = PrivateCloudComputeAgentClient::transcript("Be brief.", {}, history);
    // Instructions, question, calls, one output and the answer; with the bad output kept there
    // would be six.
    ASSERT_EQ(transcript.entries.size(), 5U);
    EXPECT_EQ(std::get<CloudTranscript::Prompt>(transcript.entries[1]).text, "Q1");
    const auto& calls = std::get<CloudTranscript::ToolCalls>(transcript.entries[2]);
    ASSERT_EQ(calls.calls.size(), 1U);
    EXPECT_EQ(calls.calls[0].id, "good");
    EXPECT_EQ(calls.calls[0].arguments, (json{{"path", "a.md"}}));
    const auto& output = std::get<CloudTranscript::ToolOutput>(transcript.entries[3]);
    EXPECT_EQ(output.id, "good");
    EXPECT_EQ(output.text, "out-good");
    EXPECT_EQ(std::get<CloudTranscript::Response>(transcript.entries[4]).text, "A1");
}

// An agent client that answers with its own name.
class NamedClient : public AgentModelClient {
public:
    explicit NamedClient(std::string name) : name_(std::move(name)) {}
    std::string provider() const override { return name_; }
    bool searchesWeb() const override { return name_ == "openai"; }
    // Answers whole and ignores both arguments. The streaming form used below still has to deliver
    // this text as a piece.
    AgentTurnResponse respond(const AgentTurnRequest&, const platform::CancellationToken&) override {
        AgentTurnResponse response;
        response.text = name_;
        return response;
    }

private:
    std::string name_;
};

TEST(RouteFollowingAgentClient, FollowsTheRouteInEffect) {
    auto box = std::make_shared<RouteBox>(IntelligenceRoute::openAI);
    // Just one route has a client, so switching the box to another route exercises the case
    // without one.
    RouteFollowingAgentClient client(box, {{IntelligenceRoute::openAI, std::make_shared<NamedClient>("openai")}});
    const platform::CancellationToken token;
    EXPECT_EQ(client.provider(), "openai");
    EXPECT_TRUE(client.searchesWeb());
    EXPECT_EQ(client.respond(AgentTurnRequest{}, token).text, "openai");
    std::string streamed;
    EXPECT_EQ(client
                  .respond(
                      AgentTurnRequest{}, [&](std::string_view piece) { streamed += piece; }, token)
                  .text,
              "openai");
    EXPECT_EQ(streamed, "openai");

    // The client is not rebuilt: it reads the box on each call, so a change of route takes effect
    // at once.
    box->setCurrent(IntelligenceRoute::privateCloudCompute);
    // Without a client for the route, the route's own name stands in for the provider, and web
    // search counts as absent.
    EXPECT_EQ(client.provider(), "privateCloudCompute");
    EXPECT_FALSE(client.searchesWeb());
    // The queries above answer quietly, but asking for a response throws, and what() carries the
    // sentence unchanged so it can be shown to the user.
    EXPECT_EQ(errorOf([&] { client.respond(AgentTurnRequest{}, token); }),
              IntelligenceError::unavailable("Ask AI isn't set up on this device."));
    EXPECT_EQ(std::string(IntelligenceError::unavailable("Ask AI isn't set up on this device.").what()),
              "Ask AI isn't set up on this device.");
}

}  // namespace
}  // namespace tovu
