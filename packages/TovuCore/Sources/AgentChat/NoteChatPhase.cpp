/*
 * Chooses the strip's phase by the order of its tests, so an earlier failure stays hidden while a
 * new reply is under way.
 */
#include "TovuCore/AgentChat/NoteChatPhase.h"

namespace tovu {

NoteChatPhase NoteChatPhase::of(const std::optional<Latest>& latest, bool isResponding) {
    if (latest && latest->role == ChatShownMessage::Role::assistant && !latest->text.empty()) return answer;
    if (isResponding) return working;
    if (latest && latest->role == ChatShownMessage::Role::failure) return failure;
    return empty;
}

}  // namespace tovu
