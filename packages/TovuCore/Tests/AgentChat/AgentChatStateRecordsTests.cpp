/*
 * Checks the plain records behind the chat: how a message is made, how it travels to a line of the
 * chat file and back, how tool use is summed up, and what a new conversation holds. The round trip
 * goes through stored(), chatRecordLine(), decodeChatRecord() and fromStored(), and compares whole
 * messages, so a field lost on the way fails the test.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

#include "TovuNetwork/URLLoading/URL.h"

#include <gtest/gtest.h>

#include <variant>

namespace tovu {
namespace {

using Message = AgentChatState::Message;

TEST(AgentChatStateRecords, ANewMessageHasAFreshIdAndEmptyLists) {
    const Message a = Message::make(Message::Role::user, "hi", Date::fromUnix(100));
    const Message b = Message::make(Message::Role::user, "hi", Date::fromUnix(100));
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, platform::Uuid());
    // Same role, text and date, yet unequal: the id takes part in the comparison, which also gives
    // the round trip below its strength.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.undoableTurn);
    EXPECT_TRUE(a.toolsUsed.empty() && a.citations.empty() && a.webCitations.empty() && a.notePreviews.empty());
}

TEST(AgentChatStateRecords, EveryRoleSurvivesTheChatFileLine) {
    for (const auto role : {Message::Role::user, Message::Role::assistant, Message::Role::failure}) {
        Message message = Message::make(role, "**Done** \u2014 see below", Date::fromUnix(1767225600));
        // The repeated tool stays in the list as it was used. Grouping happens only in
        // toolUseSummary(), so the file must keep all three entries in order.
        message.toolsUsed = {"search_notes", "read_file", "search_notes"};
        message.undoableTurn = platform::Uuid::random();
        message.citations.push_back(
            AgentCitation{platform::Uuid::random(), "Projects/Plan.md", "Plan", true, std::nullopt});
        message.webCitations.push_back(AgentWebCitation{*platform::URL::parse("https://example.org/a"), "A page"});
        AgentNotePreview preview;
        preview.noteID = platform::Uuid::random();
        preview.relativePath = "Inbox/New.md";
        preview.title = "New";
        preview.lineChange.added = 3;
        message.notePreviews.push_back(preview);

        const ChatShownMessage shown = message.stored();
        EXPECT_FALSE(shown.model);
        EXPECT_EQ(rawValue(shown.role), role == Message::Role::user        ? "user"
                                        : role == Message::Role::assistant ? "assistant"
                                                                           : "failure");
        const auto decoded = decodeChatRecord(chatRecordLine(ChatRecord{shown}));
        ASSERT_TRUE(decoded);
        // The decoded record is a variant, and the line must come back as a shown message and not
        // as another kind of record.
        const auto* back = std::get_if<ChatShownMessage>(&decoded->value);
        ASSERT_TRUE(back);
        EXPECT_EQ(Message::fromStored(*back), message);
    }
}

TEST(AgentChatStateRecords, AStoredModelIsNotCarriedIntoTheMessage) {
    Message message = Message::make(Message::Role::assistant, "answer", Date::fromUnix(5));
    ChatShownMessage shown = message.stored();
    // The stored form has a model field that the message lacks. Setting it must not disturb the
    // way back, so the result still equals the original.
    shown.model = "gpt-5";
    EXPECT_EQ(Message::fromStored(shown), message);
}

TEST(AgentChatStateRecords, ToolUseIsGroupedInOrderOfFirstUse) {
    Message message = Message::make(Message::Role::assistant, "", Date::fromUnix(0));
    message.toolsUsed = {"search_notes", "read_file", "search_notes"};
    const auto summary = message.toolUseSummary();
    ASSERT_EQ(summary.size(), 2U);
    // The names are compared through displayName() so that the test fixes the grouping, 2 and 1,
    // and not the wording.
    EXPECT_EQ(summary[0].name, AgentToolUseSummary::displayName("search_notes"));
    EXPECT_EQ(summary[0].count, 2);
    EXPECT_EQ(summary[1].name, AgentToolUseSummary::displayName("read_file"));
    EXPECT_EQ(summary[1].count, 1);
}

TEST(AgentChatStateRecords, AConversationStartsIdleAndItsLastActivityIsItsLastMessage) {
    AgentChatState::Conversation conversation;
    conversation.createdAt = Date::fromUnix(50);
    EXPECT_EQ(conversation.title, "New chat");
    EXPECT_EQ(conversation.scope, ChatScope::vault());
    EXPECT_FALSE(conversation.isResponding || conversation.hasUnreadReply || conversation.isArchived);
    EXPECT_FALSE(conversation.activity || conversation.undoNotice || conversation.pendingChange ||
                 conversation.session);
    // With no messages the creation date stands in.
    EXPECT_EQ(conversation.lastActivityAt(), Date::fromUnix(50));

    conversation.messages.push_back(
        std::make_shared<const Message>(Message::make(Message::Role::user, "newer", Date::fromUnix(900))));
    // Dated 200 after a message dated 900. Activity follows the last place in the list and not the
    // latest date, so the answer is 200.
    conversation.messages.push_back(
        std::make_shared<const Message>(Message::make(Message::Role::assistant, "older", Date::fromUnix(200))));
    EXPECT_EQ(conversation.lastActivityAt(), Date::fromUnix(200));
}

}  // namespace
}  // namespace tovu
