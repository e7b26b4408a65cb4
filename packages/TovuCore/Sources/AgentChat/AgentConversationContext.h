#pragma once

#include "TovuCore/AgentChat/AgentChangeRequest.h"

#include "TovuPlatform/queues/CancellationToken.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tovu {

// The state one agent conversation shares between its session, its workspace and the host that
// answers approvals: who approves changes between vaults, what the model hears when one is
// refused, which vaults the conversation has read, how long it waited for approvals and which
// note is on screen.
//
// Contract:
// - Thread-safe. The read vaults, the approval wait and the note on screen sit under one mutex
//   that is never held across the approver; reads copy the value out.
// - approve() blocks its caller until the approver answers, or until `cancellation` is cancelled,
//   which counts as a refusal (an approver that never answers does not hold the turn for good).
//   The approver runs on a thread of its own and gets the same token; an answer that comes after
//   the wait ended is dropped. Without an approver approve() refuses at once, untimed.
// - The time waited (steady clock) is added to approvalWait() whatever the answer.
// - The read vaults only grow.
class AgentConversationContext {
public:
    using Approver = std::function<AgentChangeDecision(const AgentChangeRequest&, const platform::CancellationToken&)>;

    explicit AgentConversationContext(Approver approver = {},
                                      std::optional<std::string> declinedMessage = std::nullopt);
    AgentConversationContext(const AgentConversationContext&) = delete;
    AgentConversationContext& operator=(const AgentConversationContext&) = delete;

    bool hasApprover() const { return static_cast<bool>(approver_); }
    // A whole tool output beginning "tool_error: " for a refused change; none: the standard text.
    const std::optional<std::string>& declinedMessage() const { return declinedMessage_; }

    std::optional<std::string> noteOnScreen() const;
    void setNoteOnScreen(std::optional<std::string> path);

    // Vault identifiers (AgentVaultTag::id) of the vaults whose notes the conversation has read.
    std::set<std::string> vaultsRead() const;
    void addVaultRead(const std::string& vaultID);

    // Seconds spent waiting for the approver over the whole conversation.
    double approvalWait() const;

    // True for allow and allowAlways.
    bool approve(const AgentChangeRequest& request, const platform::CancellationToken& cancellation = {});

private:
    const Approver approver_;
    const std::optional<std::string> declinedMessage_;
    mutable std::mutex lock_;
    std::set<std::string> readVaults_;
    double approvalWait_ = 0;
    std::optional<std::string> onScreen_;
};

}  // namespace tovu
