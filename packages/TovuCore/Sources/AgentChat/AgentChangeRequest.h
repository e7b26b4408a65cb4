#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// One question to the user before a change that could carry note text from one vault into
// another: a one-line summary of the change and, when the change is no transfer itself, why the
// user is asked.
struct AgentChangeRequest {
    platform::Uuid id = platform::Uuid::random();
    std::string summary;
    std::optional<std::string> reason;

    friend bool operator==(const AgentChangeRequest&, const AgentChangeRequest&) = default;
};

// The user's answer. `allowAlways` is remembered by the host (under allowsWithoutAskingKey), not
// by the conversation.
enum class AgentChangeDecision { allow, allowAlways, decline };

namespace AgentChangeApproval {

// The user-defaults boolean of the standing permission for changes between vaults.
inline constexpr std::string_view allowsWithoutAskingKey = "allowsCrossVaultChangesWithoutAsking";
// A hint for the host's interface; nothing here reads it.
inline constexpr std::string_view oneVaultHint = "To chat with just one vault, choose it in place of All Vaults.";

}  // namespace AgentChangeApproval

}  // namespace tovu
