#pragma once

#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"

#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

namespace platform {
class ThreadPool;
}

struct SearchQuery;

// The workspace of a chat over several vaults. Every vault (member) keeps its own agent parts;
// the workspace gives each a label, makes every path the model sees begin with "<label>/",
// routes each call to the vault its path names (or to every vault, or to the home vault),
// rewrites paths to the vault's own before handing the call on, and tags citations and previews
// with their vault.
//
// Contract:
// - Members, labels, home and cap are fixed at construction; calls may come from several
//   threads, and the workspace holds no lock of its own: it calls the members' parts (each
//   thread-safe) one after another, except the ranked search, which asks the vaults at once:
//   the calling thread searches the first member, and every other member is searched on a
//   thread the workspace keeps for it (one per member after the first), so that a vault's index
//   is read from the same core's caches each time rather than by whichever pool thread is free.
//   The caller searches a member itself when that member's thread has not started on it by the
//   time the caller is done with its own.
// - run() never throws: a refusal becomes "tool_error: <message>", any other failure
//   "tool_error: <tool> did not work: <description>"; neither is cut. Successful output of the
//   listing and search tools is cut to the cap.
// - A write into a vault while the conversation has read another asks the context's approver
//   first; a copy or move between vaults always asks. Reads of a vault are what read_file,
//   read_attachment, read_note and read_version return successfully, and search_text output
//   holding match lines of that vault; restore() counts the same from an earlier transcript.
//   Search snippets do not count.
// - A transfer between vaults is never rolled back: each half sits in its own vault's journal
//   under the turn, so undoTurn() undoes both; it undoes member by member and passes the first
//   writer failure on.
// - A member that says it is unavailable is not used: a call that names it answers
//   "tool_error: " and its reason; a search or listing over every vault leaves it out and says why.
// - Without members every call answers "tool_error: no vault is available".
class MultiVaultAgentWorkspace : public AgentWorkspace {
public:
    struct Member {
        AgentVaultTag vault;
        AgentStack::Parts parts;
        // Why the vault cannot be worked on now (its folder was moved or deleted), or none; asked
        // before each use of the parts. None at all: always there.
        std::function<std::optional<std::string>()> unavailable = {};
    };

    // The home vault is the first member whose id equals `homeVaultID`, else the first member.
    // `crossVaultInstructions` replaces the prompt's default paragraph on asking the user.
    MultiVaultAgentWorkspace(std::vector<Member> members, const std::optional<std::string>& homeVaultID,
                             std::optional<std::int64_t> outputCap,
                             const std::optional<std::string>& crossVaultInstructions = std::nullopt);

    static std::vector<std::string> labels(const std::vector<std::string>& vaultNames);
    // The prompt section of a workspace over these vaults (none without any), known before their
    // parts are: what promptSection() of one made with the same vaults, home and instructions gives.
    static std::optional<std::string> promptSection(const std::vector<AgentVaultTag>& vaults,
                                                    const std::optional<std::string>& homeVaultID,
                                                    const std::optional<std::string>& crossVaultInstructions);
    const std::vector<std::string>& labels() const { return labels_; }
    const std::vector<Member>& members() const { return members_; }
    std::size_t homeIndex() const { return homeIndex_; }

    std::vector<AgentToolDefinition> definitions() override;
    std::optional<std::string> promptSection() const override { return promptSection_; }
    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID, AgentConversationContext& context,
                        const platform::CancellationToken& cancellation) override;
    std::vector<AgentCitation> citations(const platform::Uuid& turnID) override;
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid& turnID) override;
    bool changedTheVault(const platform::Uuid& turnID) override;
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid& turnID) override;
    void restore(AgentConversationContext& context, const std::vector<AgentMessage>& messages) override;
    void recoverInterruptedChanges() override;
    std::vector<AgentAction> undoableChanges(const platform::Uuid& turnID) override;

    // The same call with new arguments written as compact JSON; the old arguments text when the
    // dictionary cannot be written (text that is not UTF-8).
    static AgentToolCall call(const AgentToolCall& call, const nlohmann::json& arguments);

private:
    // A labelled path: the member, its label and the vault-relative rest (may be empty).
    struct Routed {
        std::size_t member = 0;
        std::string label;
        std::string path;
    };
    // What the model is told, after "tool_error: ", when a call cannot go ahead.
    class Refusal : public Error {
    public:
        using Error::Error;
    };
    struct Ranked {
        std::vector<AgentToolbox::RankedNotes> found;
        std::vector<std::string> unindexed;
        std::vector<std::string> unavailable;  // the reasons of the vaults left out
    };

    std::optional<std::string> unavailable(std::size_t member) const;
    // Throws the member's reason as a refusal when it is unavailable.
    void requireAvailable(std::size_t member) const;

    AgentToolOutput route(const AgentToolCall& call, const platform::Uuid& turnID, AgentConversationContext& context,
                          const platform::CancellationToken& cancellation);
    // `outputCap` goes to the member's tool box (list_directory makes no more lines than fit).
    AgentToolOutput delegate(const AgentToolCall& call, const std::vector<std::string>& pathKeys,
                             const platform::Uuid& turnID, const platform::CancellationToken& cancellation,
                             std::optional<std::int64_t> outputCap = std::nullopt);
    std::optional<Routed> locate(std::string_view text) const;
    Routed locateRequired(const std::optional<std::string>& text) const;
    AgentToolOutput read(const AgentToolCall& call, const std::string& key, const platform::Uuid& turnID,
                         AgentConversationContext& context, const platform::CancellationToken& cancellation);
    Routed resolveAcrossVaults(const std::string& reference) const;
    AgentToolOutput runIn(const Routed& routed, const AgentToolCall& call, const platform::Uuid& turnID,
                          const platform::CancellationToken& cancellation,
                          std::optional<std::int64_t> outputCap = std::nullopt) const;
    // The vaults whose match lines ("<label>/...") an output holds.
    std::vector<std::size_t> vaultsShownIn(const std::string& output) const;

    std::string searchNotes(const nlohmann::json& arguments, const std::optional<std::string>& noteOnScreen,
                            const platform::CancellationToken& cancellation);
    // Throws CancellationError once `cancellation` is cancelled; other failures of a vault give
    // nothing from it.
    Ranked rankedNotes(const SearchQuery& query, const std::string& wanted, std::int64_t limit,
                       std::optional<std::size_t> only,
                       const std::optional<std::pair<std::size_t, std::string>>& onScreen,
                       const platform::CancellationToken& cancellation) const;
    std::string everyVault(const AgentToolCall& call, const platform::Uuid& turnID,
                           const platform::CancellationToken& cancellation);
    std::string searchNamedFiles(const AgentToolCall& call, const nlohmann::json& arguments,
                                 const platform::Uuid& turnID, const platform::CancellationToken& cancellation);
    std::string recentNotes(const nlohmann::json& arguments);

    AgentToolOutput createNote(const AgentToolCall& call, nlohmann::json arguments, const platform::Uuid& turnID,
                               AgentConversationContext& context, const platform::CancellationToken& cancellation);
    AgentToolOutput appendToNote(const AgentToolCall& call, nlohmann::json arguments, const platform::Uuid& turnID,
                                 AgentConversationContext& context, const platform::CancellationToken& cancellation);
    AgentToolOutput copyOrMove(const AgentToolCall& call, const nlohmann::json& arguments, const platform::Uuid& turnID,
                               AgentConversationContext& context, const platform::CancellationToken& cancellation);
    std::string transfer(const Routed& from, const Routed& to, const VaultFileRevision& expectedRevision,
                         bool removingSource, const platform::Uuid& turnID);
    AgentToolOutput applyFileChanges(const AgentToolCall& call, nlohmann::json arguments, const platform::Uuid& turnID,
                                     AgentConversationContext& context,
                                     const platform::CancellationToken& cancellation);
    void confirmWrite(const Routed& into, const AgentToolCall& call, AgentConversationContext& context,
                      const platform::CancellationToken& cancellation) const;
    Refusal declined(const AgentConversationContext& context) const;

    const std::vector<Member> members_;
    const std::vector<std::string> labels_;
    const std::size_t homeIndex_;
    const std::optional<std::int64_t> outputCap_;
    const std::optional<std::string> promptSection_;
    // The ranked search's thread of each member after the first; shared so the workspace stays
    // copyable.
    std::vector<std::shared_ptr<platform::ThreadPool>> searchThreads_;
};

}  // namespace tovu
