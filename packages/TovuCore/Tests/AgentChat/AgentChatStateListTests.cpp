/*
 * Checks the listing, a map from conversation id to a short summary that can be watched without
 * hearing about every piece of streamed text. The tests build conversations by hand, pass them to
 * update(), and compare the resulting states and the number of announcements. An observer is
 * called while the old map is still in place, and only when a summary changes.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Conversation = AgentChatState::Conversation;
using Message = AgentChatState::Message;

std::shared_ptr<const Message> message(Message::Role role, const std::string& text, double at) {
    return std::make_shared<const Message>(Message::make(role, text, Date::fromUnix(at)));
}

Conversation conversation(const std::string& title) {
    Conversation made;
    made.id = platform::Uuid::random();
    made.title = title;
    made.createdAt = Date::fromUnix(10);
    return made;
}

struct CountedListing {
    AgentChatState::Listing listing;
    int announced = 0;
    CountedListing() {
        // The callback keeps a pointer to this object, so a CountedListing must stay where it was
        // built; a copy's observer would still write into the original.
        listing.addObserver([this] {
            // Told before the change.
            before = listing.states();
            ++announced;
        });
    }
    // What states() still returned during the latest announcement. Comparing it with states()
    // afterwards shows that telling comes before changing.
    AgentChatState::Listing::States before;
};

TEST(AgentChatStateList, StatesSummariseEachConversation) {
    Conversation empty = conversation("Empty");
    Conversation asked = conversation("Asked");
    asked.messages = {message(Message::Role::assistant, "a", 20), message(Message::Role::user, "q", 30)};
    asked.isResponding = true;
    Conversation answered = conversation("Answered");
    // The last message is the older one, 35 after 40. The summary follows list order, so a date
    // taken from the latest time would give 40 and fail below.
    answered.messages = {message(Message::Role::user, "q", 40), message(Message::Role::failure, "f", 35)};
    answered.hasUnreadReply = true;

    CountedListing counted;
    counted.listing.update({std::make_shared<const Conversation>(empty), std::make_shared<const Conversation>(asked),
                            std::make_shared<const Conversation>(answered)});
    const auto& states = counted.listing.states();
    ASSERT_EQ(states.size(), 3U);
    EXPECT_EQ(states.at(empty.id),
              (AgentChatState::ListedState{"Empty", 0, Date::fromUnix(10), false, false, false, false}));
    EXPECT_EQ(states.at(asked.id),
              (AgentChatState::ListedState{"Asked", 2, Date::fromUnix(30), true, true, true, false}));
    EXPECT_EQ(states.at(answered.id),
              (AgentChatState::ListedState{"Answered", 2, Date::fromUnix(35), true, false, false, true}));
    EXPECT_EQ(counted.announced, 1);
    EXPECT_TRUE(counted.before.empty());
}

TEST(AgentChatStateList, AnnouncesOnlyWhenAStateChanges) {
    Conversation chat = conversation("Chat");
    chat.messages = {message(Message::Role::user, "q", 20)};
    CountedListing counted;
    counted.listing.update({std::make_shared<const Conversation>(chat)});
    ASSERT_EQ(counted.announced, 1);

    // A streaming reply: its text grows, its date and every summary field stay.
    chat.messages.push_back(message(Message::Role::assistant, "", 25));
    counted.listing.update(chat);
    EXPECT_EQ(counted.announced, 2);
    for (const std::string text : {"H", "He", "Hello"}) {
        // Messages are shared and const, so a longer text means a new message with the same id and
        // date put in the old one's place.
        Message grown = *chat.messages.back();
        grown.text = text;
        chat.messages.back() = std::make_shared<const Message>(grown);
        counted.listing.update(chat);
        // Both forms of update are tried, the single conversation and the whole list. Neither may
        // announce, since the summary comes out equal.
        counted.listing.update({std::make_shared<const Conversation>(chat)});
    }
    EXPECT_EQ(counted.announced, 2);

    chat.hasUnreadReply = true;
    counted.listing.update(chat);
    EXPECT_EQ(counted.announced, 3);
    EXPECT_FALSE(counted.before.at(chat.id).hasUnreadReply);
    EXPECT_TRUE(counted.listing.states().at(chat.id).hasUnreadReply);

    // A dropped conversation leaves the map.
    counted.listing.update(std::vector<std::shared_ptr<const Conversation>>{});
    EXPECT_EQ(counted.announced, 4);
    EXPECT_TRUE(counted.listing.states().empty());
}

TEST(AgentChatStateList, ALaterConversationWithTheSameIdWins) {
    Conversation first = conversation("First");
    Conversation second = first;
    // The copy keeps the id, so both compete for one entry.
    second.title = "Second";
    AgentChatState::Listing listing;
    listing.update({std::make_shared<const Conversation>(first), std::make_shared<const Conversation>(second)});
    ASSERT_EQ(listing.states().size(), 1U);
    EXPECT_EQ(listing.states().at(first.id).title, "Second");
}

TEST(AgentChatStateList, ARemovedObserverIsNotTold) {
    AgentChatState::Listing listing;
    int told = 0;
    const int token = listing.addObserver([&] { ++told; });
    listing.update(conversation("A"));
    listing.removeObserver(token);
    // Updating with a single conversation leaves the others in the map: A stays beside B, though
    // the observer heard only of A.
    listing.update(conversation("B"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(listing.states().size(), 2U);
}

}  // namespace
}  // namespace tovu
