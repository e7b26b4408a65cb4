#pragma once

#include "TovuCore/Agent/AgentVaultWriter.h"
#include "TovuCore/Agent/ChatRecords.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The assistant chat's controller. This part holds the texts it shows and sends, as pure
// functions of their arguments.
//
// Contract:
// - Every text operation is static, keeps no state, takes no lock and never throws; any error,
//   including a null one, maps to a text.
// - instructions() reads the clock and the device's time zone at the call; the others depend on
//   their arguments alone.
class AgentChatState {
public:
    // The title of a conversation that has none yet.
    static constexpr std::string_view untitled = "New chat";

    // The session's default instructions (base text, default skills, the date line of now in the
    // device's zone) and a sentence about the folder or note the user is looking at: a folder
    // with a non-empty path, or a note with any path (its title names it, else the path).
    static std::string instructions(const ChatScope& scope);

    // The first non-empty line, trimmed of white space (space separators and tab); "New chat"
    // when that is empty; as it stands up to 42 characters (grapheme clusters); longer lines are
    // cut at 42 characters, or just before the last space among them when 21 or more characters
    // stand before it, trimmed again and ended with "…".
    static std::string fallbackTitle(std::string_view firstMessage);

    // The sentence a failed turn shows: plain words for lost connections and the model service's
    // failures, the error's own sentence otherwise.
    static std::string failureText(const std::exception_ptr& error);
    static std::string failureText(const std::exception& error);

    // Whether the turn failed because the network is gone, so that its question is sent again
    // once the connection is back: the nine connection codes of URL loading and the intelligence
    // layer's networkUnavailable.
    static bool isConnectionFailure(const std::exception_ptr& error);
    static bool isConnectionFailure(const std::exception& error);

    // The notice after a turn's changes were undone: how many were undone, where newer texts
    // were kept, how many notes were kept; "There was nothing to undo." when none of these.
    static std::string describe(const std::vector<AgentVaultWriter::UndoOutcome>& outcomes);
};

}  // namespace tovu
