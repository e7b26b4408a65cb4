#pragma once

#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuCore/AgentTools/AgentToolOutput.h"

#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// What an agent session works on: one vault or several. The session asks it which tools to
// offer, hands it every tool call, and after a turn asks what the turn read, created, changed,
// and to undo it.
//
// Contract:
// - Implementations are thread-safe: calls of one turn come one after another, but a model
//   client that runs tools itself may call run() from its own threads.
// - run() never throws: every failure is output beginning "tool_error: ". The cancellation goes
//   on into the tool box.
// - undoTurn() may throw the writer's failure.
// - restore() is called once, before the first turn of a session, with its transcript so far.
// - recoverInterruptedChanges() settles the journaled changes that a process ended in the middle
//   of (once per journal and process; a workspace without a writer settles nothing), so that
//   undoableChanges() sees every change that reached the vault. Neither throws.
class AgentWorkspace {
public:
    virtual ~AgentWorkspace() = default;

    virtual std::vector<AgentToolDefinition> definitions() = 0;
    // A paragraph the session appends to its instructions; none when there is nothing to add.
    virtual std::optional<std::string> promptSection() const = 0;
    virtual AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID,
                                AgentConversationContext& context, const platform::CancellationToken& cancellation) = 0;
    virtual std::vector<AgentCitation> citations(const platform::Uuid& turnID) = 0;
    virtual std::vector<AgentNotePreview> notePreviews(const platform::Uuid& turnID) = 0;
    // Whether the turn left at least one change that can still be undone.
    virtual bool changedTheVault(const platform::Uuid& turnID) = 0;
    virtual std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid& turnID) = 0;
    virtual void restore(AgentConversationContext& context, const std::vector<AgentMessage>& messages) = 0;
    virtual void recoverInterruptedChanges() {}
    // The turn's changes that can still be undone, newest first; in a workspace of several vaults
    // each path carries its vault's label in front, as the tools show paths.
    virtual std::vector<AgentAction> undoableChanges(const platform::Uuid& /*turnID*/) { return {}; }
};

// The cut that keeps the output of the tools that list or search many items within a number of
// characters (grapheme clusters) before it reaches the model.
namespace AgentToolOutputCap {

// The cap of every workspace the product builds.
inline constexpr std::int64_t defaultCharacters = 8000;

// Unchanged when there is no cap, the tool is not a listing or search tool, or the content fits.
// Otherwise the content's first (cap - the note's length as written - 10) characters up to their
// last line feed (all of them when there is none), then "\n\n[cut to the first <kept> of <total>
// characters; <advice>]", where the advice names only arguments of that tool ("narrow with
// paths, path, glob, or a smaller limit to see the rest" for search_text) and, for the listings
// whose arguments cannot narrow them, the tool that reaches the rest. The notes the content closes
// with ("\n\n[" one line "]" each, 1,000 bytes at most in all) are kept before the cut's note,
// taken off the kept characters. Attachments pass through.
AgentToolOutput apply(AgentToolOutput output, const std::string& tool, std::optional<std::int64_t> characters);

}  // namespace AgentToolOutputCap

}  // namespace tovu
