/*
 * Runs chat turns from the question to the archived answer or failure, along with titles, resends,
 * stopping and undo. An entry point reserves the conversation on the main queue, gets a session
 * ready and starts a task whose thread does the blocking work in runTurn(). That thread changes
 * the controller only through steps on the main queue, and streamed text travels there in batches.
 * The reservation is held until the turn's last step, which also calls the caller's completion, so
 * a conversation has one turn at a time. When the controller is gone the task simply stops,
 * without a completion.
 */
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentChatStateTask.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovu {
namespace {

std::string trimmed(std::string_view text) {
    return std::string(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
}

// Gives the raw message for the log, not for the user. The error must not be null, as rethrowing a
// null pointer is undefined; runTurn() fills in an error before calling it.
std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// The streamed text a turn's reader has and the main queue has not taken yet. The reader posts
// only when no earlier post of it is pending, with the delay that keeps hand-offs apart by the
// spacing, and that post takes everything read until it runs.
//
// Contract: thread safe. add() appends the piece and answers the delay of the step the caller must
// post to call takePosted(), or none while such a step is pending: so one is pending at a time, and
// every piece is in the text of a take that follows it. takeAhead() takes the text without ending
// the pending step (which then may find nothing), for a main-queue step that must not overtake
// the text read before it. The clock must outlive the pieces.
class AgentChatState::StreamedPieces {
public:
    StreamedPieces(const platform::Clock& clock, platform::Clock::Duration spacing)
        : clock_(clock), spacing_(spacing) {}

    std::optional<platform::Clock::Duration> add(std::string_view piece) {
        std::lock_guard guard(lock_);
        text_.append(piece);
        // The pending step will take this piece too, so a second step would be needless.
        if (posted_) return std::nullopt;
        posted_ = true;
        if (!lastTaken_) return platform::Clock::Duration::zero();
        // With a spacing of 50 ms and the last take at 100 ms, a piece at 120 ms waits 30 ms. One
        // at 200 ms gives -50 ms, which the line below raises to zero so that it goes out at once.
        const auto wait = *lastTaken_ + spacing_ - clock_.now();
        return std::max(wait, platform::Clock::Duration::zero());
    }
    std::string takePosted() {
        std::lock_guard guard(lock_);
        // Cleared under the same lock that takes the text. Were the two apart, a piece added in
        // between could see a step still pending although that step had already taken its text,
        // and would be left with none to deliver it.
        posted_ = false;
        lastTaken_ = clock_.now();
        return std::exchange(text_, std::string());
    }
    std::string takeAhead() {
        std::lock_guard guard(lock_);
        // Neither the pending mark nor the time of the last take changes, so the step already
        // posted stays the only one and the spacing is still measured from the last posted take.
        return std::exchange(text_, std::string());
    }

private:
    const platform::Clock& clock_;
    const platform::Clock::Duration spacing_;
    // Guards the text, the pending mark and the time below, which the reading thread and the main
    // queue both use.
    std::mutex lock_;
    std::string text_;
    bool posted_ = false;
    // None until the first take, which lets the first piece of a turn go out without delay.
    std::optional<platform::Clock::TimePoint> lastTaken_;
};

void AgentChatState::catchUp(StreamedPieces& pieces, const platform::Uuid& reply, const platform::Uuid& id) {
    // The posted step may have delivered everything already; then there is nothing to append.
    if (const std::string text = pieces.takeAhead(); !text.empty()) appendStreamedText(text, reply, id);
}

// Sessions.

std::shared_ptr<AgentSession> AgentChatState::readySession(const platform::Uuid& id) {
    // Answers null in three cases. An unknown conversation is left without a word, while a missing
    // sign-in or workspace appends a failure message, which callers look for as the newest message
    // in order to archive it.
    const auto found = conversation(id);
    if (!found) return nullptr;
    if (!isSignedIn()) {
        append(std::make_shared<const Message>(
                   Message::make(Message::Role::failure, std::string(notSetUpText), Date::now())),
               id);
        return nullptr;
    }
    if (!workspace_) {
        append(std::make_shared<const Message>(
                   Message::make(Message::Role::failure, std::string(notReadyText), Date::now())),
               id);
        return nullptr;
    }
    // Reuse comes after the two checks, so an existing session is not handed out once the sign-in
    // or the workspace is gone.
    if (found->session) return found->session;

    std::vector<AgentMessage> transcript;
    // A conversation loaded with an earlier transcript continues from it; otherwise the session
    // begins empty.
    if (const auto stored = storedTranscripts_.find(id); stored != storedTranscripts_.end()) {
        transcript = stored->second;
    }
    // The conversation holds the session and the session is given the approver, so a strong
    // reference here would make the controller keep itself alive.
    std::weak_ptr<AgentChatState> weak = weak_from_this();
    platform::MainQueue* main = &main_;
    // The turn's thread waits here; the question is shown and answered on the main queue.
    AgentConversationContext::Approver approver = [weak, main, id](const AgentChangeRequest& request,
                                                                   const platform::CancellationToken&) {
        // Checked before the queue is used. A change nobody can be asked about is declined, here
        // and in the posted step alike.
        if (weak.expired()) return AgentChangeDecision::decline;
        // Shared because the waiting thread and whoever answers the question both need it:
        // approve() takes it along and may answer long after the posted step has returned.
        auto resume = std::make_shared<std::promise<AgentChangeDecision>>();
        auto decision = resume->get_future();
        main->async([weak, resume, request, id] {
            const auto self = weak.lock();
            if (!self) {
                resume->set_value(AgentChangeDecision::decline);
                return;
            }
            self->approve(request, id, resume);
        });
        try {
            return decision.get();
        } catch (const std::future_error&) {
            return AgentChangeDecision::decline;
        }
    };
    // The session adds the workspace's prompt section itself.
    auto session = std::make_shared<AgentSession>(agentClient_, workspace_, found->model, instructions(found->scope),
                                                  std::move(transcript), std::move(approver));
    change(id, [&](Conversation& conversation) {
        conversation.session = session;
        return true;
    });
    // The transcript was moved into the session, so the stored copy has done its work.
    storedTranscripts_.erase(id);
    return session;
}

// Turns.

void AgentChatState::beginTurn(const platform::Uuid& id) {
    // Runs on the main queue once a session is ready and before the turn's task is started or
    // continued, so the conversation shows as responding without waiting for the network. A notice
    // about an earlier undo is cleared at the same time.
    setResponding(true, id);
    setActivity(AgentActivity::of(AgentActivity::Kind::thinking), id);
    setUndoNotice(std::nullopt, id);
}

// Carries one turn on the task's thread and returns when it is over. The caller must already have
// reserved the conversation and called beginTurn(). `prepare` runs on this thread and puts the
// question to the session; `finish` runs on the main queue as part of the turn's last step. An
// exception from `prepare` is shown as a failed turn, like one from the session.
void AgentChatState::runTurn(Task& task, const platform::Uuid& id, const std::shared_ptr<AgentSession>& session,
                             const std::optional<std::string>& context, const std::optional<std::string>& notePath,
                             const Prepare& prepare, std::function<void(AgentChatState&)> finish) {
    // The turn's id is chosen here, so that the chat file names the turn before it can change the
    // vault: a turn the process does not live to end is then found again with its changes.
    const platform::Uuid turnID = platform::Uuid::random();
    // A copy goes into runningTurns_, where stop() cancels it, and the session receives this one.
    const platform::CancellationToken cancellation;
    // However the turn ends, the conversation stops responding and its holder learns of it.
    const auto end = [&] {
        task.on([id, &finish](AgentChatState& self) {
            // The marks are cleared before `finish` is called, because the completion may at once
            // send the next question, as the retry after a reconnect does, and must not find this
            // turn still holding its conversation.
            self.setResponding(false, id);
            self.setActivity(std::nullopt, id);
            self.reserved_.erase(id);
            self.runningTurns_.erase(id);
            if (finish) finish(self);
        });
    };
    // Set inside the try and read after it. `turn` selects the success path, and `started` tells
    // the failure path whether a placeholder was added that has to be removed.
    std::exception_ptr error;
    std::optional<AgentSession::Turn> turn;
    std::optional<Started> started;
    std::shared_ptr<StreamedPieces> pieces;
    try {
        prepare(task);
        // Saved with the question already asked and before the model is called, so the question is
        // in the saved transcript even if the turn does not complete.
        archiveTranscript(task, id);
        // The result is an optional within an optional: the outer one is empty when the controller
        // is gone, the inner one when the conversation was removed in the meantime.
        const auto begun = task.on([id, cancellation](AgentChatState& self) -> std::optional<Started> {
            if (!self.slot(id)) return std::nullopt;
            self.runningTurns_.insert_or_assign(id, cancellation);
            // The model is read when the turn starts, not when the session was made, so a changed
            // choice applies from the next question on. The conversation records which one was
            // used.
            const std::string model = self.activeModel();
            self.change(id, [&](Conversation& conversation) {
                conversation.model = model;
                return true;
            });
            // The placeholder is only in memory; the finished reply replaces it under its id.
            auto placeholder = Message::make(Message::Role::assistant, std::string(), Date::now());
            const platform::Uuid reply = placeholder.id;
            // Writable underneath: streamed pieces are added in place while nobody else holds it.
            self.append(std::make_shared<Message>(std::move(placeholder)), id);
            std::optional<platform::Uuid> question;
            const auto& messages = self.conversation(id)->messages;
            // Searched from the end, past the placeholder and any failure, to the newest message
            // of the user.
            for (auto message = messages.rbegin(); message != messages.rend() && !question; ++message) {
                if ((*message)->role == Message::Role::user) question = (*message)->id;
            }
            return Started{model, reply, self.streamedTextSpacing_, question};
        });
        if (!begun) return;
        // The conversation is gone but the controller is not, so its marks still have to be
        // cleared and the completion called.
        if (!*begun) {
            end();
            return;
        }
        started = **begun;
        archiveTurnStart(task, ChatTurnStart{turnID, started->question, Date::now()}, id);
        std::weak_ptr<AgentChatState> weak = task.owner;
        platform::MainQueue* main = task.main;
        const platform::Uuid reply = started->reply;
        // Posted without waiting, on the queue that also carries the turn's end.
        pieces = std::make_shared<StreamedPieces>(main->clock(), started->spacing);
        // Called with each piece as it is read. If five pieces arrive while one step is pending,
        // the first posted it and the other four only add to the text that it takes.
        const auto onText = [weak, main, id, reply, pieces](std::string_view piece) {
            const auto delay = pieces->add(piece);
            if (!delay) return;
            auto take = [weak, id, reply, pieces] {
                // Taken before the controller is looked up, so the pending mark is cleared in
                // either case.
                const std::string text = pieces->takePosted();
                if (const auto self = weak.lock(); self && !text.empty()) self->appendStreamedText(text, reply, id);
            };
            if (*delay == platform::Clock::Duration::zero()) {
                main->async(std::move(take));
            } else {
                main->asyncAfter(*delay, std::move(take));
            }
        };
        const auto onActivity = [weak, main, id, reply, pieces](const AgentActivity& activity) {
            main->async([weak, activity, id, reply, pieces] {
                const auto self = weak.lock();
                if (!self) return;
                // Text read before the activity may still be held back by the spacing. It is shown
                // first, so the activity does not appear ahead of words that preceded it.
                self->catchUp(*pieces, reply, id);
                self->setActivity(activity, id);
            });
        };
        turn = session->respond(started->model, context, notePath, onText, onActivity, cancellation, turnID);
    } catch (...) {
        // Kept as a pointer so that the handling below can run outside the handler and pass the
        // error on to the main queue.
        error = std::current_exception();
    }

    if (turn) {
        const auto finished =
            task.on([id, &turn, &pieces, reply = started->reply](AgentChatState& self) -> std::optional<Message> {
                // Brings in the last pieces before the placeholder's text is read as the final
                // answer. A delayed step that runs later finds nothing and appends nothing.
                self.catchUp(*pieces, reply, id);
                const auto index = self.slot(id);
                if (!index) return std::nullopt;
                const auto& messages = self.conversations_[*index]->messages;
                std::size_t at = messages.size();
                // Searches backwards. With three messages and the reply last, `at` goes from 3 to
                // 2 and stops. When no message matches, the final decrement wraps past zero to the
                // largest value, which the range check below turns into no result.
                while (at-- > 0 && messages[at]->id != reply) {
                }
                if (at >= messages.size()) return std::nullopt;
                Message done = Message::make(Message::Role::assistant, trimmed(messages[at]->text), Date::now());
                // Keeps the placeholder's id, so the finished message takes its place rather than
                // appearing as another one.
                done.id = reply;
                // The streamed text is preferred. When only white space was streamed, the turn's
                // own reply is used, and if that is empty too, a plain "Done." keeps the bubble
                // from being blank.
                if (done.text.empty()) done.text = turn->reply.empty() ? std::string("Done.") : turn->reply;
                done.toolsUsed = turn->toolsUsed;
                done.citations = turn->citations;
                done.webCitations = turn->webCitations;
                done.notePreviews = turn->notePreviews;
                done.turn = turn->id;
                // Set only when the vault was changed, since undo is offered through this mark.
                if (turn->changedTheVault) done.undoableTurn = turn->id;
                self.change(id, [&](Conversation& conversation) {
                    conversation.messages[at] = std::make_shared<const Message>(done);
                    return true;
                });
                self.markUnreadUnlessViewed(id);
                return done;
            });
        // No controller is left, so there is nothing to clear or tell; an empty inner result
        // instead skips the archiving and still reaches end().
        if (!finished) return;
        if (*finished) {
            const Message& reply = **finished;
            // The finished message is archived, not the placeholder, which the file does not get
            // to see.
            archiveShown(task, reply, id);
            archiveTranscript(task, id);
            if (turn->timing) archiveTiming(task, *turn->timing, id);
            const bool changed = turn->changedTheVault;
            // Both hooks run before end(), while the conversation still counts as responding, and
            // the vault hook comes first so that its listeners know of the changes when the reply
            // is announced.
            if (!task.on([id, changed, text = reply.text](AgentChatState& self) {
                    if (changed && self.onVaultChanged_) self.onVaultChanged_();
                    if (self.onReply_) self.onReply_(id, text);
                }))
                return;
        }
        end();
        return;
    }

    // From here on the error is not null, which describeError() relies on.
    if (!error) error = std::make_exception_ptr(std::runtime_error("the turn ended without an answer"));
    TovuLog::llm().error("Chat turn failed: {}", platform::publicValue(describeError(error)));
    const std::optional<platform::Uuid> reply = started ? std::optional<platform::Uuid>(started->reply) : std::nullopt;
    // What the turn changed before it failed stays undoable from its failure notice.
    const bool changed = started && session->workspace() && session->workspace()->changedTheVault(turnID);
    const auto failed = task.on([id, error, reply, changed, turnID](AgentChatState& self) -> std::optional<Message> {
        if (!self.slot(id)) return std::nullopt;
        if (reply) {
            self.change(id, [&](Conversation& conversation) {
                // Removes the placeholder with whatever was streamed into it. The failure then
                // stands directly after the question, as both the parking below and canResend()
                // require.
                std::erase_if(conversation.messages, [&](const auto& message) { return message->id == *reply; });
                return true;
            });
        }
        Message failure = Message::make(Message::Role::failure, failureText(error), Date::now());
        // A failure before the turn had started carries no turn id, as its start was not recorded
        // either.
        if (reply) failure.turn = turnID;
        if (changed) failure.undoableTurn = turnID;
        self.append(std::make_shared<const Message>(failure), id);
        if (isConnectionFailure(error)) {
            const auto& messages = self.conversation(id)->messages;
            // With the messages ending in question and failure, the question is the second from
            // the end. One question is parked per conversation, and a later one replaces it.
            if (messages.size() >= 2 && messages[messages.size() - 2]->role == Message::Role::user) {
                self.awaitingConnection_.insert_or_assign(id, messages[messages.size() - 2]->id);
            }
        }
        self.markUnreadUnlessViewed(id);
        return failure;
    });
    if (!failed) return;
    if (*failed) {
        archiveShown(task, **failed, id);
        archiveTranscript(task, id);
    }
    // A failed turn may have been timed as well. It is asked of the session here because no turn
    // result exists to carry it.
    if (const auto timing = session->lastTurnTiming()) archiveTiming(task, *timing, id);
    end();
}

// Runs in a task of its own beside the turn, so a slow title does not hold up the answer. The
// service gets the first message, and the result is applied only if the conversation still has its
// untitled name.
void AgentChatState::startTitle(const platform::Uuid& id, const std::string& firstMessage) {
    Task::start(*this, [service = service_, id, firstMessage](Task& task) {
        const std::optional<std::string> answer = service ? service->chatTitle(firstMessage) : std::nullopt;
        const auto renamed = task.on([id, answer, firstMessage](AgentChatState& self) {
            const auto found = self.conversation(id);
            // A title given meanwhile is never overwritten.
            if (!found || found->title != untitled) return false;
            std::string title = answer ? trimmed(*answer) : std::string();
            // Used when there is no service, when it had no answer, or when its answer was only
            // white space.
            if (title.empty()) title = fallbackTitle(firstMessage);
            self.change(id, [&](Conversation& conversation) {
                conversation.title = title;
                return true;
            });
            return true;
        });
        // Only a title set by this task is archived; one given by the user meanwhile is left
        // alone.
        if (renamed && *renamed) archiveTitleIfRenamed(task, id);
    });
}

// Send, resend and retry.

void AgentChatState::send(const std::string& text, const ChatScope& scope, const std::optional<std::string>& context,
                          const std::optional<std::string>& notePath,
                          const std::optional<platform::Uuid>& conversationID, std::function<void(bool)> done) {
    // Refusals answer false before a message is added. True means the question was taken, not that
    // it was answered: it is also passed after a failed turn and after a refused session.
    const auto drop = [&] {
        if (done) done(false);
    };
    const std::string question = trimmed(text);
    if (question.empty()) return drop();
    platform::Uuid id;
    if (conversationID) {
        // A given id that is no longer listed drops the question instead of letting it land in the
        // active conversation.
        if (!slot(*conversationID)) return drop();
        id = *conversationID;
    } else if (activeID_) {
        id = *activeID_;
    } else {
        id = newConversation(scope);
    }
    const auto found = conversation(id);
    if (!found || isBusy(*found)) return drop();
    reserved_.insert(id);
    // Worked out before the question is appended, as the list is not empty afterwards. A
    // conversation that already has a name keeps it.
    const bool first = found->messages.empty() && found->title == untitled;
    const Message asked = Message::make(Message::Role::user, question, Date::now());
    append(std::make_shared<const Message>(asked), id);
    if (!defaults_.boolValue(hasAskedKey)) setDefault(hasAskedKey, true);

    const auto session = readySession(id);
    if (!session) {
        Task::start(*this, [id, asked, done = std::move(done)](Task& task) {
            // The question goes to the archive before the refusal, so the two are handed over in
            // the order in which they are shown.
            archiveShown(task, asked, id);
            const auto refusal = task.on([id](AgentChatState& self) -> std::optional<Message> {
                const auto found = self.conversation(id);
                if (!found || found->messages.empty() || found->messages.back()->role != Message::Role::failure)
                    return std::nullopt;
                return *found->messages.back();
            });
            if (!refusal) return;
            if (*refusal) archiveShown(task, **refusal, id);
            task.on([id, &done](AgentChatState& self) {
                self.reserved_.erase(id);
                if (done) done(true);
            });
        });
        return;
    }
    // Started only with a session in hand, so a refused first question does not ask the service
    // for a title.
    if (first) startTitle(id, question);
    beginTurn(id);
    Task::start(*this, [id, session, context, notePath, asked, question, done = std::move(done)](Task& task) {
        runTurn(
            task, id, session, context, notePath,
            [&](Task& turn) {
                // Archived before it is put to the session, and so before the turn's start is
                // noted, which names this question by its id.
                archiveShown(turn, asked, id);
                session->ask(question);
            },
            [&](AgentChatState&) {
                if (done) done(true);
            });
    });
}

// True only for a question of the user with a failure directly after it, in a conversation that is
// not busy. Question then failure qualifies; question then answer does not, nor does a question
// that is the last message, which the length check catches before the next one is read.
bool AgentChatState::canResend(const platform::Uuid& message, const platform::Uuid& conversationID) const {
    const auto found = conversation(conversationID);
    if (!found || isBusy(*found)) return false;
    const auto& messages = found->messages;
    for (std::size_t at = 0; at < messages.size(); ++at) {
        if (messages[at]->id != message) continue;
        return messages[at]->role == Message::Role::user && at + 1 < messages.size() &&
               messages[at + 1]->role == Message::Role::failure;
    }
    return false;
}

// Asks a failed question again in one of two ways. If the failure is the last message it is taken
// back and the question is answered in place; if the chat has gone on since, the question is sent
// as a new message at the end.
void AgentChatState::resend(const platform::Uuid& message, const platform::Uuid& conversationID,
                            const std::optional<std::string>& context, const std::optional<std::string>& notePath,
                            Done done) {
    if (!canResend(message, conversationID)) {
        if (done) done();
        return;
    }
    const auto found = conversation(conversationID);
    const auto& messages = found->messages;
    // The check above found the message and a failure after it, so this search ends inside the
    // list and `at + 1` is valid.
    std::size_t at = 0;
    while (messages[at]->id != message) ++at;
    const std::string question = messages[at]->text;
    const platform::Uuid failure = messages[at + 1]->id;
    // With the question at 0 and its failure at 1, a list of four gives 2 < 4 and the question is
    // sent anew, while a list of two gives 2 < 2, which is false, and the failure is replaced.
    if (at + 2 < messages.size()) {
        send(question, found->scope, context, notePath, conversationID, [done = std::move(done)](bool) {
            if (done) done();
        });
        return;
    }
    const platform::Uuid id = conversationID;
    // Held from here: the retraction and the question below are waited for before the turn
    // marks the conversation as responding.
    reserved_.insert(id);
    change(id, [&](Conversation& conversation) {
        std::erase_if(conversation.messages, [&](const auto& shown) { return shown->id == failure; });
        return true;
    });
    Task::start(*this, [id, failure, question, context, notePath, done = std::move(done)](Task& task) {
        // Handed to the archive before the new turn begins, so the withdrawn failure comes ahead
        // of anything that turn writes.
        archiveRetraction(task, failure, id);
        const auto session = task.on([id](AgentChatState& self) {
            auto ready = self.readySession(id);
            if (ready) {
                // In the same step as the session check, so no other main-queue step can come
                // between a ready session and the responding mark.
                self.beginTurn(id);
            } else {
                self.reserved_.erase(id);
            }
            return ready;
        });
        if (!session) return;
        if (!*session) {
            task.on([&done](AgentChatState&) {
                if (done) done();
            });
            return;
        }
        // The failed turn may have left the question open in the session's transcript. Asking it
        // again would then put it there twice.
        const bool alreadyAsked = (*session)->unansweredQuestion() == question;
        runTurn(
            task, id, *session, context, notePath,
            [&](Task&) {
                if (!alreadyAsked) (*session)->ask(question);
            },
            [&](AgentChatState&) {
                if (done) done();
            });
    });
}

namespace {

// The questions parked for want of a connection, asked again one after another: each resend's
// completion asks the next. Each completion holds the retry, and nothing holds it in a cycle.
struct Retry : std::enable_shared_from_this<Retry> {
    std::weak_ptr<AgentChatState> owner;
    // Pairs of conversation id and message id, in the order in which the parked questions are
    // asked again.
    std::vector<std::pair<platform::Uuid, platform::Uuid>> waiting;
    AgentChatState::Done done;

    // Resends the first entry from `at` on that still qualifies and leaves the rest to its
    // completion. With three entries, the second no longer resendable, next(0) asks the first,
    // next(1) skips to the third, and next(3) finds none and calls `done`. A controller that is
    // gone also ends the round.
    void next(std::size_t at) {
        const auto self = owner.lock();
        for (; self && at < waiting.size(); ++at) {
            const auto& [conversationID, message] = waiting[at];
            if (!self->canResend(message, conversationID)) continue;
            // Only ids were parked, so the question goes out again without the context or note
            // path it first had.
            self->resend(message, conversationID, std::nullopt, std::nullopt,
                         [retry = shared_from_this(), at] { retry->next(at + 1); });
            return;
        }
        if (done) done();
    }
};

}  // namespace

void AgentChatState::retryAfterReconnect(Done done) {
    auto retry = std::make_shared<Retry>();
    retry->owner = weak_from_this();
    retry->waiting.assign(awaitingConnection_.begin(), awaitingConnection_.end());
    retry->done = std::move(done);
    // Emptied before the first resend. The round works on its own copy, and a question that loses
    // the connection again is parked anew for the next reconnect.
    awaitingConnection_.clear();
    retry->next(0);
}

// Stop.

void AgentChatState::stop(const platform::Uuid& conversationID) {
    // Only signals the turn's token and returns. The turn itself then ends through runTurn(),
    // which shows the outcome and clears the marks. Without a registered turn nothing happens.
    if (const auto running = runningTurns_.find(conversationID); running != runningTurns_.end()) {
        running->second.cancel();
    }
}

// Undo.

void AgentChatState::undo(const platform::Uuid& turn, Done done) {
    // A turn already being undone is not started a second time; the extra request just completes.
    if (!workspace_ || !activeID_ || undoing_.contains(turn)) {
        if (done) done();
        return;
    }
    undoing_.insert(turn);
    // The active conversation is remembered now, so the notice goes to the chat where undo was
    // asked for even if the user switches to another while it runs.
    Task::start(*this, [workspace = workspace_, noted = *activeID_, turn, done = std::move(done)](Task& task) {
        std::optional<std::vector<AgentVaultWriter::UndoOutcome>> outcomes;
        std::string failure;
        try {
            // Touches the vault on the task's thread, so the main queue is free meanwhile. An
            // exception leaves `outcomes` empty, which the step below reads as failure.
            outcomes = workspace->undoTurn(turn);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        task.on([&](AgentChatState& self) {
            self.undoing_.erase(turn);
            if (!outcomes) {
                // The messages keep their undo mark after a failure, so undo can be tried again.
                self.setUndoNotice("That could not be undone: " + failure, noted);
            } else {
                self.setUndoNotice(describe(*outcomes), noted);
                const auto found = self.conversation(noted);
                // Clears the mark on each message of this turn, so the same undo is no longer
                // offered. Replacing a message does not change the count, so the positions from
                // `found` remain valid throughout the loop.
                for (std::size_t at = 0; found && at < found->messages.size(); ++at) {
                    if (found->messages[at]->undoableTurn != turn) continue;
                    self.change(noted, [&](Conversation& conversation) {
                        // Shown messages are shared as const, so a changed copy takes the old
                        // one's place and earlier holders keep what they had.
                        Message cleared = *conversation.messages[at];
                        cleared.undoableTurn.reset();
                        conversation.messages[at] = std::make_shared<const Message>(std::move(cleared));
                        return true;
                    });
                }
                if (self.onVaultChanged_) self.onVaultChanged_();
            }
            if (done) done();
        });
    });
}

}  // namespace tovu
