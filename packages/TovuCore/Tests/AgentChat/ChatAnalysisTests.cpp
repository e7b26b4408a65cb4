/*
 * Checks how ChatAnalysis::analyze turns a ChatFile into turns, rounds and tool steps. The small
 * builders make transcript messages, shown questions and timings, and chat() joins them into a
 * file held in memory, so most cases reach the analysis without touching a disk. A transcript
 * alone gives turns and tool problems; the shown messages add when a question was asked, and the
 * timings add durations, usage and failures. The last case sends the same records through a
 * ChatArchive and expects an equal analysis.
 */
#include "TovuCore/AgentChat/ChatAnalysis.h"

#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Problem = ChatAnalysis::Problem;

// Question and timing moments are written as offsets from this one, so only the distances between
// them matter.
const Date chatStart = *platform::parseIso8601("2025-03-14T09:00:00Z");

AgentMessage user(std::string text) { return AgentMessage{AgentMessage::User{std::move(text)}}; }
AgentMessage assistant(std::optional<std::string> text, std::vector<AgentToolCall> calls = {}) {
    return AgentMessage{AgentMessage::Assistant{std::move(text), std::move(calls)}};
}
AgentMessage result(std::string id, std::string name, std::string content) {
    return AgentMessage{AgentMessage::ToolResult{std::move(id), std::move(name), std::move(content), {}}};
}
AgentToolCall analysisCall(std::string id, std::string name, std::string arguments = "{}") {
    return AgentToolCall{std::move(id), std::move(name), std::move(arguments)};
}

// The id is random and the transcript's user messages carry none, so a question can be paired with
// its turn only by text and order.
ChatShownMessage asked(std::string text, Date at) {
    ChatShownMessage message;
    message.id = platform::Uuid::random();
    message.text = std::move(text);
    message.writtenAt = at;
    return message;
}

// The served name is built from the duration, which lets a test tell which call filled a round:
// 1.5 gives "served-1.500000", as std::to_string prints six decimals. The start is chatStart
// whatever the turn, so a call's place comes from its AgentTurnTiming.
AgentTurnTiming::ModelCall modelCall(double seconds, std::optional<AgentTokenUsage> usage = std::nullopt,
                                     std::optional<std::string> failure = std::nullopt) {
    return AgentTurnTiming::ModelCall{chatStart, seconds, "gpt-5", "served-" + std::to_string(seconds),
                                      usage,     0,       failure};
}

// Tool runs all start at startedAt, so only their order in the vector tells them apart.
AgentTurnTiming timing(Date startedAt, std::vector<AgentTurnTiming::ModelCall> calls,
                       std::vector<std::pair<std::string, double>> runs = {}, double approval = 0) {
    AgentTurnTiming value;
    value.turnID = platform::Uuid::random();
    value.startedAt = startedAt;
    value.modelCalls = std::move(calls);
    for (const auto& [name, seconds] : runs) {
        value.tools.push_back(AgentTurnTiming::ToolRun{name, startedAt, seconds, 0, false});
    }
    // The sums read modelCalls and tools, so both must be filled first. Calls of 1.5, 0.5 and
    // 0.25, runs of 0.1 and 0.2 and an approval of 2 give about 4.55.
    value.seconds = value.modelSeconds() + value.toolSeconds() + approval;
    value.approvalSeconds = approval;
    return value;
}

ChatFile chat(std::vector<AgentMessage> transcript, std::vector<ChatShownMessage> shown = {},
              std::vector<AgentTurnTiming> timings = {}) {
    ChatFile file;
    file.header = ChatHeader{1, platform::Uuid::random(), "Plans", "gpt-5", chatStart, "", std::nullopt};
    file.transcript = std::move(transcript);
    file.shown = std::move(shown);
    file.timings = std::move(timings);
    return file;
}

// Flattens the steps of all rounds in call order; nullopt stands for a step without a problem.
std::vector<std::optional<Problem>> problems(const ChatAnalysis::Turn& turn) {
    std::vector<std::optional<Problem>> result;
    for (const auto& step : turn.tools()) result.push_back(step.problem);
    return result;
}

// The rows fix the rule: an output counts as empty when it starts with a known phrase, whatever
// follows, or when each non-blank line is a label followed by such a phrase. One labelled line
// with a real result, a line without a label or a leading space makes it false, and so does an
// output with no text at all.
TEST(ChatAnalysis, TellsFoundNothingOutputs) {
    const struct {
        const char* output;
        bool empty;
    } cases[] = {
        {"No notes matched \u201Cx\u201D.", true},
        {"No text matched.\nmore", true},
        {"No file paths matched", true},
        {"Directory is empty", true},
        {"No vault has notes", true},
        {"This vault has no notes.", true},
        {"Notes: No notes matched \u201Cx\u201D.\nWork: No notes matched \u201Cx\u201D.", true},
        {"Notes: No notes matched \u201Cx\u201D.\n\nWork: Directory is empty\n", true},
        {"Notes: No notes matched \u201Cx\u201D.\nWork: 3 notes", false},
        {"Notes: No notes matched\nno label here", false},
        {" No notes matched", false},
        {"", false},
        {"\n\n", false},
        {"Found 3 notes", false},
    };
    for (const auto& row : cases) EXPECT_EQ(ChatAnalysis::isEmptyResult(row.output), row.empty) << row.output;
}

TEST(ChatAnalysis, MarksTheProblemsOfToolSteps) {
    const std::string big(8000, 'a');
    std::string bigAccents;
    // Each round adds an "e" and a combining accent: three bytes and two code points, but one
    // character to a reader. The 24000 bytes must count as 8000 characters, or c5 would be marked
    // large.
    for (int index = 0; index < 8000; ++index) bigAccents += "e\u0301";
    // The call before Q1 belongs to no question and must vanish with its result. c2 repeats c1
    // exactly but also fails, c3 is one character longer than big, and c6 never gets a result.
    const auto file = chat({
        assistant("before any question", {analysisCall("c0", "search_notes")}),
        result("c0", "search_notes", "dropped"),
        user("Q1"),
        assistant(
            std::nullopt,
            {analysisCall("c1", "read_file", "{\"path\":\"a\"}"), analysisCall("c2", "read_file", "{\"path\":\"a\"}"),
             analysisCall("c3", "read_file", "{\"path\": \"a\"}"), analysisCall("c4", "search_notes"),
             analysisCall("c5", "search_notes", "{\"q\":1}"), analysisCall("c6", "list_directory")}),
        result("c1", "read_file", big),
        result("c2", "read_file", "tool_error: read_file did not work"),
        result("c3", "read_file", big + "b"),
        result("c4", "search_notes", "No notes matched \u201Cx\u201D."),
        result("c5", "search_notes", bigAccents),
        assistant("Answer one"),
        user("Q2"),
        assistant(std::nullopt, {analysisCall("c7", "read_file", "{\"path\":\"a\"}")}),
        result("c7", "read_file", "fresh turn"),
        result("c7", "read_file", "a later result replaces"),
        assistant(""),
    });
    const auto analysis = ChatAnalysis::analyze(file);
    EXPECT_EQ(analysis.title, "Plans");
    ASSERT_EQ(analysis.turns.size(), 2u);
    const auto& first = analysis.turns[0];
    EXPECT_EQ(first.question, "Q1");
    EXPECT_EQ(first.answer, "Answer one");
    // In order c1 to c6. 8000 characters are still fine and 8001 are large; for c2 failure
    // outranks repetition.
    EXPECT_EQ(problems(first), (std::vector<std::optional<Problem>>{std::nullopt, Problem::failed, Problem::large,
                                                                    Problem::empty, std::nullopt, std::nullopt}));
    EXPECT_EQ(first.tools()[5].output, "");
    // c2 failed and c4 found nothing; the large c3 is not counted as waste.
    EXPECT_EQ(first.wastedTools().size(), 2u);
    // One term for each of c1 to c5, in characters: the curly quotes in c4's output count as one
    // each, giving 21. c6 adds nothing.
    EXPECT_EQ(first.toolOutputCharacters(), 8000 + 34 + 8001 + 21 + 8000);
    const auto& second = analysis.turns[1];
    // An empty closing text is no answer, though its message still makes the second round.
    EXPECT_EQ(second.answer, std::nullopt);
    // c7 makes the same call as c1, but the comparison starts afresh with each turn.
    EXPECT_EQ(problems(second), std::vector<std::optional<Problem>>{std::nullopt});
    EXPECT_EQ(second.tools()[0].output, "a later result replaces");
    EXPECT_EQ(second.rounds.size(), 2u);
    EXPECT_EQ(label(Problem::empty), "found nothing");
    EXPECT_EQ(label(Problem::large), "large result");
    EXPECT_FALSE(isWaste(Problem::large));
    // Parsing takes the problem's own name; the label displayed for empty is not accepted.
    EXPECT_EQ(chatAnalysisProblem("repeated"), Problem::repeated);
    EXPECT_EQ(chatAnalysisProblem("found nothing"), std::nullopt);
}

// c2 repeats c1 but fails, so it reads as failed; c3 has the same arguments under another tool
// name, and c4 sits in a new turn, so neither is a repeat.
TEST(ChatAnalysis, RepeatedMeansTheSameCallEarlierInTheSameTurn) {
    const auto analysis = ChatAnalysis::analyze(chat({
        user("Q1"),
        assistant(std::nullopt, {analysisCall("c1", "search_notes", "{\"q\":\"x\"}")}),
        assistant(std::nullopt, {analysisCall("c2", "search_notes", "{\"q\":\"x\"}"),
                                 analysisCall("c3", "glob_files", "{\"q\":\"x\"}")}),
        result("c2", "search_notes", "tool_error: boom"),
        user("Q2"),
        assistant(std::nullopt, {analysisCall("c4", "search_notes", "{\"q\":\"x\"}")}),
    }));
    EXPECT_EQ(problems(analysis.turns[0]),
              (std::vector<std::optional<Problem>>{std::nullopt, Problem::failed, std::nullopt}));
    EXPECT_EQ(problems(analysis.turns[1]), std::vector<std::optional<Problem>>{std::nullopt});
    const auto again = ChatAnalysis::analyze(chat({
        user("Q"),
        assistant(std::nullopt, {analysisCall("c1", "search_notes", "{\"q\":\"x\"}"),
                                 analysisCall("c2", "search_notes", "{\"q\":\"x\"}")}),
        result("c2", "search_notes", "No notes matched"),
    }));
    // c2 is both a repeat and a search that found nothing. Repetition wins, so the full order is
    // failed, then repeated, then empty.
    EXPECT_EQ(problems(again.turns[0]), (std::vector<std::optional<Problem>>{std::nullopt, Problem::repeated}));
}

TEST(ChatAnalysis, MatchesQuestionsTimingsAndModelCallsToTurns) {
    const AgentTokenUsage usage{100, 10, 20, 5};
    // Two questions share one text and must pair in order, "reply" is shown but has no user
    // message in the transcript, and "Never shown" is the reverse.
    const auto file = chat(
        {
            user("Same"),
            assistant(std::nullopt, {analysisCall("c1", "read_file"), analysisCall("c2", "read_file"),
                                     analysisCall("c3", "read_file")}),
            assistant("First answer"),
            user("Same"),
            assistant("Second answer"),
            user("Never shown"),
            assistant(std::nullopt, {analysisCall("c4", "read_file")}),
            assistant(std::nullopt, {analysisCall("c5", "read_file")}),
            user("Joined"),
            assistant(std::nullopt, {analysisCall("c6", "search_notes")}),
            assistant(std::nullopt, {analysisCall("c7", "read_file")}),
            assistant("done"),
        },
        {asked("Same", chatStart), asked("reply", chatStart.addingSeconds(1)),
         asked("Same", chatStart.addingSeconds(100)), asked("Joined", chatStart.addingSeconds(300))},
        {
            // Starts half a second before the question was written: still its turn.
            timing(chatStart.addingSeconds(-0.5), {modelCall(1.5, usage), modelCall(0.5, usage), modelCall(0.25)},
                   {{"read_file", 0.1}, {"read_file", 0.2}}, 2),
            // Two seconds before the second question: the first turn's.
            timing(chatStart.addingSeconds(98), {modelCall(4)}),
            timing(chatStart.addingSeconds(100), {modelCall(3, std::nullopt, "timed out")}),
            timing(chatStart.addingSeconds(300), {modelCall(1)}, {{"search_notes", 0.5}}),
            // Before any question: nobody's.
            timing(chatStart.addingSeconds(-10), {modelCall(9)}),
        });
    const auto analysis = ChatAnalysis::analyze(file);
    ASSERT_EQ(analysis.turns.size(), 4u);

    const auto& first = analysis.turns[0];
    EXPECT_EQ(first.askedAt, chatStart);
    EXPECT_EQ(first.timings.size(), 2u);
    // Adds both timings of the turn, approval included: about 4.55 plus 4. EXPECT_EQ compares
    // doubles exactly, so a different order of summing can fail here.
    EXPECT_EQ(first.seconds(), 1.5 + 0.5 + 0.25 + 0.3 + 2 + 4);
    EXPECT_EQ(first.modelSeconds(), 1.5 + 0.5 + 0.25 + 4);
    // Kept as a sum because 0.1 + 0.2 is not exactly 0.3 in doubles.
    EXPECT_EQ(first.toolSeconds(), 0.1 + 0.2);
    EXPECT_EQ(first.approvalSeconds(), 2);
    const auto steps = first.tools();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].seconds, 0.1);
    EXPECT_EQ(steps[1].seconds, 0.2);
    // Runs are handed out by tool name in order; with two runs for three read_file calls, the last
    // step has no time.
    EXPECT_EQ(steps[2].seconds, std::nullopt);
    // Two messages made two rounds; the other two model calls are rounds without tools.
    ASSERT_EQ(first.rounds.size(), 4u);
    EXPECT_EQ(first.rounds[0].seconds, 1.5);
    EXPECT_EQ(first.rounds[0].servedModel, "served-1.500000");
    EXPECT_EQ(first.rounds[1].usage, usage);
    EXPECT_EQ(first.rounds[3].seconds, 4);
    EXPECT_TRUE(first.rounds[3].tools.empty());
    // Two calls report usage and are added field by field; those without usage do not void the
    // total.
    EXPECT_EQ(first.usage(), (AgentTokenUsage{200, 20, 40, 10}));

    const auto& second = analysis.turns[1];
    EXPECT_EQ(second.askedAt, chatStart.addingSeconds(100));
    ASSERT_EQ(second.rounds.size(), 1u);
    EXPECT_EQ(second.rounds[0].failure, "timed out");
    // No call reported usage, so the total is unknown rather than zero.
    EXPECT_EQ(second.usage(), std::nullopt);

    const auto& unshown = analysis.turns[2];
    EXPECT_EQ(unshown.askedAt, std::nullopt);
    EXPECT_TRUE(unshown.timings.empty());
    EXPECT_EQ(unshown.seconds(), std::nullopt);
    EXPECT_EQ(unshown.modelSeconds(), std::nullopt);
    EXPECT_EQ(unshown.toolSeconds(), std::nullopt);
    // Unlike the other durations, approval is zero and not nullopt when there are no timings.
    EXPECT_EQ(unshown.approvalSeconds(), 0);
    // Without timings each message of tool calls alone makes its own round, with no timing fields.
    ASSERT_EQ(unshown.rounds.size(), 2u);
    EXPECT_EQ(unshown.rounds[1].seconds, std::nullopt);

    // With timings, a message of tool calls alone after the model calls ran out joins the last round.
    const auto& joined = analysis.turns[3];
    ASSERT_EQ(joined.rounds.size(), 2u);
    EXPECT_EQ(joined.rounds[0].tools.size(), 2u);
    EXPECT_EQ(joined.rounds[0].tools[0].seconds, 0.5);
    // "done" has text, so it opens a round of its own although the single model call is already
    // taken. Round ids count from zero within the turn.
    EXPECT_EQ(joined.rounds[1].id, 1);
    EXPECT_TRUE(joined.rounds[1].tools.empty());
    EXPECT_EQ(joined.answer, "done");
}

TEST(ChatAnalysis, AChatWrittenThroughTheArchiveAnalysesAsItWasWritten) {
    testing::TemporaryDirectory folder;
    ChatArchive archive(folder.path());
    auto file = chat({user("Q"), assistant(std::nullopt, {analysisCall("c1", "read_file")}),
                      result("c1", "read_file", "text"), assistant("A")},
                     {asked("Q", chatStart)}, {timing(chatStart, {modelCall(1), modelCall(2)}, {{"read_file", 0.5}})});
    const auto& id = file.header.id;
    archive.begin(file.header);
    // begin has already written the real header, so the function that supplies one should go
    // unused; an empty header would lose the title and break the equality below.
    for (const auto& shown : file.shown) archive.append(ChatRecord{shown}, id, [] { return ChatHeader{}; });
    for (const auto& message : file.transcript) archive.append(ChatRecord{message}, id, [] { return ChatHeader{}; });
    for (const auto& timing : file.timings) archive.append(ChatRecord{timing}, id, [] { return ChatHeader{}; });
    const auto listed = archive.list();
    ASSERT_EQ(listed.size(), 1u);
    const auto analysis = ChatAnalysis::analyze(listed.front());
    // The listed chat also carries its place in the archive, which the file built here leaves
    // unset, so the analysis must not depend on it.
    EXPECT_EQ(analysis, ChatAnalysis::analyze(file));
    ASSERT_EQ(analysis.turns.size(), 1u);
    EXPECT_EQ(analysis.turns[0].rounds.size(), 2u);
    EXPECT_EQ(analysis.turns[0].tools()[0].seconds, 0.5);
    EXPECT_EQ(analysis.turns[0].answer, "A");
}

}  // namespace
}  // namespace tovu
