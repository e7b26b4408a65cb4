/*
 * Checks how a turn's model calls and tool runs are timed, and how the result is stored as JSON.
 * The clock takes the time from a function it is given, so the first test moves a plain variable
 * instead of waiting. Calls and runs are collected as they are reported, and finish turns them
 * into an AgentTurnTiming. The second test writes such a timing to JSON, reads it back and then
 * breaks the JSON in one place at a time.
 */
#include "TovuCore/AgentChat/AgentTurnTiming.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

const Date start = Date::fromUnix(1738314900.75);  // 2025-01-31T09:15:00.750Z

TEST(AgentTurnClock, RecordsCallsAndToolsSortedByStart) {
    // The clock's function captures this by reference, so adding to it moves the clock's time.
    double now = start.unixSeconds();
    const auto id = platform::Uuid::random();
    AgentTurnClock clock(id, [&] { return Date::fromUnix(now); });
    // Finishing does not close the clock: the calls recorded afterwards still appear in the second
    // finish.
    auto empty = clock.finish(0);
    EXPECT_TRUE(empty.modelCalls.empty());
    EXPECT_EQ(empty.modelSeconds(), 0);
    EXPECT_EQ(nlohmann::json(empty)["tools"].dump(), "[]");

    clock.record({start, 2.0, "gpt", std::nullopt, std::nullopt, 1, std::nullopt});
    now += 5;
    // A run ends when it is reported: the clock stands at start + 5 and B began at start + 3,
    // which gives the 2 seconds checked below.
    clock.toolRun("B", start.addingSeconds(3), "tool_error: nope");
    clock.toolRun("A", start.addingSeconds(1), "");
    clock.toolRun("C", start.addingSeconds(1), "e\u0301\U0001F1E9\U0001F1EA");
    clock.toolRun("D", start.addingSeconds(4), " tool_error:");
    clock.toolRun("E", start.addingSeconds(4), "Tool_error:");
    now += 30;
    auto timing = clock.finish(30);
    EXPECT_EQ(timing.turnID, id);
    // Counted from the clock's creation: 5 + 30 = 35, with the 30 seconds of approval included and
    // also reported separately.
    EXPECT_DOUBLE_EQ(timing.seconds, 35);
    EXPECT_DOUBLE_EQ(timing.approvalSeconds, 30);
    std::vector<std::string> order;
    for (const auto& tool : timing.tools) order.push_back(tool.name);
    // Runs with the same start keep the order they were reported in: A before C at 1 second, D
    // before E at 4.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C", "B", "D", "E"}));
    EXPECT_EQ(timing.tools[0].outputCharacters, 0);
    EXPECT_FALSE(timing.tools[0].failed);
    // Characters as a reader sees them: e with its combining accent is one and the two flag
    // symbols are one, so four code points count as 2.
    EXPECT_EQ(timing.tools[1].outputCharacters, 2);
    EXPECT_TRUE(timing.tools[2].failed);
    // The failure mark counts only at the very start and in lower case, so D's leading space and
    // E's capital letter both leave the run unfailed.
    EXPECT_FALSE(timing.tools[3].failed);
    EXPECT_FALSE(timing.tools[4].failed);
    EXPECT_DOUBLE_EQ(timing.tools[2].seconds, 2);
    EXPECT_GT(timing.toolSeconds(), 0);
}

TEST(AgentTurnTiming, JsonFormIsStrictAndDropsFractionsOfSeconds) {
    AgentTurnTiming timing{platform::Uuid::random(),
                           start,
                           3.5,
                           {{start, 1.25, "gpt", "gpt-served", AgentTokenUsage{10, 2, 5, 1}, 2, std::nullopt},
                            {start, 0.5, "gpt", std::nullopt, std::nullopt, 0, "LLMError.upstream(500)"}},
                           {{"search", start, 0.25, 12, false}},
                           1.0};
    nlohmann::json json = timing;
    EXPECT_EQ(json["startedAt"], "2025-01-31T09:15:00Z");
    EXPECT_EQ(json["turnID"], timing.turnID.uuidString());
    EXPECT_FALSE(json["modelCalls"][1].contains("usage"));
    EXPECT_FALSE(json["modelCalls"][1].contains("servedModel"));
    EXPECT_FALSE(json["modelCalls"][0].contains("failure"));
    auto back = json.get<AgentTurnTiming>();
    EXPECT_EQ(back.startedAt.unixSeconds(), 1738314900);
    // The fraction .75 is lost in the text form, so the starts are put back before everything else
    // is compared for equality.
    back.startedAt = start;
    for (auto& call : back.modelCalls) call.startedAt = start;
    for (auto& tool : back.tools) tool.startedAt = start;
    EXPECT_EQ(back, timing);

    auto withNull = json;
    // An optional field may be null as well as absent; both read as no value.
    withNull["modelCalls"][0]["servedModel"] = nullptr;
    EXPECT_EQ(withNull.get<AgentTurnTiming>().modelCalls[0].servedModel, std::nullopt);
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> broken{
        {"call without toolCalls", [](auto& j) { j["modelCalls"][0].erase("toolCalls"); }},
        {"no approvalSeconds", [](auto& j) { j.erase("approvalSeconds"); }},
        {"failed as text", [](auto& j) { j["tools"][0]["failed"] = "false"; }},
        {"usage incomplete", [](auto& j) { j["modelCalls"][0]["usage"].erase("reasoning"); }},
        {"turn id not a UUID", [](auto& j) { j["turnID"] = "x"; }},
    };
    // Each change is made to a fresh copy, so one failure cannot hide another.
    for (const auto& [what, change] : broken) {
        auto copy = json;
        change(copy);
        EXPECT_THROW(copy.get<AgentTurnTiming>(), nlohmann::json::exception) << what;
    }
}

}  // namespace
}  // namespace tovu
