/*
 * Carries a spoken request through the chat: a new conversation is made for it and its file begun,
 * the request is sorted into note or chat, and it is then either answered by a turn or marked as
 * not sent. Archiving and service calls run on a task's own thread, while state changes are steps
 * on the main queue. The conversation id handed out by the first call is what the later calls
 * take, and both later calls expect the request to be the newest message.
 */
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentChatStateTask.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/ChatArchiving.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu {

void AgentChatState::beginSpokenRequest(
    const std::string& text, std::function<void(std::optional<std::pair<platform::Uuid, std::string>>)> done) {
    const std::string request(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
    // Without an archive there is no file path to hand back, so the request is refused before any
    // conversation is made.
    if (request.empty() || !archive_) {
        if (done) done(std::nullopt);
        return;
    }
    const platform::Uuid id = insertFront(ChatScope::vault());
    const Message asked = Message::make(Message::Role::user, request, Date::now());
    append(std::make_shared<const Message>(asked), id);
    Task::start(*this, [archive = archive_, id, asked, request, done = std::move(done)](Task& task) {
        // Begins the chat's file: a header line, then the request.
        archiveShown(task, asked, id);
        const auto path = archive->relativePath(id);
        // The callback is captured by reference because on() blocks until the step has run; the
        // same holds for the other steps here.
        task.on([id, path, request, &done](AgentChatState& self) {
            if (!path) {
                if (done) done(std::nullopt);
                return;
            }
            // Title and path mapping wait for a known path. Without one the caller gets none,
            // though the conversation and its message stay in the list.
            self.chatPaths_.insert_or_assign(*path, id);
            self.startTitle(id, request);
            if (done) done(std::make_pair(id, *path));
        });
    });
}

void AgentChatState::route(const std::string& spokenRequest, std::function<void(SpokenRequest::Route)> done) {
    Task::start(*this, [service = service_, spokenRequest, done = std::move(done)](Task& task) {
        const auto sorted = service ? service->spokenRequestRoute(spokenRequest) : std::nullopt;
        // Only a definite note answer leads to a note. A missing service, an empty answer or any
        // other result falls back to chat, since an empty optional compares unequal to the value.
        const SpokenRequest::Route route =
            sorted == SpokenRequestRoute::note ? SpokenRequest::Route::note : SpokenRequest::Route::chat;
        task.on([route, &done](AgentChatState&) {
            if (done) done(route);
        });
    });
}

void AgentChatState::answerSpokenRequest(const platform::Uuid& conversationID,
                                         const std::optional<std::string>& context,
                                         const std::optional<std::string>& notePath,
                                         std::function<void(std::optional<std::string>)> done) {
    const platform::Uuid id = conversationID;
    const auto found = conversation(id);
    // The turn answers the newest message, so that has to be the user's own and no other turn may
    // be under way.
    if (!found || isBusy(*found) || found->messages.empty() || found->messages.back()->role != Message::Role::user) {
        if (done) done(std::nullopt);
        return;
    }
    const std::string request = found->messages.back()->text;
    // Reserved before the session is prepared, so that no second request can enter until the
    // turn's end or the refusal below lifts it.
    reserved_.insert(id);
    const auto session = readySession(id);
    if (!session) {
        // Read again because readySession() reports a refusal by appending a failure message,
        // which came after `found` was taken. Without such a message there is nothing to archive.
        const auto refused = conversation(id);
        if (!refused || refused->messages.empty() || refused->messages.back()->role != Message::Role::failure) {
            reserved_.erase(id);
            if (done) done(std::nullopt);
            return;
        }
        Task::start(*this, [id, refusal = *refused->messages.back(), done = std::move(done)](Task& task) {
            archiveShown(task, refusal, id);
            // The reservation is lifted only after the refusal has been passed to the archive.
            task.on([id, &done](AgentChatState& self) {
                self.reserved_.erase(id);
                if (done) done(std::nullopt);
            });
        });
        return;
    }
    beginTurn(id);
    Task::start(*this, [id, session, context, notePath, request, done = std::move(done)](Task& task) {
        // The request was already archived when its chat was begun, so the preparation only puts
        // it to the session, unlike send(), which archives it too.
        runTurn(
            task, id, session, context, notePath, [&](Task&) { session->ask(request); },
            [&](AgentChatState& self) {
                std::optional<std::string> reply;
                const auto answered = self.conversation(id);
                // A turn that failed ends with a failure message instead of an assistant one, and
                // the caller then gets none.
                if (answered && !answered->messages.empty() &&
                    answered->messages.back()->role == Message::Role::assistant) {
                    reply = answered->messages.back()->text;
                }
                if (done) done(reply);
            });
    });
}

void AgentChatState::markSpokenRequestNotSent(const platform::Uuid& conversationID, Done done) {
    const platform::Uuid id = conversationID;
    const auto found = conversation(id);
    if (!found || found->messages.empty() || found->messages.back()->role != Message::Role::user) {
        if (done) done();
        return;
    }
    // Leaves a failure directly after the question, which is the shape canResend() looks for, so
    // the request can be asked again later.
    const Message notSent = Message::make(Message::Role::failure, std::string(notSentText), Date::now());
    append(std::make_shared<const Message>(notSent), id);
    markUnreadUnlessViewed(id);
    Task::start(*this, [id, notSent, done = std::move(done)](Task& task) {
        archiveShown(task, notSent, id);
        task.on([&done](AgentChatState&) {
            if (done) done();
        });
    });
}

}  // namespace tovu
