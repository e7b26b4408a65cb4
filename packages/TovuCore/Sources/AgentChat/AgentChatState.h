#pragma once

#include "TovuCore/AgentChat/AgentActivity.h"
#include "TovuCore/AgentChat/AgentChangeRequest.h"
#include "TovuCore/AgentChat/AgentToolUseSummary.h"
#include "TovuCore/AgentChat/ChatRecords.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuCore/Recording/SpokenRequest.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::platform {
class MainQueue;
class UserDefaults;
}  // namespace tovu::platform

namespace tovu {

class AgentJournal;
class AgentModelClient;
class AgentSession;
class AgentToolbox;
class AgentWorkspace;
class ChatArchiving;
class IntelligenceModel;
class IntelligenceService;

// The assistant chat's controller: the conversations of one vault, their agent sessions and
// turns, approvals, chat files, titles, undo and spoken requests; its records; the texts it shows
// and sends.
//
// Records are plain values. The list holds conversations, and a conversation its messages, as
// shared immutable values: a change makes a new value of the one conversation (and message) it
// touches and puts it in place, so nothing else is copied and a reader's reference never changes
// under it. (A streamed piece is added in place only while the list alone holds the conversation
// and its reply.)
//
// Contract of the controller:
// - A main-queue object: made, used and released on the thread that runs its main queue. It is
//   held by a shared_ptr; every callback, subscription and task holds it weakly, so none keeps it
//   alive, and a task whose controller is gone stops at its next main-queue step.
// - Observers (addObserver) are told before each change of conversations(), activeID() and the
//   standing permission, and when the account settings or the intelligence service announce a
//   change. The listing has its own observers and announces only when a summary differs.
// - Nothing fails to its caller: refusals and failed turns become failure messages, a failed
//   undo the undo notice, failed chat-file writes and settings writes log lines.
// - An operation that waits takes a completion, called once on the main queue when it is done;
//   one that has nothing to do calls it before it returns. A completion may be empty.
// - Each such operation runs as one task on a thread of its own (a turn blocks on the model,
//   tools and approvals for minutes). The task runs blocking steps (session, archive, title and
//   route questions, undo) there and posts its main-queue steps, waiting for each; the main
//   thread never waits for a task. Streamed text and activities are posted in order, without
//   waiting, ahead of the turn's end. Streamed text reaches the main queue at most once per
//   streamedTextSpacing (a piece after a quiet spell at once), the pieces read meanwhile
//   together; an activity and the turn's end first take the text read before them.
// - A conversation runs one turn at a time: send, resend and answerSpokenRequest hold it from
//   their first step until the turn ends, and a held conversation counts as responding.
// - Approvals block their turn's thread until answer(), a reset or the controller's end, each of
//   which resumes a waiter exactly once (the last two with decline).
// - A turn's chat file names the turn ("turn" record) before the turn may change the vault, and
//   its reply or failure notice names it again. A chat loaded with a turn begun and never ended
//   (the process died in it) shows a failure notice after that question, which tells what the
//   turn's journaled changes were and offers their undo; loading first settles changes a process
//   left half done, when no turn of this controller runs. A failed turn offers its changes for
//   undo as a finished one does.
// - stop(), a reset and the controller's end cancel running turns: their model calls, tools and
//   web reads stop, and each ends as a failed turn.
//
// Contract of the texts:
// - Every text operation is static, keeps no state, takes no lock and never throws; any error,
//   including a null one, maps to a text.
// - instructions() reads the clock and the device's time zone at the call; the others depend on
//   their arguments alone.
class AgentChatState : public std::enable_shared_from_this<AgentChatState> {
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
        // For the reply or failure notice that ended a turn: that turn. In the chat file it tells
        // that the turn ended.
        std::optional<platform::Uuid> turn;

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

    // What the controller is given besides its settings.
    struct Services {
        // Where main-queue work runs; none: the process's main queue. (No member initializer, so
        // that `{}` can be a default argument inside the class; `{}` makes it null.)
        platform::MainQueue* main;
        // The least time between two hand-offs of a turn's streamed text to the main queue, on
        // the main queue's clock; none: defaultStreamedTextSpacing.
        std::optional<platform::Clock::Duration> streamedTextSpacing;
    };

    // A stream can read pieces far faster than a screen redraws (hundreds of thousands a second
    // from a nearby server), and each hand-off costs the reader a wake of the main thread and the
    // screen a new layout of the growing reply; a screen shows no more than one change per frame
    // anyway. A quarter of a 60 Hz frame: a reply at a model's pace, a piece every 10-50 ms,
    // still goes piece by piece.
    static constexpr std::chrono::milliseconds defaultStreamedTextSpacing{4};

    using Conversations = std::vector<std::shared_ptr<const Conversation>>;
    using Done = std::function<void()>;

    // The user-defaults key set by the first question that reaches a conversation.
    static constexpr std::string_view hasAskedKey = "agentChat.hasAsked";

    // Subscribes to both objects' announcements; takes the service's agent client now. `defaults`
    // must outlive the controller.
    static std::shared_ptr<AgentChatState> make(std::shared_ptr<IntelligenceModel> intelligence,
                                                std::shared_ptr<IntelligenceService> service,
                                                platform::UserDefaults& defaults, Services services = {});
    // Declines every approval still waiting.
    ~AgentChatState();
    AgentChatState(const AgentChatState&) = delete;
    AgentChatState& operator=(const AgentChatState&) = delete;

    int addObserver(std::function<void()> willChange);
    void removeObserver(int token);

    // The published values.
    const Conversations& conversations() const { return conversations_; }
    const std::optional<platform::Uuid>& activeID() const { return activeID_; }
    Listing& listing() { return listing_; }

    // Called on the main queue after a turn or an undo changed the vault, and after each
    // completed reply (before the turn ends).
    void setOnVaultChanged(std::function<void()> handler) { onVaultChanged_ = std::move(handler); }
    void setOnReply(std::function<void(const platform::Uuid&, const std::string&)> handler) {
        onReply_ = std::move(handler);
    }

    // Lookups: the first conversation with the id; the active one's values (empty without one).
    std::shared_ptr<const Conversation> conversation(const platform::Uuid& id) const;
    std::shared_ptr<const Conversation> active() const;
    std::vector<std::shared_ptr<const Message>> messages() const;
    bool isResponding() const;
    std::optional<AgentActivity> activity() const;
    std::optional<std::string> undoNotice() const;
    std::optional<ChatScope> activeScope() const;
    // The conversations with messages whose scope is (or is not) the given one, in list order.
    Conversations conversations(const ChatScope& about) const;
    Conversations conversationsElsewhere(const ChatScope& than) const;

    // A new conversation at the front, made active.
    platform::Uuid newConversation(const ChatScope& scope);
    void select(const platform::Uuid& id);
    void deselect();
    void beginViewing(const platform::Uuid& id);
    void endViewing(const platform::Uuid& id);
    void markRead(const platform::Uuid& id);
    void setActiveModel(const std::string& model);
    void appendForTesting(const Message& message, const platform::Uuid& id, bool marksUnread);

    // Points the controller at a vault (either part may be absent): declines waiting approvals,
    // drops every conversation. Without a tool box or a journal there is no workspace.
    void reset(std::shared_ptr<AgentToolbox> toolbox, std::shared_ptr<AgentVaultWriter> writer,
               std::shared_ptr<AgentJournal> journal, std::shared_ptr<ChatArchiving> archive);
    void reset(std::shared_ptr<AgentWorkspace> workspace, std::shared_ptr<ChatArchiving> archive);

    // Readiness, read at the call.
    bool isSignedIn() const;
    bool hasEverAsked() const;
    // "auto" while the hosted service answers, else the chosen model.
    std::string activeModel() const;

    // The standing permission for changes between vaults (user defaults).
    bool allowsCrossVaultChangesWithoutAsking() const;
    void setAllowsCrossVaultChangesWithoutAsking(bool allows);
    // The user's answer to a waiting request; ignored for one that is not waiting.
    void answer(const platform::Uuid& request, AgentChangeDecision decision);

    // Adds the vault's stored chats that are not in memory, after those that are.
    void loadStoredChats(Done done = {});
    // The conversation of a chat file named by its vault-relative path (one of the chats folder's
    // files), read and added at the end when it is not in memory.
    void conversationArchivedAt(const std::string& relativePath,
                                std::function<void(std::optional<platform::Uuid>)> done = {});
    std::optional<std::filesystem::path> archiveRootURL() const;

    // Asks in the conversation (the active one, else a new one of `scope`). `done` tells whether
    // the text was taken into a conversation; it comes once the turn has ended.
    void send(const std::string& text, const ChatScope& scope, const std::optional<std::string>& context,
              const std::optional<std::string>& notePath, const std::optional<platform::Uuid>& conversationID,
              std::function<void(bool taken)> done = {});
    // A question followed by a failure, in a conversation that is not responding.
    bool canResend(const platform::Uuid& message, const platform::Uuid& conversationID) const;
    void resend(const platform::Uuid& message, const platform::Uuid& conversationID,
                const std::optional<std::string>& context, const std::optional<std::string>& notePath, Done done = {});
    // Asks again, one after another, the questions whose turns failed for want of a connection.
    void retryAfterReconnect(Done done = {});

    // Stops the conversation's running turn (the user's stop): its model call, its tools and its
    // web reading are cancelled, and it ends as a failed turn does. Nothing when none runs.
    void stop(const platform::Uuid& conversationID);

    // Undoes a turn's vault changes; the outcome becomes the active conversation's undo notice. A
    // second undo of a turn whose undo is running is ignored.
    void undo(const platform::Uuid& turn, Done done = {});

    // A spoken request: opened as a chat already in the archive (its id and chat path), routed,
    // answered (the reply), or marked as not sent.
    void beginSpokenRequest(const std::string& text,
                            std::function<void(std::optional<std::pair<platform::Uuid, std::string>>)> done = {});
    void route(const std::string& spokenRequest, std::function<void(SpokenRequest::Route)> done);
    void answerSpokenRequest(const platform::Uuid& conversationID, const std::optional<std::string>& context,
                             const std::optional<std::string>& notePath,
                             std::function<void(std::optional<std::string>)> done = {});
    void markSpokenRequestNotSent(const platform::Uuid& conversationID, Done done = {});

    // The failure texts a conversation shows when no turn can start, and a not-sent request's.
    static constexpr std::string_view notSetUpText = "Set up Tovu Intelligence in Settings to ask about your notes.";
    static constexpr std::string_view notReadyText = "This vault is not ready yet.";
    static constexpr std::string_view notSentText = "Tovu closed before this was sent. Tap Try Again to send it.";
    // A turn the chat file shows begun and never ended: Tovu was closed or stopped in the middle.
    static constexpr std::string_view interruptedText = "Tovu closed before this answer was finished.";
    // A turn the user stopped (its work was cancelled).
    static constexpr std::string_view stoppedText = "You stopped this answer.";

    // The notice of an interrupted turn: interruptedText, then what its changes that can still be
    // undone were (`changes` newest first, as the journal gives them; at most eight named).
    static std::string interruptionText(const std::vector<AgentAction>& changes);

    // The session's default instructions (base text, default skills, the date line of now in the
    // device's zone) and a sentence about the folder or note the user is looking at: a folder
    // with a non-empty path, or a note with any path (its title names it, else the path).
    static std::string instructions(const ChatScope& scope);

    // The first non-empty line, trimmed of white space (space separators and tab); "New chat"
    // when that is empty; as it stands up to 42 characters (grapheme clusters); longer lines are
    // cut at 42 characters, or just before the last space among them when 21 or more characters
    // stand before it, trimmed again and ended with "…".
    static std::string fallbackTitle(std::string_view firstMessage);

    // The sentence a failed turn shows: plain words for lost connections, the model service's
    // failures and a stop, the error's own sentence otherwise.
    static std::string failureText(const std::exception_ptr& error);
    static std::string failureText(const std::exception& error);

    // Whether the turn failed because the network is gone, so that its question is sent again
    // once the connection is back: the nine connection codes of URL loading and the intelligence
    // layer's networkUnavailable.
    static bool isConnectionFailure(const std::exception_ptr& error);
    static bool isConnectionFailure(const std::exception& error);

    // The notice after a turn's changes were undone: how many were undone, where newer texts
    // were kept, which notes were kept (how many, when an outcome does not say which); "There was
    // nothing to undo." when none of these.
    static std::string describe(const std::vector<AgentVaultWriter::UndoOutcome>& outcomes);

private:
    struct Task;
    struct Pending {
        platform::Uuid conversationID;
        std::shared_ptr<std::promise<AgentChangeDecision>> resume;
    };
    struct Started {
        std::string model;
        platform::Uuid reply;
        platform::Clock::Duration spacing;
        // The user's message the turn answers.
        std::optional<platform::Uuid> question;
    };
    using Prepare = std::function<void(Task&)>;

    AgentChatState(std::shared_ptr<IntelligenceModel> intelligence, std::shared_ptr<IntelligenceService> service,
                   platform::UserDefaults& defaults, Services services);
    void subscribe();
    void announce() const;

    // The list.
    std::optional<std::size_t> slot(const platform::Uuid& id) const;
    bool isBusy(const Conversation& conversation) const;
    // Puts a changed conversation in place: announces, stores, refreshes its listing entry.
    void store(std::size_t index, Conversation changed);
    void storeAll(Conversations conversations);
    // A new conversation of the scope, with the model of the moment, at the front of the list.
    platform::Uuid insertFront(const ChatScope& scope);
    template <typename Change>
    bool change(const platform::Uuid& id, Change&& apply);
    void append(std::shared_ptr<const Message> message, const platform::Uuid& id);
    void markUnreadUnlessViewed(const platform::Uuid& id);
    void setActivity(std::optional<AgentActivity> activity, const platform::Uuid& id);
    void setResponding(bool responding, const platform::Uuid& id);
    void setUndoNotice(std::optional<std::string> notice, const platform::Uuid& id);
    void appendStreamedText(std::string_view piece, const platform::Uuid& message, const platform::Uuid& id);
    // A turn's streamed text not yet on the main queue (AgentChatStateTurns.cpp).
    class StreamedPieces;
    // Appends the text read and not yet taken, for a step that must come after it.
    void catchUp(StreamedPieces& pieces, const platform::Uuid& message, const platform::Uuid& id);
    void setDefault(std::string_view key, bool value);
    static Conversation conversation(const ChatFile& chat);
    // conversation(chat), with a failure notice after the question of each turn the file shows
    // unfinished (on a task's thread: it reads the journal). The notice's id is the turn's, so that
    // withdrawing it ends the turn in the file; it offers the turn's changes for undo.
    static Conversation restored(const ChatFile& chat, AgentWorkspace* workspace);

    // Approvals, on the main queue: answers at once or records the waiter.
    void approve(const AgentChangeRequest& request, const platform::Uuid& id,
                 std::shared_ptr<std::promise<AgentChangeDecision>> resume);
    void declineWaiting();

    // Sessions and turns.
    std::shared_ptr<AgentSession> readySession(const platform::Uuid& id);
    void beginTurn(const platform::Uuid& id);
    // On a task's thread: the rest of the turn; `finish` runs on the main queue at its end.
    static void runTurn(Task& task, const platform::Uuid& id, const std::shared_ptr<AgentSession>& session,
                        const std::optional<std::string>& context, const std::optional<std::string>& notePath,
                        const Prepare& prepare, std::function<void(AgentChatState&)> finish);
    void startTitle(const platform::Uuid& id, const std::string& firstMessage);

    // The chat file. The header is made on the main queue; the writes run on a task's thread.
    struct Write {
        std::shared_ptr<ChatArchiving> archive;
        ChatHeader header;
    };
    std::optional<ChatHeader> header(const platform::Uuid& id) const;
    // The archive of the moment and the conversation's header; none without either (or, when
    // asked, for a conversation that has no chat file yet).
    std::optional<Write> writeFor(const platform::Uuid& id, bool onlyIfArchived) const;
    static void archiveShown(Task& task, const Message& message, const platform::Uuid& id);
    static void archiveTranscript(Task& task, const platform::Uuid& id);
    static void archiveTiming(Task& task, const AgentTurnTiming& timing, const platform::Uuid& id);
    static void archiveRetraction(Task& task, const platform::Uuid& message, const platform::Uuid& id);
    static void archiveTitleIfRenamed(Task& task, const platform::Uuid& id);
    static void archiveTurnStart(Task& task, const ChatTurnStart& start, const platform::Uuid& id);

    const std::shared_ptr<IntelligenceModel> intelligence_;
    const std::shared_ptr<IntelligenceService> service_;
    platform::UserDefaults& defaults_;
    platform::MainQueue& main_;
    const platform::Clock::Duration streamedTextSpacing_;
    const std::shared_ptr<AgentModelClient> agentClient_;

    Conversations conversations_;
    std::optional<platform::Uuid> activeID_;
    Listing listing_;
    std::shared_ptr<AgentWorkspace> workspace_;
    std::shared_ptr<ChatArchiving> archive_;
    std::function<void()> onVaultChanged_;
    std::function<void(const platform::Uuid&, const std::string&)> onReply_;
    std::set<platform::Uuid> viewingConversationIDs_;
    std::map<platform::Uuid, platform::Uuid> awaitingConnection_;
    std::map<platform::Uuid, Pending> pendingChanges_;
    std::map<std::string, platform::Uuid> chatPaths_;
    // Titles on their way into a chat file, by conversation (main queue only).
    std::map<platform::Uuid, std::string> titlesBeingArchived_;
    std::map<platform::Uuid, std::vector<AgentMessage>> storedTranscripts_;
    // Conversations held by a send, resend or spoken answer until its turn ends.
    std::set<platform::Uuid> reserved_;
    // Turns whose undo is running.
    std::set<platform::Uuid> undoing_;
    // The cancellation of each conversation's running turn.
    std::map<platform::Uuid, platform::CancellationToken> runningTurns_;

    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 0;
    std::optional<int> intelligenceObservation_;
    std::optional<int> serviceObservation_;
};

}  // namespace tovu
