#pragma once

#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentTools/AgentToolbox.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tovu {

// The workspace of a chat over one vault: every call goes to the vault's tool box with no path
// prefix and the conversation's note on screen, listing and search output cut to the cap.
//
// Contract:
// - Immutable after construction; thread-safe as its tool box, journal and writer are.
// - The note on screen is read from the context once per call, before the call runs.
// - Without a writer nothing can be undone: undoTurn() answers an empty list, while
//   changedTheVault() still reports the journal's undoable actions.
// - restore() keeps nothing: one vault has no conversation state beyond the tool box's records.
class SingleVaultAgentWorkspace : public AgentWorkspace {
public:
    SingleVaultAgentWorkspace(std::shared_ptr<AgentToolbox> toolbox, std::shared_ptr<AgentJournal> journal,
                              std::shared_ptr<AgentVaultWriter> writer, std::optional<std::int64_t> outputCap);

    std::vector<AgentToolDefinition> definitions() override;
    std::optional<std::string> promptSection() const override { return std::nullopt; }
    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID, AgentConversationContext& context,
                        const platform::CancellationToken& cancellation) override;
    std::vector<AgentCitation> citations(const platform::Uuid& turnID) override;
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid& turnID) override;
    bool changedTheVault(const platform::Uuid& turnID) override;
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid& turnID) override;
    void restore(AgentConversationContext& context, const std::vector<AgentMessage>& messages) override;
    void recoverInterruptedChanges() override;
    std::vector<AgentAction> undoableChanges(const platform::Uuid& turnID) override;

private:
    const std::shared_ptr<AgentToolbox> toolbox_;
    const std::shared_ptr<AgentJournal> journal_;
    const std::shared_ptr<AgentVaultWriter> writer_;
    const std::optional<std::int64_t> outputCap_;
};

}  // namespace tovu
