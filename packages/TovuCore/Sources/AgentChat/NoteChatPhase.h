#pragma once

#include "TovuCore/AgentChat/ChatRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tovu {

// What the two-line chat strip above a note shows, from the latest chat message and whether a
// reply is being worked on. Pure; any thread.
class NoteChatPhase {
public:
    enum Value : std::uint8_t {
        working,  // a reply is being worked on
        answer,   // the latest message is an assistant reply with text
        failure,  // the latest message is a failure
        empty,    // nothing to show
    };

    // The role and text of the chat's latest message.
    struct Latest {
        ChatShownMessage::Role role = ChatShownMessage::Role::user;
        std::string_view text;
    };

    constexpr NoteChatPhase(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // An assistant reply with text shows even while another is under way; otherwise a reply under
    // way shows as working. The text is tested as stored: spaces are not empty.
    static NoteChatPhase of(const std::optional<Latest>& latest, bool isResponding);

private:
    Value value_;
};

}  // namespace tovu

template <>
struct std::hash<tovu::NoteChatPhase> {
    std::size_t operator()(tovu::NoteChatPhase phase) const noexcept {
        return std::hash<int>{}(static_cast<tovu::NoteChatPhase::Value>(phase));
    }
};
