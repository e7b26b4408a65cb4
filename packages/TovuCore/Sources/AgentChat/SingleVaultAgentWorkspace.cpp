/*
 * Serves a chat over one vault by forwarding to a shared tool box, journal and writer. The turn's
 * id ties the calls together: run() hands it to the tool box, and citations, previews, undoable
 * actions and undo are later asked for by the same id. The tool box and journal are used without a
 * null test and must be set; the writer may be null.
 */
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"

namespace tovu {

SingleVaultAgentWorkspace::SingleVaultAgentWorkspace(std::shared_ptr<AgentToolbox> toolbox,
                                                     std::shared_ptr<AgentJournal> journal,
                                                     std::shared_ptr<AgentVaultWriter> writer,
                                                     std::optional<std::int64_t> outputCap)
    : toolbox_(std::move(toolbox)), journal_(std::move(journal)), writer_(std::move(writer)), outputCap_(outputCap) {}

std::vector<AgentToolDefinition> SingleVaultAgentWorkspace::definitions() { return AgentToolbox::definitions(); }

AgentToolOutput SingleVaultAgentWorkspace::run(const AgentToolCall& call, const platform::Uuid& turnID,
                                               AgentConversationContext& context,
                                               const platform::CancellationToken& cancellation) {
    const auto onScreen = context.noteOnScreen();
    // The cap is used twice: the tool box receives it for the call, and apply() then holds the
    // returned output to it according to the tool's name.
    return AgentToolOutputCap::apply(toolbox_->run(call, turnID, "", onScreen, cancellation, outputCap_), call.name,
                                     outputCap_);
}

std::vector<AgentCitation> SingleVaultAgentWorkspace::citations(const platform::Uuid& turnID) {
    return toolbox_->citations(turnID);
}

std::vector<AgentNotePreview> SingleVaultAgentWorkspace::notePreviews(const platform::Uuid& turnID) {
    return toolbox_->notePreviews(turnID);
}

// The journal is asked on each call and no flag is kept here, so the answer follows the journal's
// current records.
bool SingleVaultAgentWorkspace::changedTheVault(const platform::Uuid& turnID) {
    return !journal_->undoableActions(turnID).empty();
}

std::vector<AgentVaultWriter::UndoOutcome> SingleVaultAgentWorkspace::undoTurn(const platform::Uuid& turnID) {
    if (!writer_) return {};
    return writer_->undoTurn(turnID);
}

void SingleVaultAgentWorkspace::restore(AgentConversationContext&, const std::vector<AgentMessage>&) {}

// Does nothing without a writer. The result is dropped on purpose, so the caller does not learn of
// a partial recovery.
void SingleVaultAgentWorkspace::recoverInterruptedChanges() {
    // A recovery that could not settle everything has logged what stayed; the next process tries again.
    if (writer_) (void)writer_->recoverPreparedActions();
}

std::vector<AgentAction> SingleVaultAgentWorkspace::undoableChanges(const platform::Uuid& turnID) {
    return journal_->undoableActions(turnID);
}

}  // namespace tovu
