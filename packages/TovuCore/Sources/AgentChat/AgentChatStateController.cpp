/*
 * Keeps the chat list and tells observers before it changes, so that they can still read the old
 * state. Conversations are replaced as whole immutable snapshots, which lets readers hold on to
 * one while the list moves on; only streamed text may grow in place. The state belongs to the main
 * queue, and long work runs on detached threads that come back to it through a task. Turns that
 * need consent block on a promise, which an answer, a reset or the destructor fulfils. A reset
 * swaps workspace and archive and empties the list.
 */
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentChatStateTask.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/ChatArchiving.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/OpenAI/IntelligenceModel.h"
#include "TovuPlatform/defaults/UserDefaults.h"

#include <thread>

namespace tovu {

// Runs the body on a detached thread. The task holds the controller weakly, so a running body does
// not keep it alive, and the destructor does not wait for the thread.
void AgentChatState::Task::start(AgentChatState& controller, std::function<void(Task&)> body) {
    Task task{controller.weak_from_this(), &controller.main_};
    // A thread of its own: a turn blocks for minutes, and the tools it runs may wait on queues
    // that pool threads must not wait on.
    std::thread([task, body = std::move(body)]() mutable {
        // An exception that leaves a thread's function ends the whole process, so it is caught and
        // logged here.
        try {
            body(task);
        } catch (const std::exception& error) {
            TovuLog::llm().error("Chat task failed: {}", platform::publicValue(std::string(error.what())));
        }
    }).detach();
}

// Creation takes two steps because weak_from_this gives nothing until a shared_ptr owns the
// object. Subscribing inside the constructor would register callbacks that could never reach the
// controller.
std::shared_ptr<AgentChatState> AgentChatState::make(std::shared_ptr<IntelligenceModel> intelligence,
                                                     std::shared_ptr<IntelligenceService> service,
                                                     platform::UserDefaults& defaults, Services services) {
    std::shared_ptr<AgentChatState> made(
        new AgentChatState(std::move(intelligence), std::move(service), defaults, services));
    made->subscribe();
    return made;
}

// Settings and service may both be null; the controller then has no agent client and no active
// model. The agent client is read from service_, so that member has to be declared before it in
// the class: members are initialised in the order of declaration.
AgentChatState::AgentChatState(std::shared_ptr<IntelligenceModel> intelligence,
                               std::shared_ptr<IntelligenceService> service, platform::UserDefaults& defaults,
                               Services services)
    : intelligence_(std::move(intelligence)),
      service_(std::move(service)),
      defaults_(defaults),
      main_(services.main ? *services.main : platform::MainQueue::shared()),
      streamedTextSpacing_(services.streamedTextSpacing.value_or(defaultStreamedTextSpacing)),
      agentClient_(service_ ? service_->agentClient() : nullptr) {}

// Detaches from both announcers, then releases whoever still waits on this controller.
AgentChatState::~AgentChatState() {
    if (intelligence_ && intelligenceObservation_) intelligence_->removeObserver(*intelligenceObservation_);
    if (service_ && serviceObservation_) service_->removeObserver(*serviceObservation_);
    // A turn waiting for an answer would otherwise wait for good.
    for (auto& [id, pending] : pendingChanges_) pending.resume->set_value(AgentChangeDecision::decline);
    // The promises have their value now, and a promise accepts only one.
    pendingChanges_.clear();
    // Nobody is left to see the turns still running: their model calls and tools stop.
    for (auto& [id, running] : runningTurns_) running.cancel();
}

// Passes on changes of the settings and the service as changes of the chat state. The callbacks
// hold the controller weakly, since a strong hold would keep it alive as long as the announcers
// keep their callbacks.
void AgentChatState::subscribe() {
    std::weak_ptr<AgentChatState> weak = weak_from_this();
    if (intelligence_) {
        // The account settings announce on the main queue.
        intelligenceObservation_ = intelligence_->addObserver(
            [weak](IntelligenceModel::Field) {
                if (const auto self = weak.lock()) self->announce();
            },
            nullptr);
    }
    if (service_) {
        // The service announces on whichever thread changed it.
        platform::MainQueue* main = &main_;
        serviceObservation_ = service_->addObserver([weak, main](IntelligenceService::Field) {
            // The controller is locked only once on the main queue, so its state is read and its
            // observers are called there and not on the service's thread.
            main->async([weak] {
                if (const auto self = weak.lock()) self->announce();
            });
        });
    }
}

// Tokens are counted up and not reused, so an old token cannot remove a later observer. The
// callback runs before a change, when the old values are still in place.
int AgentChatState::addObserver(std::function<void()> willChange) {
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(willChange));
    return token;
}

void AgentChatState::removeObserver(int token) { observers_.erase(token); }

void AgentChatState::announce() const {
    // Iterates over a copy, because a callback may add or remove observers and so invalidate the
    // map's iterators. One that is removed during the pass is still called in that pass.
    const auto observers = observers_;
    for (const auto& [token, willChange] : observers) {
        if (willChange) willChange();
    }
}

// The list.

std::optional<std::size_t> AgentChatState::slot(const platform::Uuid& id) const {
    // The index found holds only until the list is next replaced, so callers look it up anew and
    // do not keep it.
    for (std::size_t index = 0; index < conversations_.size(); ++index) {
        if (conversations_[index]->id == id) return index;
    }
    return std::nullopt;
}

// Busy covers a chat that is answering and one that is reserved, even though it does not show as
// answering yet.
bool AgentChatState::isBusy(const Conversation& conversation) const {
    return conversation.isResponding || reserved_.contains(conversation.id);
}

// Puts a changed conversation in place of the old one. Whoever holds the old pointer keeps the old
// snapshot unchanged. The listing is updated afterwards, as it is derived from the stored value.
void AgentChatState::store(std::size_t index, Conversation changed) {
    announce();
    auto stored = std::make_shared<const Conversation>(std::move(changed));
    conversations_[index] = stored;
    listing_.update(*stored);
}

// Replaces the whole list with a single announcement, so merging many chats does not notify
// observers once per chat.
void AgentChatState::storeAll(Conversations conversations) {
    announce();
    conversations_ = std::move(conversations);
    listing_.update(conversations_);
}

// Null when the chat is not in the list. The result is a snapshot: later changes do not show in
// it, and holding it makes the next streamed piece take the copying path.
std::shared_ptr<const AgentChatState::Conversation> AgentChatState::conversation(const platform::Uuid& id) const {
    const auto index = slot(id);
    return index ? conversations_[*index] : nullptr;
}

// Null both when nothing is selected and when the selected id is no longer listed; the getters
// below turn that into empty values.
std::shared_ptr<const AgentChatState::Conversation> AgentChatState::active() const {
    return activeID_ ? conversation(*activeID_) : nullptr;
}

std::vector<std::shared_ptr<const AgentChatState::Message>> AgentChatState::messages() const {
    const auto current = active();
    return current ? current->messages : std::vector<std::shared_ptr<const Message>>{};
}

bool AgentChatState::isResponding() const {
    const auto current = active();
    return current && current->isResponding;
}

std::optional<AgentActivity> AgentChatState::activity() const {
    const auto current = active();
    return current ? current->activity : std::nullopt;
}

std::optional<std::string> AgentChatState::undoNotice() const {
    const auto current = active();
    return current ? current->undoNotice : std::nullopt;
}

std::optional<ChatScope> AgentChatState::activeScope() const {
    const auto current = active();
    return current ? std::optional<ChatScope>(current->scope) : std::nullopt;
}

AgentChatState::Conversations AgentChatState::conversations(const ChatScope& about) const {
    Conversations found;
    for (const auto& conversation : conversations_) {
        // A chat without messages stays in the list but is not shown among the conversations, so a
        // freshly created one appears with its first message.
        if (conversation->scope == about && !conversation->messages.empty()) found.push_back(conversation);
    }
    return found;
}

AgentChatState::Conversations AgentChatState::conversationsElsewhere(const ChatScope& than) const {
    Conversations found;
    for (const auto& conversation : conversations_) {
        if (conversation->scope != than && !conversation->messages.empty()) found.push_back(conversation);
    }
    return found;
}

// Creates a chat and selects it. Observers are told twice: once for the list and once before the
// selection changes.
platform::Uuid AgentChatState::newConversation(const ChatScope& scope) {
    const platform::Uuid id = insertFront(scope);
    announce();
    activeID_ = id;
    return id;
}

// Adds an empty chat at the front without selecting it. It takes the model active at this moment,
// and keeps it if the settings change later.
platform::Uuid AgentChatState::insertFront(const ChatScope& scope) {
    Conversation made;
    made.id = platform::Uuid::random();
    made.scope = scope;
    made.model = activeModel();
    made.createdAt = Date::now();
    // Copied before the conversation is moved into the list, since the id is still needed for the
    // return value.
    const platform::Uuid id = made.id;
    Conversations list;
    list.reserve(conversations_.size() + 1);
    list.push_back(std::make_shared<const Conversation>(std::move(made)));
    list.insert(list.end(), conversations_.begin(), conversations_.end());
    storeAll(std::move(list));
    return id;
}

// An id that is not in the list leaves the selection as it is.
void AgentChatState::select(const platform::Uuid& id) {
    if (!slot(id)) return;
    announce();
    activeID_ = id;
}

void AgentChatState::deselect() {
    announce();
    activeID_.reset();
}

void AgentChatState::beginViewing(const platform::Uuid& id) {
    if (!slot(id)) return;
    // While the id is in this set, a new reply does not mark the chat unread; endViewing ends
    // that.
    viewingConversationIDs_.insert(id);
    change(id, [](Conversation& conversation) {
        conversation.hasUnreadReply = false;
        return true;
    });
}

void AgentChatState::endViewing(const platform::Uuid& id) { viewingConversationIDs_.erase(id); }

// Clears the mark once without registering the chat as viewed, so the next reply can set it again.
void AgentChatState::markRead(const platform::Uuid& id) {
    change(id, [](Conversation& conversation) {
        conversation.hasUnreadReply = false;
        return true;
    });
}

void AgentChatState::markUnreadUnlessViewed(const platform::Uuid& id) {
    if (viewingConversationIDs_.contains(id)) return;
    change(id, [](Conversation& conversation) {
        conversation.hasUnreadReply = true;
        return true;
    });
}

// Changes the model in the settings and in the selected chat. Other chats keep the model they
// have.
void AgentChatState::setActiveModel(const std::string& model) {
    if (intelligence_) intelligence_->setPrimaryModel(model);
    if (!activeID_) return;
    change(*activeID_, [&](Conversation& conversation) {
        conversation.model = model;
        return true;
    });
}

void AgentChatState::append(std::shared_ptr<const Message> message, const platform::Uuid& id) {
    change(id, [&](Conversation& conversation) {
        conversation.messages.push_back(std::move(message));
        return true;
    });
}

void AgentChatState::appendForTesting(const Message& message, const platform::Uuid& id, bool marksUnread) {
    append(std::make_shared<const Message>(message), id);
    if (marksUnread) markUnreadUnlessViewed(id);
}

void AgentChatState::setActivity(std::optional<AgentActivity> activity, const platform::Uuid& id) {
    change(id, [&](Conversation& conversation) {
        // An unchanged activity is reported as no change by answering false.
        if (conversation.activity == activity) return false;
        conversation.activity = std::move(activity);
        return true;
    });
}

void AgentChatState::setResponding(bool responding, const platform::Uuid& id) {
    change(id, [&](Conversation& conversation) {
        conversation.isResponding = responding;
        return true;
    });
}

void AgentChatState::setUndoNotice(std::optional<std::string> notice, const platform::Uuid& id) {
    change(id, [&](Conversation& conversation) {
        conversation.undoNotice = std::move(notice);
        return true;
    });
}

// Adds a piece to a reply while it is being streamed. If the chat or the message is no longer
// there, as after a reset, the piece is dropped.
void AgentChatState::appendStreamedText(std::string_view piece, const platform::Uuid& message,
                                        const platform::Uuid& id) {
    const auto index = slot(id);
    if (!index) return;
    const auto& messages = conversations_[*index]->messages;
    // The reply being streamed is the last message but for what a test appends meanwhile.
    for (std::size_t at = messages.size(); at-- > 0;) {
        if (messages[at]->id != message) continue;
        // Held by the list alone, nobody can see the value change: the piece is added in place,
        // without copying the conversation or the growing reply. All holders live on this thread.
        if (conversations_[*index].use_count() == 1 && messages[at].use_count() == 1) {
            announce();
            const_cast<Message&>(*messages[at]).text.append(piece);
            listing_.update(*conversations_[*index]);
            return;
        }
        // Somebody holds the old value, so message and conversation are copied once. If nobody
        // takes the new conversation before the next piece, both counts are one again and that
        // piece goes in place.
        Message grown = *messages[at];
        grown.text.append(piece);
        Conversation changed = *conversations_[*index];
        // Made writable, so that the next piece may be added in place.
        changed.messages[at] = std::make_shared<Message>(std::move(grown));
        store(*index, std::move(changed));
        return;
    }
}

// Builds the workspace of a single vault from its parts and hands it on. Without both a toolbox
// and a journal there is no workspace, yet the archive is still used, so stored chats can be read.
void AgentChatState::reset(std::shared_ptr<AgentToolbox> toolbox, std::shared_ptr<AgentVaultWriter> writer,
                           std::shared_ptr<AgentJournal> journal, std::shared_ptr<ChatArchiving> archive) {
    std::shared_ptr<AgentWorkspace> workspace;
    if (toolbox && journal) {
        workspace = std::make_shared<SingleVaultAgentWorkspace>(
            std::move(toolbox), std::move(journal), std::move(writer), AgentToolOutputCap::defaultCharacters);
    }
    reset(std::move(workspace), std::move(archive));
}

void AgentChatState::reset(std::shared_ptr<AgentWorkspace> workspace, std::shared_ptr<ChatArchiving> archive) {
    // Comes first so that turns blocked on an approval wake up; they could not notice the
    // cancelling below while they wait.
    declineWaiting();
    // The turns of the vault being left stop; their ends find no conversation.
    for (auto& [id, running] : runningTurns_) running.cancel();
    runningTurns_.clear();
    workspace_ = std::move(workspace);
    archive_ = std::move(archive);
    storeAll({});
    // A second announcement, as the selection is changed after the list was already announced and
    // replaced.
    announce();
    activeID_.reset();
    viewingConversationIDs_.clear();
    awaitingConnection_.clear();
    // The paths are relative to the vault being left, and the same path may name another chat in
    // the next one.
    chatPaths_.clear();
}

void AgentChatState::setDefault(std::string_view key, bool value) {
    try {
        defaults_.set(key, value);
    } catch (const std::exception& error) {
        // The setting stays as it was; what it decided goes on all the same.
        TovuLog::vault().error("Could not keep a chat setting: {}", std::string(error.what()));
    }
}

// Readiness and model choice.

bool AgentChatState::isSignedIn() const { return service_ && service_->canAnswer(); }

// The stored flag answers for earlier runs; messages in the list also count, so chats that were
// loaded are enough even where the flag is not set.
bool AgentChatState::hasEverAsked() const {
    if (defaults_.boolValue(hasAskedKey)) return true;
    for (const auto& conversation : conversations_) {
        if (!conversation->messages.empty()) return true;
    }
    return false;
}

std::string AgentChatState::activeModel() const { return intelligence_ ? intelligence_->activeModel() : std::string(); }

// Approvals.

bool AgentChatState::allowsCrossVaultChangesWithoutAsking() const {
    // Read from the defaults on every call, so a changed setting applies to the very next request.
    return defaults_.boolValue(AgentChangeApproval::allowsWithoutAskingKey);
}

void AgentChatState::setAllowsCrossVaultChangesWithoutAsking(bool allows) {
    announce();
    setDefault(AgentChangeApproval::allowsWithoutAskingKey, allows);
}

// Decides on a change at once or leaves it waiting for the user. The asking turn blocks on the
// promise, so each path either sets its value or stores it among the pending changes.
void AgentChatState::approve(const AgentChangeRequest& request, const platform::Uuid& id,
                             std::shared_ptr<std::promise<AgentChangeDecision>> resume) {
    if (allowsCrossVaultChangesWithoutAsking()) {
        resume->set_value(AgentChangeDecision::allow);
        return;
    }
    // With no chat to show the request in, nobody could answer it, so it is declined at once.
    if (!slot(id)) {
        resume->set_value(AgentChangeDecision::decline);
        return;
    }
    change(id, [&](Conversation& conversation) {
        conversation.pendingChange = request;
        return true;
    });
    setActivity(AgentActivity::of(AgentActivity::Kind::awaitingApproval), id);
    // A chat that is not being viewed is marked unread, so the waiting request can be noticed.
    markUnreadUnlessViewed(id);
    pendingChanges_.insert_or_assign(request.id, Pending{id, std::move(resume)});
}

// Fulfils a waiting request. One that is unknown or already answered is ignored, so a second tap
// on an answer has no effect; setting a promise twice would throw.
void AgentChatState::answer(const platform::Uuid& request, AgentChangeDecision decision) {
    const auto found = pendingChanges_.find(request);
    if (found == pendingChanges_.end()) return;
    const Pending pending = std::move(found->second);
    pendingChanges_.erase(found);
    // Saved before the turn is released, so that its next request already finds the permission.
    if (decision == AgentChangeDecision::allowAlways) setAllowsCrossVaultChangesWithoutAsking(true);
    change(pending.conversationID, [&](Conversation& conversation) {
        // The chat may meanwhile show another request. If request 1 is answered while request 2 is
        // on display, request 2 stays.
        if (!conversation.pendingChange || conversation.pendingChange->id != request) return false;
        conversation.pendingChange.reset();
        return true;
    });
    // Comes last, because the turn's thread goes on from here and should find the state above
    // settled.
    pending.resume->set_value(decision);
}

// Declines all waiting requests. The map is emptied before any promise is set, and clear() is
// needed because a moved-from map has no guaranteed content. The requests shown in the
// conversations are not reset here; the reset that calls this replaces the list anyway.
void AgentChatState::declineWaiting() {
    auto waiting = std::move(pendingChanges_);
    pendingChanges_.clear();
    for (auto& [id, pending] : waiting) pending.resume->set_value(AgentChangeDecision::decline);
}

}  // namespace tovu
