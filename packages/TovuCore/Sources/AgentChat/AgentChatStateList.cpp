/*
 * Keeps the short per-conversation summary that a chat list shows, and tells observers just before
 * it changes. Both update() forms rebuild summaries from the conversations, compare them with what
 * is held and return early when nothing differs, so observers are not woken by changes the list
 * does not show.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

namespace tovu {

AgentChatState::ListedState AgentChatState::ListedState::of(const Conversation& conversation) {
    ListedState state;
    state.title = conversation.title;
    state.messageCount = static_cast<std::int64_t>(conversation.messages.size());
    state.lastActivityAt = conversation.lastActivityAt();
    state.hasMessages = !conversation.messages.empty();
    state.isResponding = conversation.isResponding;
    state.lastIsFromUser = !conversation.messages.empty() && conversation.messages.back()->role == Message::Role::user;
    state.hasUnreadReply = conversation.hasUnreadReply;
    return state;
}

void AgentChatState::Listing::update(const std::vector<std::shared_ptr<const Conversation>>& conversations) {
    States states;
    // Entries for conversations missing from the input disappear here; the single-conversation
    // update() can add or replace one but not remove any.
    for (const auto& conversation : conversations)
        states.insert_or_assign(conversation->id, ListedState::of(*conversation));
    if (states == states_) return;
    // Told before the assignment, so an observer reading the listing during the call still sees
    // the old states.
    announce();
    states_ = std::move(states);
}

void AgentChatState::Listing::update(const Conversation& conversation) {
    ListedState state = ListedState::of(conversation);
    const auto found = states_.find(conversation.id);
    if (found != states_.end() && found->second == state) return;
    // Only this entry changes: the others are neither recomputed nor copied.
    announce();
    states_.insert_or_assign(conversation.id, std::move(state));
}

void AgentChatState::Listing::announce() const {
    // An observer may add or remove observers while told.
    const auto observers = observers_;
    // Walking the copy means an observer removed during the round is still called once more in it.
    for (const auto& [token, willChange] : observers) {
        if (willChange) willChange();
    }
}

int AgentChatState::Listing::addObserver(std::function<void()> willChange) {
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(willChange));
    return token;
}

void AgentChatState::Listing::removeObserver(int token) { observers_.erase(token); }

}  // namespace tovu
