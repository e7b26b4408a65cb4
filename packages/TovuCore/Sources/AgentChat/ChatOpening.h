#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tovu {

// How the host opens the assistant chat from a note: what it carries into the chat, and the
// hidden context that tells the agent about the open note and, when the reply is read in the
// note's two-line strip, how short it must be. A plain value; `ChatOpening{}` is valid.
struct ChatOpening {
    std::optional<platform::Uuid> conversationID{};
    std::optional<std::string> question{};
    // Written unchanged into the context.
    std::optional<std::string> notePath{};
    std::optional<std::string> noteTitle{};
    // The reply will be read in the strip above the note.
    bool wantsBriefReply = false;
    bool focusesComposer = false;
    std::optional<std::string> draft{};

    // The note paragraph (when both the title and the path are present, even empty) and the
    // brief-reply paragraph, joined with a blank line; none when neither applies. Only those
    // three fields count.
    std::optional<std::string> context() const;

    friend bool operator==(const ChatOpening&, const ChatOpening&) = default;
};

}  // namespace tovu

template <>
struct std::hash<tovu::ChatOpening> {
    std::size_t operator()(const tovu::ChatOpening& opening) const noexcept;
};
