/*
 * Runs a conversation turn as a loop: call the model with the whole transcript, store its answer,
 * run the tools it asks for, call again. respondLocked drives the loop, and a TurnState on its
 * stack carries the tool count, round, clock and activity from one step to the next. Two mutexes
 * divide the work: turnLock_ is held for a whole turn, lock_ only briefly around the transcript,
 * model name and last timing. turnLock_ is taken first, and functions ending in Locked expect
 * their caller to hold it. lock_ is not recursive, so code holding it must not call transcript()
 * or append().
 */
#include "TovuCore/AgentChat/AgentSession.h"

#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/AgentTrace.h"

#include "TovuPlatform/text/Graphemes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>

namespace tovu {

namespace {

// The switch has no default, so a compiler can warn when a new code lacks its text. The views
// point at string literals and so stay valid after the return.
std::string_view sessionErrorText(AgentSession::SessionErrorCode code) {
    switch (code) {
        case AgentSession::SessionErrorCode::ranOutOfSteps:
            return "The assistant kept working without finishing. Nothing further was run.";
        case AgentSession::SessionErrorCode::ranOutOfToolCalls:
            return "The assistant reached this turn's tool-call limit. Nothing further was run.";
    }
    // Reached only for a value outside the enumerators; the text is then empty.
    return {};
}

// Shared with the text-delta forwarder of one model call: whether its first piece must be
// preceded by a blank line, because an earlier call of the turn already wrote text.
struct SeparatorGate {
    // Needed because text pieces may arrive on the client's streaming thread.
    std::mutex lock;
    bool pending = false;
};

// Shared with the run-tool function of one model call: what is left of the turn's tool calls,
// checked and taken under one lock hold so that concurrent calls never exceed it.
struct ToolCallBudget {
    std::mutex lock;
    std::int64_t remaining = 0;
};

// Measured on the steady clock, so a change of the system time cannot distort or reverse a
// duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

AgentSession::SessionError::SessionError(SessionErrorCode code)
    : CodedError(code, std::string(sessionErrorText(code))) {}

// Neither the client nor the workspace may be null: the workspace is already used here, the client
// from the first turn on. The instructions' initializer reads workspace_, which works because
// workspace_ is declared before instructions_ in the class; reordering the members would break it.
AgentSession::AgentSession(std::shared_ptr<AgentModelClient> client, std::shared_ptr<AgentWorkspace> workspace,
                           std::string model, std::string instructions, std::vector<AgentMessage> messages,
                           AgentConversationContext::Approver approver)
    : client_(std::move(client)),
      workspace_(std::move(workspace)),
      conversation_(std::make_shared<AgentConversationContext>(std::move(approver))),
      instructions_([&] {
          if (const auto section = workspace_->promptSection()) return instructions + "\n\n" + *section;
          return std::move(instructions);
      }()),
      model_(std::move(model)),
      messages_(std::move(messages)) {}

AgentSession::AgentSession(std::shared_ptr<AgentModelClient> client, std::shared_ptr<AgentToolbox> toolbox,
                           std::shared_ptr<AgentJournal> journal, std::string model, std::string instructions,
                           std::vector<AgentMessage> messages)
    : AgentSession(std::move(client),
                   std::make_shared<SingleVaultAgentWorkspace>(std::move(toolbox), std::move(journal), nullptr,
                                                               AgentToolOutputCap::defaultCharacters),
                   std::move(model), std::move(instructions), std::move(messages)) {}

// Returns a copy, so the caller can read it without a lock while a turn goes on appending. It
// takes lock_ alone and so does not wait for a running turn.
std::vector<AgentMessage> AgentSession::transcript() const {
    std::lock_guard guard(lock_);
    return messages_;
}

std::optional<AgentTurnTiming> AgentSession::lastTurnTiming() const {
    std::lock_guard guard(lock_);
    return lastTurnTiming_;
}

void AgentSession::ask(const std::string& question) {
    std::lock_guard turn(turnLock_);
    askLocked(question);
}

// The caller holds turnLock_; lock_ is taken here. Dropping old attachment bytes and adding the
// question happen under one hold, so no reader sees one without the other.
void AgentSession::askLocked(const std::string& question) {
    std::lock_guard guard(lock_);
    for (auto& message : messages_) {
        auto* result = std::get_if<AgentMessage::ToolResult>(&message.value);
        if (!result) continue;
        for (auto& attachment : result->attachments) attachment.data.reset();
    }
    messages_.push_back(AgentMessage{AgentMessage::User{question}});
}

// Tool results at the end still count as unanswered. For user "A", an assistant message with a
// call, then its result, the text is "A"; once an assistant message follows, there is none. An
// empty transcript gives none too.
std::optional<std::string> AgentSession::unansweredQuestion() const {
    std::lock_guard guard(lock_);
    if (messages_.empty() || std::holds_alternative<AgentMessage::Assistant>(messages_.back().value)) {
        return std::nullopt;
    }
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (const auto* user = std::get_if<AgentMessage::User>(&it->value)) return user->text;
    }
    return std::nullopt;
}

AgentSession::Turn AgentSession::respond(const std::optional<std::string>& model,
                                         const std::optional<std::string>& context,
                                         const std::optional<std::string>& notePath,
                                         const TextDeltaListener& onTextDelta, const ActivityListener& onActivity,
                                         const platform::CancellationToken& cancellation,
                                         const std::optional<platform::Uuid>& turnID) {
    std::lock_guard turn(turnLock_);
    return respondLocked(model, context, notePath, onTextDelta, onActivity, cancellation, turnID);
}

// Question and answer share one hold of turnLock_, so no other turn or question can slip between
// them. Calling ask() and respond() here instead would lock turnLock_ twice on one thread.
AgentSession::Turn AgentSession::send(const std::string& question, const std::optional<std::string>& model,
                                      const std::optional<std::string>& context,
                                      const std::optional<std::string>& notePath, const TextDeltaListener& onTextDelta,
                                      const ActivityListener& onActivity,
                                      const platform::CancellationToken& cancellation) {
    std::lock_guard turn(turnLock_);
    askLocked(question);
    return respondLocked(model, context, notePath, onTextDelta, onActivity, cancellation, std::nullopt);
}

// The messages of one call go in under a single hold, so a concurrent transcript() sees the batch
// whole or not at all.
void AgentSession::append(std::vector<AgentMessage> messages) {
    std::lock_guard guard(lock_);
    for (auto& message : messages) messages_.push_back(std::move(message));
}

// Both tool paths end here: calls the loop runs and calls the client runs itself, the latter
// possibly on other threads. So it takes neither of the session's locks and leaves the transcript
// to the callers.
AgentToolOutput AgentSession::runTool(const AgentToolCall& call, const platform::Uuid& turnID, AgentTurnClock& clock,
                                      const platform::CancellationToken& cancellation) {
    // The wall-clock time says when the tool started; the steady clock beside it measures how long
    // it took.
    const auto startedAt = Date::now();
    const auto start = std::chrono::steady_clock::now();
    auto output = workspace_->run(call, turnID, *conversation_, cancellation);
    clock.toolRun(call.name, startedAt, output.content);
    // Only the tool's name, the time and the output's length are logged, not the arguments or the
    // output. The length counts graphemes, not bytes.
    TovuLog::llm().info("Agent tool finished: {} elapsed={} outputChars={}", platform::publicValue(call.name),
                        platform::publicValue(fmt::format("{:.2f}s", secondsSince(start))),
                        platform::publicValue(static_cast<std::int64_t>(platform::graphemeCount(output.content))));
    return output;
}

// What one turn carries from one model call to the next.
struct AgentSession::TurnState {
    explicit TurnState(const platform::Uuid& id) : turnID(id) {}

    const platform::Uuid turnID;
    // Started once the workspace is ready for the turn.
    std::optional<AgentTurnClock> clock;
    // Copied once at the start, so that the rest of the turn reads the model's name without lock_.
    std::string modelName;
    std::string instructions;
    std::vector<AgentToolDefinition> definitions;
    // The conversation's approval wait when the turn began; approvalSeconds subtracts it.
    double approvalAtStart = 0;
    // Where this turn's question stands in the transcript: the trace starts there.
    std::size_t questionIndex = 0;

    std::vector<std::string> toolsUsed;
    // Ids of the web citations already taken, which keeps webCitations free of duplicates across
    // the turn's model calls.
    std::set<std::string> webAddresses;
    std::vector<AgentWebCitation> webCitations;
    // Counts tools the client ran and tools the loop ran, both against maxToolCalls.
    std::int64_t toolCallsSoFar = 0;
    std::int64_t round = 0;
    bool separatorPending = false;
    bool vaultChanged = false;
    // The activity last reported by the loop, kept so that the same kind is not reported twice in
    // a row.
    std::optional<AgentActivity> lastActivity;
};

void AgentSession::beginTurn(TurnState& state, const std::optional<std::string>& model,
                             const std::optional<std::string>& context, const std::optional<std::string>& notePath) {
    // The transcript is copied under lock_ and restored from after its release, because lock_ is
    // not held across workspace calls. The flag is set before the restore runs, so a session
    // attempts it once, in its first turn.
    std::optional<std::vector<AgentMessage>> restoreFrom;
    {
        std::lock_guard guard(lock_);
        if (model) model_ = *model;
        state.modelName = model_;
        if (!hasRestoredContext_) {
            hasRestoredContext_ = true;
            restoreFrom = messages_;
        }
    }
    if (restoreFrom) workspace_->restore(*conversation_, *restoreFrom);
    state.definitions = workspace_->definitions();
    conversation_->setNoteOnScreen(notePath);
    // approvalSeconds and finishTurn rely on the clock, so nothing may finish the turn before this
    // point.
    state.clock.emplace(state.turnID);
    state.approvalAtStart = conversation_->approvalWait();
    state.instructions = AgentInstructions::forTurn(instructions_, context, client_->searchesWeb());
    std::lock_guard guard(lock_);
    // Walks backwards with an unsigned index: the test compares before the decrement, so size 3
    // visits 2, 1, 0 and stops. Without a user message questionIndex stays 0 and the trace covers
    // the whole transcript.
    for (std::size_t index = messages_.size(); index-- > 0;) {
        if (std::holds_alternative<AgentMessage::User>(messages_[index].value)) {
            state.questionIndex = index;
            break;
        }
    }
}

// The wait accumulates over the conversation, hence the difference: 30 s at the start and 42.5 s
// now make 12.5 s for this turn.
double AgentSession::approvalSeconds(const TurnState& state) const {
    return conversation_->approvalWait() - state.approvalAtStart;
}

void AgentSession::writeTrace(const TurnState& state, const AgentTurnTiming& timing) const {
    if (!AgentTrace::isEnabled()) return;
    const auto messages = transcript();
    nlohmann::json trace;
    trace["provider"] = client_->provider();
    trace["model"] = state.modelName;
    trace["instructions"] = state.instructions;
    trace["transcript"] = std::vector<AgentMessage>(
        messages.begin() + static_cast<std::ptrdiff_t>(std::min(state.questionIndex, messages.size())), messages.end());
    trace["timing"] = timing;
    AgentTrace::write(trace, timing.startedAt, AgentTrace::directoryURL());
}

// The lock's scope ends before writeTrace, which takes lock_ again through transcript() and would
// otherwise deadlock.
void AgentSession::finishTurn(TurnState& state) {
    const auto timing = state.clock->finish(approvalSeconds(state));
    {
        std::lock_guard guard(lock_);
        lastTurnTiming_ = timing;
    }
    writeTrace(state, timing);
}

// Gate and budget are made anew for each model call and shared with the functions given to the
// client. Those functions also hold references to the listeners and the clock, so they must not
// outlive this call.
AgentTurnResponse AgentSession::callModel(TurnState& state, const std::optional<std::string>& context,
                                          const std::optional<std::string>& notePath,
                                          const TextDeltaListener& onTextDelta, const ActivityListener& onActivity,
                                          const platform::CancellationToken& cancellation) {
    auto gate = std::make_shared<SeparatorGate>();
    gate->pending = state.separatorPending;
    auto budget = std::make_shared<ToolCallBudget>();
    // With 45 calls counted so far, the client may run 3 more in its own loop; a fourth gets
    // toolLimitOutput as its result instead of running.
    budget->remaining = maxToolCalls - state.toolCallsSoFar;

    AgentTurnRequest request;
    request.instructions = state.instructions;
    request.messages = transcript();
    request.tools = state.definitions;
    request.model = state.modelName;
    request.context = context;
    request.notePath = notePath;
    // For clients that run tools in their own loop, from any thread; touches no state of the
    // session but the clock.
    request.runTool = [this, budget, turnID = state.turnID, &clock = *state.clock, &onActivity,
                       cancellation](const AgentToolCall& call) {
        {
            std::lock_guard guard(budget->lock);
            if (budget->remaining < 1) return std::string(toolLimitOutput);
            --budget->remaining;
        }
        // Each such call is reported, even of the same kind as the one before: lastActivity
        // belongs to the loop's thread and is not touched here.
        if (const auto activity = AgentActivity::forToolCall(call); activity && onActivity) onActivity(*activity);
        // Only the text goes back to the client; attachments are dropped on this path.
        return runTool(call, turnID, clock, cancellation).content;
    };
    // The first piece uses up the gate. If an earlier call wrote "Let me look." and this one
    // starts with "Found it", the listener gets a blank line, then "Found it". The gate's lock is
    // released before the listener runs, so a slow listener does not hold it.
    const AgentModelClient::TextDeltaListener forward = [gate, &onTextDelta](std::string_view delta) {
        bool separate = false;
        {
            std::lock_guard guard(gate->lock);
            separate = gate->pending;
            gate->pending = false;
        }
        if (!onTextDelta) return;
        if (separate) onTextDelta("\n\n");
        onTextDelta(delta);
    };

    const auto startedAt = Date::now();
    const auto start = std::chrono::steady_clock::now();
    AgentTurnResponse response;
    try {
        response = client_->respond(request, forward, cancellation);
    } catch (const std::exception& error) {
        // The failed call is recorded before the turn is finished, so that the timing and the
        // trace include it. The bare throw then passes on the same exception object with its own
        // type.
        state.clock->record(
            {startedAt, secondsSince(start), state.modelName, std::nullopt, std::nullopt, 0, error.what()});
        finishTurn(state);
        throw;
    } catch (...) {
        state.clock->record(
            {startedAt, secondsSince(start), state.modelName, std::nullopt, std::nullopt, 0, "unknown error"});
        finishTurn(state);
        throw;
    }
    // The count covers only the tools the answer asks for, not those the client already ran.
    state.clock->record({startedAt, secondsSince(start), state.modelName, response.servedModel, response.usage,
                         static_cast<std::int64_t>(response.toolCalls.size()), std::nullopt});
    return response;
}

// Must run before the tool limit is checked, since it adds the client's own calls to
// toolCallsSoFar.
void AgentSession::takeAnswer(TurnState& state, const AgentTurnResponse& response) {
    for (const auto& citation : response.webCitations) {
        // The first citation with an id wins and order is kept: a, b from one call and b, c from
        // the next give a, b, c.
        if (state.webAddresses.insert(citation.id()).second) state.webCitations.push_back(citation);
    }
    for (std::int64_t search = 0; search < response.webSearchCalls; ++search)
        state.toolsUsed.emplace_back("web_search");
    if (!response.executedToolCalls.empty()) {
        std::vector<AgentMessage> executed;
        for (const auto& ran : response.executedToolCalls) {
            state.toolsUsed.push_back(ran.call.name);
            // Each executed call becomes a pair, an assistant message without text and then its
            // result, so every result directly follows the call it belongs to.
            executed.push_back(AgentMessage{AgentMessage::Assistant{std::nullopt, {ran.call}}});
            executed.push_back(AgentMessage{AgentMessage::ToolResult{ran.call.id, ran.call.name, ran.output, {}}});
        }
        append(std::move(executed));
        state.vaultChanged = workspace_->changedTheVault(state.turnID);
        state.toolCallsSoFar += static_cast<std::int64_t>(response.executedToolCalls.size());
    }
    // Comes after the executed pairs, because the client ran those tools before it gave this
    // answer.
    append({AgentMessage{AgentMessage::Assistant{response.text, response.toolCalls}}});
}

// The reply is the text of the last answer only; what earlier calls wrote is in the transcript and
// went to the listener. The lists moved out of the state here are not read by finishTurn.
AgentSession::Turn AgentSession::finishedTurn(TurnState& state, const AgentTurnResponse& response) {
    const auto citations = workspace_->citations(state.turnID);
    const auto previews = workspace_->notePreviews(state.turnID);
    Turn turn{state.turnID,
              response.text.value_or(""),
              std::move(state.toolsUsed),
              state.vaultChanged,
              citations,
              std::move(state.webCitations),
              previews,
              state.clock->finish(approvalSeconds(state))};
    finishTurn(state);
    return turn;
}

// The caller has checked the tool limit for the whole batch, so nothing is counted here.
void AgentSession::runRequestedTools(TurnState& state, const std::vector<AgentToolCall>& calls,
                                     const ActivityListener& onActivity,
                                     const platform::CancellationToken& cancellation) {
    for (const auto& call : calls) {
        state.toolsUsed.push_back(call.name);
        // Two calls in a row of one kind give one report. A call without an activity leaves
        // lastActivity as it was, so it does not make the next one count as new.
        if (const auto activity = AgentActivity::forToolCall(call);
            activity && (!state.lastActivity || state.lastActivity->kind != activity->kind)) {
            state.lastActivity = activity;
            if (onActivity) onActivity(*activity);
        }
        auto output = runTool(call, state.turnID, *state.clock, cancellation);
        // Appended before the next tool starts, so transcript() shows progress during the turn.
        // Unlike client-run tools, these results keep their attachments for the next model call.
        append({AgentMessage{
            AgentMessage::ToolResult{call.id, call.name, std::move(output.content), std::move(output.attachments)}}});
    }
    state.vaultChanged = workspace_->changedTheVault(state.turnID);
}

AgentSession::Turn AgentSession::respondLocked(const std::optional<std::string>& model,
                                               const std::optional<std::string>& context,
                                               const std::optional<std::string>& notePath,
                                               const TextDeltaListener& onTextDelta, const ActivityListener& onActivity,
                                               const platform::CancellationToken& cancellation,
                                               const std::optional<platform::Uuid>& chosenTurnID) {
    TurnState state(chosenTurnID.value_or(platform::Uuid::random()));
    beginTurn(state, model, context, notePath);
    while (true) {
        // Thinking is reported only while the turn has used no tool; after that the tools' own
        // activities speak for it.
        if (state.toolsUsed.empty() &&
            (!state.lastActivity || state.lastActivity->kind != AgentActivity::Kind::thinking)) {
            state.lastActivity = AgentActivity::of(AgentActivity::Kind::thinking);
            if (onActivity) onActivity(*state.lastActivity);
        }
        const auto response = callModel(state, context, notePath, onTextDelta, onActivity, cancellation);
        // Once any call has written text this stays true for the rest of the turn, so a silent
        // call in between does not lose the blank line.
        const bool nextSeparatorPending = state.separatorPending || (response.text && !response.text->empty());
        takeAnswer(state, response);
        // Checked before both limits, so an answer without tools ends the turn normally even on
        // the twelfth model call or with 48 tool calls used.
        if (!response.wantsTools()) return finishedTurn(state, response);

        const auto calls = static_cast<std::int64_t>(response.toolCalls.size());
        // The batch is accepted or refused as a whole: at 45 so far, 3 calls reach 48 and run,
        // while 4 would make 49 and none of them runs.
        if (state.toolCallsSoFar + calls > maxToolCalls) {
            finishTurn(state);
            throw SessionError(SessionErrorCode::ranOutOfToolCalls);
        }
        runRequestedTools(state, response.toolCalls, onActivity, cancellation);
        // round starts at 0, so 11 means the twelfth model call. Its tools have already run and
        // their results stay in the transcript, but no further call reads them in this turn.
        if (state.round == maxModelCalls - 1) {
            finishTurn(state);
            throw SessionError(SessionErrorCode::ranOutOfSteps);
        }
        ++state.round;
        state.toolCallsSoFar += calls;
        state.separatorPending = nextSeparatorPending;
    }
}

}  // namespace tovu
