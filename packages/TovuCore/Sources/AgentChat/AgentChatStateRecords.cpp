/*
 * Converts chat messages between the form the controller works with and the form kept in storage.
 * stored() and fromStored() mirror each other field by field, with the role mapped through the two
 * switch functions, so a message written and read back keeps its id, its turn and its undo mark. A
 * field added to one direction has to be added to the other, or it is lost on the round trip.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

namespace tovu {
namespace {

// The two role enumerations list the same cases in the same order.
ChatShownMessage::Role storedRole(AgentChatState::Message::Role role) {
    switch (role) {
        case AgentChatState::Message::Role::user:
            return ChatShownMessage::Role::user;
        case AgentChatState::Message::Role::assistant:
            return ChatShownMessage::Role::assistant;
        case AgentChatState::Message::Role::failure:
            return ChatShownMessage::Role::failure;
    }
    // Reached only by a value outside the enumerators, as each listed case returns above.
    return ChatShownMessage::Role::user;
}

AgentChatState::Message::Role shownRole(ChatShownMessage::Role role) {
    switch (role) {
        case ChatShownMessage::Role::user:
            return AgentChatState::Message::Role::user;
        case ChatShownMessage::Role::assistant:
            return AgentChatState::Message::Role::assistant;
        case ChatShownMessage::Role::failure:
            return AgentChatState::Message::Role::failure;
    }
    return AgentChatState::Message::Role::user;
}

}  // namespace

// Sets only role, text and time; id, turn, citations and the rest keep the defaults of Message. A
// caller that must keep an existing id, as a finished reply does, assigns it afterwards.
AgentChatState::Message AgentChatState::Message::make(Role role, std::string text, Date writtenAt) {
    Message message;
    message.role = role;
    message.text = std::move(text);
    message.writtenAt = writtenAt;
    return message;
}

ChatShownMessage AgentChatState::Message::stored() const {
    ChatShownMessage shown;
    shown.id = id;
    shown.role = storedRole(role);
    shown.text = text;
    shown.toolsUsed = toolsUsed;
    shown.undoableTurn = undoableTurn;
    shown.citations = citations;
    shown.webCitations = webCitations;
    shown.notePreviews = notePreviews;
    shown.writtenAt = writtenAt;
    shown.turn = turn;
    return shown;
}

// The id comes from storage rather than being made anew, so later lookups and retractions by id
// still match the stored message.
AgentChatState::Message AgentChatState::Message::fromStored(const ChatShownMessage& shown) {
    Message message;
    message.id = shown.id;
    message.role = shownRole(shown.role);
    message.text = shown.text;
    message.writtenAt = shown.writtenAt;
    message.toolsUsed = shown.toolsUsed;
    message.undoableTurn = shown.undoableTurn;
    message.citations = shown.citations;
    message.webCitations = shown.webCitations;
    message.notePreviews = shown.notePreviews;
    message.turn = shown.turn;
    return message;
}

}  // namespace tovu
