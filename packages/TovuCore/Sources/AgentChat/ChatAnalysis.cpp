/*
 * Turns a stored chat into turns, rounds and marked tool steps, without touching the disk or any
 * shared state. The transcript is cut at each user message, the pieces get their time from the
 * shown messages, and timings are then handed out by that time. Rounds are built last, because
 * they need both a turn's messages and the timings it received. Each tool output is classified
 * once while its round is built, and the sums on a turn are computed afresh from the stored rounds
 * and timings at every call.
 */
#include "TovuCore/AgentChat/ChatAnalysis.h"

#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace tovu {

namespace {

using Problem = ChatAnalysis::Problem;

// Matched by exact, case-sensitive prefix, so a tool that words its found-nothing text differently
// needs its own entry here to be recognised.
constexpr std::array<std::string_view, 6> foundNothing{
    "No notes matched",   "No text matched",    "No file paths matched",
    "Directory is empty", "No vault has notes", "This vault has no notes",
};

// A text shorter than a lead needs no length check: substr stops at the end, and the shorter piece
// then compares unequal.
bool beginsWithFoundNothing(std::string_view text) {
    return std::any_of(foundNothing.begin(), foundNothing.end(),
                       [&](std::string_view lead) { return text.substr(0, lead.size()) == lead; });
}

// The order decides when several marks fit: a repeated call that fails is failed, and a repeated
// call that found nothing is repeated. Characters are counted only for outputs that pass the other
// tests. The limit itself is still fine: 8000 characters give no mark, 8001 give large.
std::optional<Problem> classify(const std::string& output, bool repeated) {
    if (output.starts_with("tool_error:")) return Problem::failed;
    if (repeated) return Problem::repeated;
    if (ChatAnalysis::isEmptyResult(output)) return Problem::empty;
    if (platform::graphemeCount(output) > ChatAnalysis::largeOutputCharacters) return Problem::large;
    return std::nullopt;
}

// The pointers refer to the transcript of the chat file being analyzed, so a group must not
// outlive that file.
struct Grouped {
    std::string question;
    std::vector<const AgentMessage*> messages;
};

// The rounds and steps of one turn from its messages and the model calls and tool runs of its
// timings.
std::vector<ChatAnalysis::Round> rounds(const Grouped& turn, const std::vector<AgentTurnTiming>& timings,
                                        std::optional<std::string>& answer) {
    // A turn can have several timings. Their calls and runs are joined in timing order, since the
    // matching below goes by position for calls and by name for runs.
    std::vector<AgentTurnTiming::ModelCall> calls;
    std::vector<AgentTurnTiming::ToolRun> runs;
    for (const auto& timing : timings) {
        calls.insert(calls.end(), timing.modelCalls.begin(), timing.modelCalls.end());
        runs.insert(runs.end(), timing.tools.begin(), timing.tools.end());
    }
    // Results are gathered before the walk because a tool's result comes later in the transcript
    // than the message that asked for it. If two results carry the same call id, the later one
    // counts.
    std::map<std::string, std::string> results;
    for (const auto* message : turn.messages) {
        if (const auto* result = std::get_if<AgentMessage::ToolResult>(&message->value)) {
            results.insert_or_assign(result->callID, result->content);
        }
    }
    // Covers the whole turn, so a call is also repeated when its twin was in an earlier round. A
    // new turn starts with an empty set.
    std::set<std::string> seen;
    std::vector<ChatAnalysis::Round> made;
    // Past the last model call the round keeps its empty fields, which is the case for every round
    // of a turn without timings.
    const auto fromCall = [&](ChatAnalysis::Round& round, std::size_t index) {
        if (index >= calls.size()) return;
        const auto& call = calls[index];
        round.seconds = call.seconds;
        round.usage = call.usage;
        round.servedModel = call.servedModel;
        round.failure = call.failure;
    };
    for (const auto* message : turn.messages) {
        const auto* assistant = std::get_if<AgentMessage::Assistant>(&message->value);
        if (!assistant) continue;
        // Each later non-empty text replaces the one before, so the last one stands after the
        // loop. A turn without any leaves the answer none.
        if (assistant->text && !assistant->text->empty()) answer = *assistant->text;
        std::vector<ChatAnalysis::ToolStep> steps;
        for (const auto& call : assistant->toolCalls) {
            ChatAnalysis::ToolStep step{call.id, call.name, call.arguments, {}, std::nullopt, std::nullopt};
            if (const auto found = results.find(call.id); found != results.end()) step.output = found->second;
            // Runs carry no call id here, so a call takes the first run left with its name, and
            // that run is removed. With runs read 0.2 s, search 1.0 s, read 0.5 s, two read calls
            // get 0.2 and 0.5; without the removal both would get 0.2.
            const auto run = std::find_if(runs.begin(), runs.end(),
                                          [&](const AgentTurnTiming::ToolRun& item) { return item.name == call.name; });
            if (run != runs.end()) {
                step.seconds = run->seconds;
                runs.erase(run);
            }
            // The zero byte keeps name and arguments apart: without it, name "ab" with arguments
            // "c" and name "a" with "bc" would make the same key.
            auto key = call.name;
            key += '\0';
            key += call.arguments;
            const bool repeated = !seen.insert(std::move(key)).second;
            step.problem = classify(step.output, repeated);
            steps.push_back(std::move(step));
        }
        // A message of tool calls alone that comes after the rounds have used up the model calls
        // belongs to the last round (a client that reports one call's tools in several messages).
        if (!assistant->text && !timings.empty() && !assistant->toolCalls.empty() && !made.empty() &&
            made.size() >= calls.size()) {
            // With one model call, a first message makes round 0 and a following message of tool
            // calls alone joins it. With two model calls the same second message becomes round 1.
            // Without timings there is nothing to count against, so each message keeps a round of
            // its own.
            auto& tools = made.back().tools;
            tools.insert(tools.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
            continue;
        }
        ChatAnalysis::Round round;
        round.id = static_cast<std::int64_t>(made.size());
        // Rounds and model calls are paired by position, so the index must be taken before the
        // round is added to the list.
        fromCall(round, made.size());
        round.tools = std::move(steps);
        made.push_back(std::move(round));
    }
    // Model calls that no message accounts for still get a round, without tools, so their time,
    // usage and failure are not lost. Three calls and two messages give rounds 0 and 1 from the
    // messages and round 2 from the call alone.
    for (std::size_t index = made.size(); index < calls.size(); ++index) {
        ChatAnalysis::Round round;
        round.id = static_cast<std::int64_t>(index);
        fromCall(round, index);
        made.push_back(std::move(round));
    }
    return made;
}

}  // namespace

std::string_view rawValue(Problem problem) {
    switch (problem) {
        case Problem::failed:
            return "failed";
        case Problem::empty:
            return "empty";
        case Problem::repeated:
            return "repeated";
        case Problem::large:
            return "large";
    }
    return "failed";
}

// Goes through rawValue so that both directions share one set of strings. A new problem kind must
// be added to this list too, or its raw value reads back as none. Labels are not accepted: "empty"
// is known, "found nothing" is not.
std::optional<Problem> chatAnalysisProblem(std::string_view raw) {
    for (const auto problem : {Problem::failed, Problem::empty, Problem::repeated, Problem::large}) {
        if (rawValue(problem) == raw) return problem;
    }
    return std::nullopt;
}

std::string_view label(Problem problem) {
    switch (problem) {
        case Problem::failed:
            return "failed";
        case Problem::empty:
            return "found nothing";
        case Problem::repeated:
            return "repeated";
        case Problem::large:
            return "large result";
    }
    return "failed";
}

bool isWaste(Problem problem) { return problem != Problem::large; }

// "Work: No notes matched" followed by "Home: No text matched" is empty; if the second line is
// "Home: 3 notes", the output is not. Blank lines are passed over, and an output without any
// non-blank line is not counted as empty.
bool ChatAnalysis::isEmptyResult(std::string_view output) {
    if (beginsWithFoundNothing(output.substr(0, output.find('\n')))) return true;
    bool anyLine = false;
    std::size_t start = 0;
    while (start <= output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const auto line = output.substr(start, end - start);
        // On the last line end is the size of the output, so start moves one past it and the loop
        // stops.
        start = end + 1;
        if (line.empty()) continue;
        anyLine = true;
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos || !beginsWithFoundNothing(line.substr(colon + 2))) return false;
    }
    return anyLine;
}

// None means that nothing was measured, which a caller can tell apart from a measured zero.
std::optional<double> ChatAnalysis::Turn::seconds() const {
    if (timings.empty()) return std::nullopt;
    double total = 0;
    for (const auto& timing : timings) total += timing.seconds;
    return total;
}

std::optional<double> ChatAnalysis::Turn::modelSeconds() const {
    if (timings.empty()) return std::nullopt;
    double total = 0;
    for (const auto& timing : timings) total += timing.modelSeconds();
    return total;
}

std::optional<double> ChatAnalysis::Turn::toolSeconds() const {
    if (timings.empty()) return std::nullopt;
    double total = 0;
    for (const auto& timing : timings) total += timing.toolSeconds();
    return total;
}

// Unlike the three sums above, this is zero and not none when the turn has no timings.
double ChatAnalysis::Turn::approvalSeconds() const {
    double total = 0;
    for (const auto& timing : timings) total += timing.approvalSeconds;
    return total;
}

std::vector<ChatAnalysis::ToolStep> ChatAnalysis::Turn::tools() const {
    std::vector<ToolStep> steps;
    for (const auto& round : rounds) steps.insert(steps.end(), round.tools.begin(), round.tools.end());
    return steps;
}

// Works on the copy that tools() returns, so the rounds keep all their steps.
std::vector<ChatAnalysis::ToolStep> ChatAnalysis::Turn::wastedTools() const {
    auto steps = tools();
    std::erase_if(steps, [](const ToolStep& step) { return !step.problem || !isWaste(*step.problem); });
    return steps;
}

std::optional<AgentTokenUsage> ChatAnalysis::Turn::usage() const {
    std::optional<AgentTokenUsage> total;
    for (const auto& round : rounds) {
        if (!round.usage) continue;
        // The total comes into being with the first round that has usage. Rounds with none, 100
        // and 40 input tokens give 140, while rounds that all have none give none.
        if (!total) total = AgentTokenUsage{};
        total->input += round.usage->input;
        total->cachedInput += round.usage->cachedInput;
        total->output += round.usage->output;
        total->reasoning += round.usage->reasoning;
    }
    return total;
}

std::int64_t ChatAnalysis::Turn::toolOutputCharacters() const {
    std::int64_t total = 0;
    for (const auto& round : rounds) {
        for (const auto& step : round.tools) total += static_cast<std::int64_t>(platform::graphemeCount(step.output));
    }
    return total;
}

ChatAnalysis ChatAnalysis::analyze(const ChatFile& file) {
    // Messages before the first user message belong to no question and are left out.
    std::vector<Grouped> grouped;
    for (const auto& message : file.transcript) {
        if (const auto* user = std::get_if<AgentMessage::User>(&message.value)) {
            grouped.push_back(Grouped{user->text, {}});
        } else if (!grouped.empty()) {
            grouped.back().messages.push_back(&message);
        }
    }

    std::vector<const ChatShownMessage*> questions;
    for (const auto& shown : file.shown) {
        if (shown.role == ChatShownMessage::Role::user) questions.push_back(&shown);
    }
    // Sized once, so that turns[i] and grouped[i] stand for the same question in all the loops
    // below.
    std::vector<Turn> turns(grouped.size());
    std::size_t cursor = 0;
    for (std::size_t index = 0; index < grouped.size(); ++index) {
        turns[index].id = static_cast<std::int64_t>(index);
        turns[index].question = grouped[index].question;
        // The search moves only forward, so a question asked twice gets two different times. With
        // a, b, a shown and a, x, a in the transcript, the first a takes entry 0, x finds nothing
        // and leaves the cursor at 1, and the second a takes entry 2.
        for (std::size_t scan = cursor; scan < questions.size(); ++scan) {
            if (questions[scan]->text == grouped[index].question) {
                turns[index].askedAt = questions[scan]->writtenAt;
                cursor = scan + 1;
                break;
            }
        }
    }

    // A timing goes to the latest turn asked at or before its start, with a second's slack for a
    // turn that starts before its shown question is written.
    for (const auto& timing : file.timings) {
        // Walks from the newest turn back and passes over turns without a time. With questions at
        // 10:00:00 and 10:05:00, a start at 10:04:59.5 goes to the second and one at 10:03:00 to
        // the first. A timing that fits no turn is dropped.
        for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
            if (turn->askedAt && *turn->askedAt <= timing.startedAt.addingSeconds(1)) {
                turn->timings.push_back(timing);
                break;
            }
        }
    }

    // Must follow the loop above, since rounds pairs messages with the timings already placed in
    // the turn. It also fills in the answer through its last argument.
    for (std::size_t index = 0; index < turns.size(); ++index) {
        turns[index].rounds = rounds(grouped[index], turns[index].timings, turns[index].answer);
    }
    return ChatAnalysis{file.header.title, file.header.model, file.header.createdAt, std::move(turns)};
}

}  // namespace tovu
