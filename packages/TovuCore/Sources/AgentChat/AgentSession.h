#pragma once

#include "TovuCore/AgentChat/AgentActivity.h"
#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/AgentInstructions.h"
#include "TovuCore/AgentChat/AgentTurnTiming.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One conversation between the user and the agent: its transcript, model, instructions, model
// client, workspace and conversation context. A turn calls the model with the whole transcript,
// runs the tools it asks for one after another through the workspace, and calls it again, until it
// answers without tools or a limit of the turn is reached (48 tool calls, 12 model calls).
//
// Contract:
// - Thread-safe. ask(), respond() and send() block their caller; turns of one session run one
//   after another (a second turn, or an ask() meanwhile, waits for the running one), so two turns
//   never append to one transcript at once. The session's own state sits under a mutex that is
//   never held across the model client, a tool, a callback, the approver or the workspace.
// - Callbacks come on the caller's thread or the client's streaming thread; onActivity and
//   onTextDelta are called before the turn goes on.
// - A failed model call ends the turn with the client's error unchanged; the limits end it with
//   SessionError. The transcript keeps what the turn appended; lastTurnTiming() is set, and the
//   developer trace written when traces are on, however the turn ends.
// - Tool failures are tool output ("tool_error: ..."), never errors of the turn.
// - The run-tool function of a request may be called from any thread while its model call runs,
//   and not after: it refers to the turn's clock and listeners.
class AgentSession {
public:
    static constexpr std::int64_t maxToolCalls = 48;
    static constexpr std::int64_t maxModelCalls = 12;
    static constexpr std::string_view toolLimitOutput =
        "tool_error: this turn's tool-call limit is reached; answer with what you have";

    enum class SessionErrorCode { ranOutOfSteps, ranOutOfToolCalls };
    class SessionError : public CodedError<SessionErrorCode> {
    public:
        explicit SessionError(SessionErrorCode code);
    };

    // The result of one turn for the chat.
    struct Turn {
        platform::Uuid id;
        std::string reply;
        // Every call of the turn in order, one "web_search" per web search the client ran, and
        // the calls the client ran itself.
        std::vector<std::string> toolsUsed;
        bool changedTheVault = false;
        std::vector<AgentCitation> citations;
        std::vector<AgentWebCitation> webCitations;
        std::vector<AgentNotePreview> notePreviews;
        std::optional<AgentTurnTiming> timing;

        friend bool operator==(const Turn&, const Turn&) = default;
    };

    using TextDeltaListener = std::function<void(std::string_view)>;
    using ActivityListener = std::function<void(const AgentActivity&)>;

    // The stored instructions are `instructions`, then "\n\n" and the workspace's prompt section
    // when it has one (an empty section still adds the separator).
    AgentSession(std::shared_ptr<AgentModelClient> client, std::shared_ptr<AgentWorkspace> workspace, std::string model,
                 std::string instructions, std::vector<AgentMessage> messages = {},
                 AgentConversationContext::Approver approver = {});
    // Over one vault's tool box and journal: a one-vault workspace that cannot undo, with the
    // default output cap, and no approver.
    AgentSession(std::shared_ptr<AgentModelClient> client, std::shared_ptr<AgentToolbox> toolbox,
                 std::shared_ptr<AgentJournal> journal, std::string model, std::string instructions,
                 std::vector<AgentMessage> messages = {});
    AgentSession(const AgentSession&) = delete;
    AgentSession& operator=(const AgentSession&) = delete;

    std::vector<AgentMessage> transcript() const;
    std::optional<AgentTurnTiming> lastTurnTiming() const;
    const std::string& instructions() const { return instructions_; }
    const std::shared_ptr<AgentConversationContext>& conversation() const { return conversation_; }
    const std::shared_ptr<AgentWorkspace>& workspace() const { return workspace_; }

    // Appends the question, first dropping the bytes of attachments earlier tool results carried
    // (their records stay), so that pictures go to the model only in the turn that read them.
    void ask(const std::string& question);
    // The last user message's text unless an assistant message ends the transcript.
    std::optional<std::string> unansweredQuestion() const;

    // One turn over the transcript as it stands. `model` replaces the session's model; `context`
    // is added to this turn's instructions; `notePath` is the note on screen. The turn's id (its
    // changes are journaled under it) is `turnID`, or a new one: a caller that records the turn
    // before it runs chooses it.
    Turn respond(const std::optional<std::string>& model, const std::optional<std::string>& context,
                 const std::optional<std::string>& notePath, const TextDeltaListener& onTextDelta,
                 const ActivityListener& onActivity, const platform::CancellationToken& cancellation = {},
                 const std::optional<platform::Uuid>& turnID = std::nullopt);
    // ask() and respond() as one turn.
    Turn send(const std::string& question, const std::optional<std::string>& model,
              const std::optional<std::string>& context, const std::optional<std::string>& notePath,
              const TextDeltaListener& onTextDelta, const ActivityListener& onActivity,
              const platform::CancellationToken& cancellation = {});

    // The instruction builders (AgentInstructions).
    static const std::vector<AgentSkill>& defaultSkills() { return AgentInstructions::defaultSkills(); }
    static std::string defaultInstructions() { return AgentInstructions::defaultInstructions(); }
    static std::string instructions(const std::vector<AgentSkill>& skills) { return AgentInstructions::with(skills); }
    static std::string instructions(std::string instructions, const std::optional<std::string>& context,
                                    bool searchesWeb) {
        return AgentInstructions::forTurn(std::move(instructions), context, searchesWeb);
    }

private:
    struct TurnState;

    void askLocked(const std::string& question);
    Turn respondLocked(const std::optional<std::string>& model, const std::optional<std::string>& context,
                       const std::optional<std::string>& notePath, const TextDeltaListener& onTextDelta,
                       const ActivityListener& onActivity, const platform::CancellationToken& cancellation,
                       const std::optional<platform::Uuid>& turnID);
    void append(std::vector<AgentMessage> messages);
    AgentToolOutput runTool(const AgentToolCall& call, const platform::Uuid& turnID, AgentTurnClock& clock,
                            const platform::CancellationToken& cancellation);

    // The steps of one turn (respondLocked), in the order they run.
    // Takes the model, restores the conversation's context once, sets the note on screen and
    // starts the turn's clock and instructions.
    void beginTurn(TurnState& state, const std::optional<std::string>& model, const std::optional<std::string>& context,
                   const std::optional<std::string>& notePath);
    // One model call over the transcript as it stands; on failure the turn is finished and the
    // error passed on.
    AgentTurnResponse callModel(TurnState& state, const std::optional<std::string>& context,
                                const std::optional<std::string>& notePath, const TextDeltaListener& onTextDelta,
                                const ActivityListener& onActivity, const platform::CancellationToken& cancellation);
    // Adds what the call answered to the transcript: the tools the client ran itself, then its
    // message.
    void takeAnswer(TurnState& state, const AgentTurnResponse& response);
    // Runs the tools the answer asks for, one after another, each result into the transcript.
    void runRequestedTools(TurnState& state, const std::vector<AgentToolCall>& calls,
                           const ActivityListener& onActivity, const platform::CancellationToken& cancellation);
    // The turn that an answer asking for no tools ends.
    Turn finishedTurn(TurnState& state, const AgentTurnResponse& response);
    // Keeps the turn's timing as the last one and writes its trace; every end of a turn, failed or
    // not, passes here.
    void finishTurn(TurnState& state);
    double approvalSeconds(const TurnState& state) const;
    void writeTrace(const TurnState& state, const AgentTurnTiming& timing) const;

    const std::shared_ptr<AgentModelClient> client_;
    const std::shared_ptr<AgentWorkspace> workspace_;
    const std::shared_ptr<AgentConversationContext> conversation_;
    const std::string instructions_;

    // Held for a whole turn: turns run one after another.
    std::mutex turnLock_;
    mutable std::mutex lock_;
    bool hasRestoredContext_ = false;
    std::string model_;
    std::vector<AgentMessage> messages_;
    std::optional<AgentTurnTiming> lastTurnTiming_;
};

}  // namespace tovu
