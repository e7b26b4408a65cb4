#pragma once

#include "TovuCore/AgentChat/AgentTurnTiming.h"
#include "TovuCore/AgentChat/ChatRecords.h"
#include "TovuCore/AgentModel/AgentTokenUsage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A developer's account of how the agent handled each question of one stored chat: the question
// and its final answer, when it was asked, the turn's timings, the model rounds with their time,
// usage, served model and failure, and every tool step with a problem mark. A pure function of the
// chat file; any thread. Lengths count user-perceived characters.
struct ChatAnalysis {
    enum class Problem { failed, empty, repeated, large };

    struct ToolStep {
        std::string id;
        std::string name;
        // As the model sent them.
        std::string arguments;
        // The content of the tool result with this call's id; empty when the transcript has none.
        std::string output;
        std::optional<double> seconds;
        std::optional<Problem> problem;

        friend bool operator==(const ToolStep&, const ToolStep&) = default;
    };

    // One model call of a turn, with the tool calls it asked for.
    struct Round {
        std::int64_t id = 0;
        std::optional<double> seconds;
        std::optional<AgentTokenUsage> usage;
        std::optional<std::string> servedModel;
        std::optional<std::string> failure;
        std::vector<ToolStep> tools;

        friend bool operator==(const Round&, const Round&) = default;
    };

    struct Turn {
        std::int64_t id = 0;
        std::string question;
        // The last non-empty text of the turn's assistant messages.
        std::optional<std::string> answer;
        // When the shown question was written; none when no shown message matched.
        std::optional<Date> askedAt;
        std::vector<AgentTurnTiming> timings;
        std::vector<Round> rounds;

        // The three sums are none for a turn without timings.
        std::optional<double> seconds() const;
        std::optional<double> modelSeconds() const;
        std::optional<double> toolSeconds() const;
        double approvalSeconds() const;
        // The steps of every round, in order.
        std::vector<ToolStep> tools() const;
        // The steps whose problem is waste.
        std::vector<ToolStep> wastedTools() const;
        // Field by field over the rounds that have usage; none when none has.
        std::optional<AgentTokenUsage> usage() const;
        std::int64_t toolOutputCharacters() const;

        friend bool operator==(const Turn&, const Turn&) = default;
    };

    // Above this many characters an output is a large result.
    static constexpr std::size_t largeOutputCharacters = 8000;

    std::string title;
    std::string model;
    Date createdAt;
    std::vector<Turn> turns;

    static ChatAnalysis analyze(const ChatFile& file);

    // Whether a tool's output says it found nothing: its first line begins with one of the tools'
    // found-nothing texts, or every line is "<label>: " followed by one (one line per vault).
    static bool isEmptyResult(std::string_view output);

    friend bool operator==(const ChatAnalysis&, const ChatAnalysis&) = default;
};

std::string_view rawValue(ChatAnalysis::Problem problem);
std::optional<ChatAnalysis::Problem> chatAnalysisProblem(std::string_view raw);
// "failed", "found nothing", "repeated", "large result".
std::string_view label(ChatAnalysis::Problem problem);
// Failed, empty and repeated steps were wasted; a large one was not.
bool isWaste(ChatAnalysis::Problem problem);

}  // namespace tovu
