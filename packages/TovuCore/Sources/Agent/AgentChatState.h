#pragma once

#include "TovuCore/Agent/AgentActivity.h"
#include "TovuCore/Agent/AgentChangeRequest.h"
#include "TovuCore/Agent/AgentCitation.h"
#include "TovuCore/Agent/AgentToolUseSummary.h"
#include "TovuCore/Agent/AgentVaultWriter.h"
#include "TovuCore/Agent/ChatRecords.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

class AgentSession;

// The assistant chat's controller: its records and the texts it shows and sends.
//
// Records are plain values. A conversation holds its messages as shared immutable values, so
// copying a conversation to change it copies pointers, never the texts of other messages.
//
// Contract of the texts:
// - Every text operation is static, keeps no state, takes no lock and never throws; any error,
//   including a null one, maps to a text.
// - instructions() reads the clock and the device's time zone at the call; the others depend on
//   their arguments alone.
class AgentChatState {
public:
    // The title of a conversation that has none yet.
    static constexpr std::string_view untitled = "New chat";

    // One entry of the chat as the user sees it.
    struct Message {
        enum class Role { user, assistant, failure };

        platform::Uuid id = platform::Uuid::random();
        Role role = Role::user;
        // Markdown; a reply grows while it streams.
        std::string text;
        // For a reply, when it was completed.
        Date writtenAt;
        // One entry per run, repeats kept, in the turn's order.
        std::vector<std::string> toolsUsed;
        // The turn that changed the vault and can be undone from this reply.
        std::optional<platform::Uuid> undoableTurn;
        std::vector<AgentCitation> citations;
        std::vector<AgentWebCitation> webCitations;
        std::vector<AgentNotePreview> notePreviews;

        // A message with a fresh id and empty lists.
        static Message make(Role role, std::string text, Date writtenAt);
        // The chat file's record of it, without a model; fromStored() gives back an equal message.
        ChatShownMessage stored() const;
        static Message fromStored(const ChatShownMessage& shown);
        // One entry per distinct tool label with how often it ran, in order of first use.
        std::vector<AgentToolUseSummary> toolUseSummary() const { return AgentToolUseSummary::grouped(toolsUsed); }

        friend bool operator==(const Message&, const Message&) = default;
    };

    // One chat.
    struct Conversation {
        platform::Uuid id;
        std::string title{untitled};
        ChatScope scope;
        // Oldest first; never null.
        std::vector<std::shared_ptr<const Message>> messages;
        // "auto" when the hosted service answers.
        std::string model;
        bool isResponding = false;
        // Something arrived that the user has not seen yet.
        bool hasUnreadReply = false;
        std::optional<AgentActivity> activity;
        std::optional<std::string> undoNotice;
        std::optional<AgentChangeRequest> pendingChange;
        std::shared_ptr<AgentSession> session;
        Date createdAt = Date::now();
        // How many entries of the session's transcript the chat file already holds.
        std::int64_t archivedTranscriptCount = 0;
        bool isArchived = false;
        std::optional<std::string> archivedTitle;

        // The last message's writtenAt, or createdAt without messages.
        Date lastActivityAt() const { return messages.empty() ? createdAt : messages.back()->writtenAt; }
    };

    // The summary of one conversation for a list of conversations. It holds no message text, so
    // text streaming into a reply leaves it unchanged.
    struct ListedState {
        std::string title;
        std::int64_t messageCount = 0;
        Date lastActivityAt;
        bool hasMessages = false;
        bool isResponding = false;
        // The last message is the user's; false without messages.
        bool lastIsFromUser = false;
        bool hasUnreadReply = false;

        static ListedState of(const Conversation& conversation);
        friend bool operator==(const ListedState&, const ListedState&) = default;
    };

    // The summaries of every conversation by id, for a list of conversations.
    //
    // Contract: a main-queue object. Observers are told before `states` changes, and only when the
    // new states differ from the published ones; an update that changes nothing announces
    // nothing. Observers may add or remove observers while told.
    class Listing {
    public:
        using States = std::map<platform::Uuid, ListedState>;

        const States& states() const { return states_; }
        // Recomputes every state from the list; a later conversation with an id already seen
        // replaces the earlier one's entry.
        void update(const std::vector<std::shared_ptr<const Conversation>>& conversations);
        // Refreshes the one entry of a conversation whose id is in the list once.
        void update(const Conversation& conversation);

        int addObserver(std::function<void()> willChange);
        void removeObserver(int token);

    private:
        void announce() const;

        States states_;
        std::map<int, std::function<void()>> observers_;
        int nextObserver_ = 0;
    };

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
