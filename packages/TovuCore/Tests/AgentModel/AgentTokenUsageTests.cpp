/*
 * Checks two ways of reading token counts that differ in strictness: a Responses usage object that
 * cannot be used gives nullopt, while the type's own JSON form throws.
 */
#include "TovuCore/AgentModel/AgentTokenUsage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// The expected numbers are input, cached input, output and reasoning. Both totals must be
// integers, so "120" and 1.5 give nullopt; a details value of the wrong type counts as 0 and
// leaves the totals intact.
TEST(AgentTokenUsage, ReadsTheResponsesUsageObject) {
    struct Case {
        const char* usage;
        std::optional<AgentTokenUsage> expected;
    };
    const std::vector<Case> cases{
        {R"({"input_tokens":120,"output_tokens":40})", AgentTokenUsage{120, 0, 40, 0}},
        {R"({"input_tokens":120,"output_tokens":40,"input_tokens_details":{"cached_tokens":100},)"
         R"("output_tokens_details":{"reasoning_tokens":32},"total_tokens":160})",
         AgentTokenUsage{120, 100, 40, 32}},
        {R"({"input_tokens":1,"output_tokens":2,"input_tokens_details":5,)"
         R"("output_tokens_details":{"reasoning_tokens":"7"}})",
         AgentTokenUsage{1, 0, 2, 0}},
        {R"({"input_tokens":120,"input_tokens_details":{"cached_tokens":100}})", std::nullopt},
        {R"({"input_tokens":"120","output_tokens":40})", std::nullopt},
        {R"({"input_tokens":1.5,"output_tokens":40})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto json = nlohmann::json::parse(c.usage);
        EXPECT_EQ(AgentTokenUsage::fromResponsesUsage(&json), c.expected) << c.usage;
    }
    // A null pointer reads as no usage, without an exception.
    EXPECT_EQ(AgentTokenUsage::fromResponsesUsage(nullptr), std::nullopt);
}

TEST(AgentTokenUsage, JsonFormNeedsAllFourIntegers) {
    AgentTokenUsage usage{10, 2, 5, 1};
    nlohmann::json json = usage;
    // Plain json sorts its keys, which puts cachedInput first although it is the second field.
    EXPECT_EQ(json.dump(), R"({"cachedInput":2,"input":10,"output":5,"reasoning":1})");
    EXPECT_EQ(json.get<AgentTokenUsage>(), usage);
    for (const char* bad :
         {R"({"input":10,"cachedInput":2,"output":5})", R"({"input":10,"cachedInput":2,"output":5,"reasoning":"1"})",
          R"({"input":10,"cachedInput":2,"output":5,"reasoning":null})"}) {
        // Unlike the details above, a missing, null or text reasoning is not taken as 0 here.
        EXPECT_THROW(nlohmann::json::parse(bad).get<AgentTokenUsage>(), nlohmann::json::exception) << bad;
    }
}

}  // namespace
}  // namespace tovu
