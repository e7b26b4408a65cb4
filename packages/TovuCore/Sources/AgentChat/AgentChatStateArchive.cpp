/*
 * Writes chats to an archive record by record and reads them back into the conversation list. A
 * write captures the archive and a chat header together on the main queue, appends on the task's
 * own thread, and where later passes depend on the outcome, notes it in the conversation in
 * another main queue step. The conversation's archived flag, archived title and transcript count
 * are that shared memory: they decide what is still to be written. Loading goes the other way:
 * files are read and conversations built on the task's thread, and one short main queue step
 * merges them, provided the controller still uses the same archive.
 */
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentChatStateTask.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/AgentChat/ChatArchiving.h"
#include "TovuCore/Diagnostics/TovuLog.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace tovu {
namespace {

using Complaint = void (*)(const std::string& description);

// The failed writes' lines. The sentence is left unmarked: it names the chat's file.
void shownFailed(const std::string& description) {
    TovuLog::vault().error("Could not keep a chat message: {}", description);
}
void transcriptFailed(const std::string& description) {
    TovuLog::vault().error("Could not keep a chat turn: {}", description);
}
void timingFailed(const std::string& description) {
    TovuLog::vault().error("Could not keep a chat turn's timings: {}", description);
}
void retractionFailed(const std::string& description) {
    TovuLog::vault().error("Could not retract a chat message: {}", description);
}
void renameFailed(const std::string& description) {
    TovuLog::vault().error("Could not rename a chat: {}", description);
}
void turnStartFailed(const std::string& description) {
    TovuLog::vault().error("Could not keep the start of a chat turn: {}", description);
}

// Keeps one record; a failure is logged and false answered.
template <typename Write>
bool keep(const Write& write, const ChatRecord& record, const platform::Uuid& chat, Complaint complain) {
    // A failed append must not end the turn that asked for it, so anything derived from
    // std::exception stops here as a log line. The answer matters to callers that advance a count
    // or a title: they may do so only on true.
    try {
        // The header goes along as a callable, so it is up to the archive whether it is needed for
        // this record.
        write.archive->append(record, chat, [&] { return write.header; });
        return true;
    } catch (const std::exception& error) {
        complain(error.what());
        return false;
    }
}

}  // namespace

// Builds the header from the conversation as it is now, with the instructions that belong to its
// scope. Empty when the list has no such chat.
std::optional<ChatHeader> AgentChatState::header(const platform::Uuid& id) const {
    const auto found = conversation(id);
    if (!found) return std::nullopt;
    ChatHeader made;
    made.version = ChatHeader::currentVersion;
    made.id = id;
    made.title = found->title;
    made.model = found->model;
    made.createdAt = found->createdAt;
    made.instructions = instructions(found->scope);
    made.scope = found->scope;
    return made;
}

// Must run on the main queue, since it reads the list. The archive is copied into the result
// together with the header, so an append that is still under way when the controller is reset goes
// to the archive the chat belonged to and not to the next one. With onlyIfArchived, a chat that
// has nothing archived yet gives no write.
std::optional<AgentChatState::Write> AgentChatState::writeFor(const platform::Uuid& id, bool onlyIfArchived) const {
    if (!archive_) return std::nullopt;
    const auto found = conversation(id);
    if (!found || (onlyIfArchived && !found->isArchived)) return std::nullopt;
    // The header can be dereferenced unchecked because the conversation was found just above in
    // the same main queue step.
    return Write{archive_, *header(id)};
}

// Keeps one visible message, then looks whether the title needs writing as well. That second look
// also happens after a failed append, since the two records do not depend on each other.
void AgentChatState::archiveShown(Task& task, const Message& message, const platform::Uuid& id) {
    const auto write = task.on([id](AgentChatState& self) { return self.writeFor(id, false); });
    // Two layers of optional: the outer one is empty when the controller is gone, the inner one
    // when there is no archive or no such chat.
    if (!write || !*write) return;
    const Write& made = **write;
    if (keep(made, ChatRecord{message.stored()}, id, shownFailed)) {
        // The title noted is the one captured with the write, not the present one. If the chat is
        // renamed from A to B during the append, A is noted, and the check at the end finds B
        // different and writes it.
        const bool alive = task.on([id, title = made.header.title](AgentChatState& self) {
                                   self.change(id, [&](Conversation& conversation) {
                                       conversation.isArchived = true;
                                       conversation.archivedTitle = title;
                                       return true;
                                   });
                               })
                               .has_value();
        if (!alive) return;
    }
    archiveTitleIfRenamed(task, id);
}

// Appends the part of the session's transcript that the archive does not hold yet. The archived
// count is the index of the first unwritten message, so records keep the transcript's order and
// none is written twice by successive passes.
void AgentChatState::archiveTranscript(Task& task, const platform::Uuid& id) {
    // What the worker thread needs from the conversation, taken in one step. Sharing ownership of
    // the session keeps it alive even if the conversation leaves the list meanwhile.
    struct Pass {
        Write write;
        std::shared_ptr<AgentSession> session;
    };
    const auto pass = task.on([id](AgentChatState& self) -> std::optional<Pass> {
        auto made = self.writeFor(id, false);
        // A chat without a session has no transcript in memory to write.
        if (!made || !self.conversation(id)->session) return std::nullopt;
        return Pass{std::move(*made), self.conversation(id)->session};
    });
    if (!pass || !*pass) return;
    const std::vector<AgentMessage> transcript = (*pass)->session->transcript();
    const auto start = task.on([id](AgentChatState& self) -> std::optional<std::int64_t> {
        const auto found = self.conversation(id);
        if (!found) return std::nullopt;
        return found->archivedTranscriptCount;
    });
    if (!start || !*start) return;
    const auto count = static_cast<std::int64_t>(transcript.size());
    // Nothing new to write. This also covers a transcript shorter than the archived count, for
    // which the loop would have no valid start.
    if (**start >= count) return;
    // Only what was written counts, so the next pass begins with the message that failed.
    std::int64_t written = **start;
    for (std::int64_t at = written; at < count; ++at) {
        // Stopping at the first failure keeps the archive free of gaps. With 5 messages and a
        // count of 2, a failure at index 4 leaves 2 and 3 written and the count at 4, so the next
        // pass starts with index 4.
        if (!keep((*pass)->write, ChatRecord{transcript[static_cast<std::size_t>(at)]}, id, transcriptFailed)) break;
        ++written;
    }
    task.on([id, written](AgentChatState& self) {
        self.change(id, [&](Conversation& conversation) {
            conversation.archivedTranscriptCount = written;
            conversation.isArchived = true;
            return true;
        });
    });
}

// Keeps a turn's timings as a record of their own. Nothing in the conversation depends on it, so a
// failure is logged and not tried again here.
void AgentChatState::archiveTiming(Task& task, const AgentTurnTiming& timing, const platform::Uuid& id) {
    const auto write = task.on([id](AgentChatState& self) { return self.writeFor(id, false); });
    if (!write || !*write) return;
    keep(**write, ChatRecord{timing}, id, timingFailed);
}

// Records that a message was taken back; the append adds a record and does not edit an earlier
// one. A chat with nothing archived is skipped, as it has no record to take back.
void AgentChatState::archiveRetraction(Task& task, const platform::Uuid& message, const platform::Uuid& id) {
    const auto write = task.on([id](AgentChatState& self) { return self.writeFor(id, true); });
    if (!write || !*write) return;
    keep(**write, ChatRecord{ChatRecord::Retracted{message}}, id, retractionFailed);
}

// Keeps the start of a turn. When a file is loaded with turns that never finished, such starts are
// what restored() turns into interruption notices.
void AgentChatState::archiveTurnStart(Task& task, const ChatTurnStart& start, const platform::Uuid& id) {
    const auto write = task.on([id](AgentChatState& self) { return self.writeFor(id, false); });
    if (!write || !*write) return;
    keep(**write, ChatRecord{start}, id, turnStartFailed);
}

void AgentChatState::archiveTitleIfRenamed(Task& task, const platform::Uuid& id) {
    // A turn's end and the title's arrival can both get here at once: the title is claimed while
    // it is checked, on the main queue, so that it is written once.
    const auto write = task.on([id](AgentChatState& self) -> std::optional<Write> {
        auto made = self.writeFor(id, true);
        if (!made) return std::nullopt;
        const auto found = self.conversation(id);
        // Also covers the common case in which the title has not changed since the last header was
        // written. The conversation needs no null check, as writeFor found it in this same step.
        if (found->archivedTitle && *found->archivedTitle == made->header.title) return std::nullopt;
        const auto claimed = self.titlesBeingArchived_.find(id);
        // Another task is already writing this very title. A claim on a different title does not
        // hold this one back: it is replaced by the newer title.
        if (claimed != self.titlesBeingArchived_.end() && claimed->second == made->header.title) return std::nullopt;
        self.titlesBeingArchived_[id] = made->header.title;
        return made;
    });
    if (!write || !*write) return;
    const Write& made = **write;
    // A rename is stored as a further header record carrying the new title.
    const bool kept = keep(made, ChatRecord{made.header}, id, renameFailed);
    task.on([id, kept, title = made.header.title](AgentChatState& self) {
        const auto claimed = self.titlesBeingArchived_.find(id);
        // Only this task's own claim is released. If title A was being written when B was claimed,
        // the finishing of A finds B here and leaves it, so B stays guarded against a second
        // write.
        if (claimed != self.titlesBeingArchived_.end() && claimed->second == title)
            self.titlesBeingArchived_.erase(claimed);
        // The archived title stays as it was after a failure, so the next call sees the difference
        // again and retries.
        if (!kept) return;
        self.change(id, [&](Conversation& conversation) {
            conversation.archivedTitle = title;
            return true;
        });
    });
}

// Loading.

AgentChatState::Conversation AgentChatState::conversation(const ChatFile& chat) {
    Conversation made;
    made.id = chat.header.id;
    made.title = chat.header.title;
    // A header may come without a scope; such a chat counts as one about the whole vault.
    made.scope = chat.header.scope.value_or(ChatScope::vault());
    made.messages.reserve(chat.shown.size());
    for (const auto& shown : chat.shown)
        made.messages.push_back(std::make_shared<const Message>(Message::fromStored(shown)));
    made.model = chat.header.model;
    made.createdAt = chat.header.createdAt;
    // What was read from the file is already archived. With 6 loaded messages the next transcript
    // pass starts at index 6 and does not append those 6 again.
    made.archivedTranscriptCount = static_cast<std::int64_t>(chat.transcript.size());
    made.isArchived = true;
    made.archivedTitle = chat.header.title;
    return made;
}

// Builds the conversation and adds a failure notice for each turn that was started but not
// finished. The workspace may be null, in which case a notice offers nothing to undo. The chat's
// transcript must still be in place when this is called, because its size becomes the archived
// count.
AgentChatState::Conversation AgentChatState::restored(const ChatFile& chat, AgentWorkspace* workspace) {
    Conversation made = conversation(chat);
    for (const auto& start : chat.unfinishedTurns) {
        const auto changes = workspace ? workspace->undoableChanges(start.turnID) : std::vector<AgentAction>{};
        Message notice = Message::make(Message::Role::failure, interruptionText(changes), start.startedAt);
        // The notice takes the turn's id as its own, so it has the same id each time the file is
        // loaded.
        notice.id = start.turnID;
        notice.turn = start.turnID;
        // Undo is offered only where the journal knows of changes that can be undone.
        if (!changes.empty()) notice.undoableTurn = start.turnID;
        // Looked up afresh for each turn, since an insert invalidates the vector's iterators. For
        // messages q1, q2 and an unfinished turn on q1 the result is q1, notice, q2. A turn with
        // no question, or one whose question is not among the messages, gets its notice at the
        // end.
        auto at = made.messages.end();
        if (start.question) {
            const auto question = std::find_if(made.messages.begin(), made.messages.end(),
                                               [&](const auto& message) { return message->id == *start.question; });
            if (question != made.messages.end()) at = std::next(question);
        }
        made.messages.insert(at, std::make_shared<const Message>(std::move(notice)));
    }
    return made;
}

// Reads all listed chats in the background and merges them into the list. Without an archive, done
// is called at once on the caller's thread; otherwise it is called in the merging step.
void AgentChatState::loadStoredChats(Done done) {
    if (!archive_) {
        if (done) done();
        return;
    }
    // Journaled changes that a closed process left half done are settled first, so that an
    // interrupted turn offers all it changed; only while no turn of this controller runs, since the
    // settling takes back what it finds half done.
    const bool settles = reserved_.empty() && runningTurns_.empty();
    Task::start(
        *this, [archive = archive_, workspace = workspace_, settles, done = std::move(done)](Task& task) mutable {
            struct Loaded {
                std::vector<std::pair<std::string, platform::Uuid>> paths;
                Conversations conversations;
                std::map<platform::Uuid, std::vector<AgentMessage>> transcripts;
            };
            // Everything but the merge is made here, so that the main queue's step stays short.
            auto loaded = std::make_shared<Loaded>();
            auto chats = archive->list();
            const bool interrupted = std::any_of(chats.begin(), chats.end(),
                                                 [](const ChatFile& chat) { return !chat.unfinishedTurns.empty(); });
            // Has to come before restored() is called, which asks the workspace for the undoable
            // changes of each interrupted turn.
            if (workspace && interrupted && settles) workspace->recoverInterruptedChanges();
            for (auto& chat : chats) {
                const platform::Uuid id = chat.id();
                // Noted before the duplicate check, so that the paths of both files of one chat
                // lead to the same conversation.
                loaded->paths.emplace_back(chat.relativePath, id);
                // Two files of one chat: the first listed (the newer) is the one kept.
                if (loaded->transcripts.contains(id)) continue;
                // This must precede the next line, which moves the transcript away: restored()
                // still needs its size.
                loaded->conversations.push_back(std::make_shared<const Conversation>(restored(chat, workspace.get())));
                loaded->transcripts.emplace(id, std::move(chat.transcript));
            }
            task.on([archive, loaded, done = std::move(done)](AgentChatState& self) {
                // Chats of a vault the controller has since left are not brought into the next one.
                if (self.archive_ == archive) {
                    std::set<platform::Uuid> inMemory;
                    for (const auto& conversation : self.conversations_) inMemory.insert(conversation->id);
                    Conversations list = self.conversations_;
                    for (auto& conversation : loaded->conversations) {
                        // A chat already in memory wins over its stored copy, since it may have
                        // moved on since the file was read. Chats brought in are placed after
                        // those already there.
                        if (inMemory.insert(conversation->id).second) list.push_back(std::move(conversation));
                    }
                    self.storeAll(std::move(list));
                    self.storedTranscripts_ = std::move(loaded->transcripts);
                    for (auto& [path, id] : loaded->paths) self.chatPaths_.insert_or_assign(std::move(path), id);
                }
                if (done) done();
            });
        });
}

// Finds the conversation kept in a given file and reads the file if it is not in memory yet. The
// answer is an id that is in the list, or nothing when there is no archive, the file is not
// accepted or the archive has changed meanwhile.
void AgentChatState::conversationArchivedAt(const std::string& relativePath,
                                            std::function<void(std::optional<platform::Uuid>)> done) {
    const auto mapped = chatPaths_.find(relativePath);
    // A known path is not enough: the conversation must still be in the list, or the file is read
    // again.
    if (mapped != chatPaths_.end() && slot(mapped->second)) {
        if (done) done(mapped->second);
        return;
    }
    if (!archive_) {
        if (done) done(std::nullopt);
        return;
    }
    Task::start(
        *this, [archive = archive_, workspace = workspace_, relativePath, done = std::move(done)](Task& task) mutable {
            // The archive takes only a chat file of its chats folder, reached beneath the vault
            // without links: the path comes from a synced record.
            auto chat = archive->readRelativePath(relativePath);
            std::shared_ptr<const Conversation> made;
            if (chat) made = std::make_shared<const Conversation>(restored(*chat, workspace.get()));
            // Taken only after restored() has run, and non-null exactly when the conversation is,
            // which the merging step relies on.
            auto transcript = chat ? std::make_shared<std::vector<AgentMessage>>(std::move(chat->transcript)) : nullptr;
            task.on([archive, relativePath, made, transcript, done = std::move(done)](AgentChatState& self) {
                if (!made || self.archive_ != archive) {
                    if (done) done(std::nullopt);
                    return;
                }
                const platform::Uuid id = made->id;
                self.chatPaths_.insert_or_assign(relativePath, id);
                // Checked again because the chat may have come into the list by another way while
                // the file was read. It is then left untouched, and only the path is added.
                if (!self.slot(id)) {
                    Conversations list = self.conversations_;
                    list.push_back(made);
                    self.storeAll(std::move(list));
                    self.storedTranscripts_.insert_or_assign(id, std::move(*transcript));
                }
                if (done) done(id);
            });
        });
}

// Empty while no archive is set, as before the first reset.
std::optional<std::filesystem::path> AgentChatState::archiveRootURL() const {
    if (!archive_) return std::nullopt;
    return archive_->rootURL();
}

}  // namespace tovu
